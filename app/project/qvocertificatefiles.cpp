/*
 * Walks the XML of a stored settings tree and collects the certificate files and folders it names.
 * A stack of open rows mirrors the tree: a start tag pushes a row or fills the top one, and an end
 * tag takes it off and judges it by node type, value type and key. The rows still open at that
 * moment are its parent folders, so a folder's name has to be read before its child rows close.
 */
#include "qvocertificatefiles.h"

#include "qvoglobals.h"
#include "qvosavefile.h"
#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"
#include "qvouserfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace
{
// A row of the stored settings tree: the display text of each of its columns.
struct Row
{
    QString texts[QvoSettingsModel::ColumnCount];
    // Set at a column's first ItemData, whatever its role; further ones in the same Column element
    // are passed over.
    bool taken[QvoSettingsModel::ColumnCount] = {};
    // The column being read; -1 between columns and in one whose number cannot be used.
    int column = -1;
    bool inItem = false;
};

bool namesCertificateFile(int valueType)
{
    switch (valueType) {
    case QvoSettingsNode::ValueType_RelativeAppFileDER:
    case QvoSettingsNode::ValueType_RelativeAppFileCRL:
    case QvoSettingsNode::ValueType_RelativeAppFilePEM:
    case QvoSettingsNode::ValueType_RelativeProjectFileDER:
    case QvoSettingsNode::ValueType_RelativeProjectFileCRL:
    case QvoSettingsNode::ValueType_RelativeProjectFilePEM:
    case QvoSettingsNode::ValueType_CertificateSelector: return true;
    default: return false;
    }
}

bool relativeToWorkingDirectory(int valueType)
{
    // RelativeAppPath is missing from namesCertificateFile(): a setting of that type is taken only
    // when its key is one of the two list folders.
    return valueType == QvoSettingsNode::ValueType_RelativeAppPath
        || valueType == QvoSettingsNode::ValueType_RelativeAppFileDER
        || valueType == QvoSettingsNode::ValueType_RelativeAppFileCRL
        || valueType == QvoSettingsNode::ValueType_RelativeAppFilePEM;
}
} // namespace

QVector<QvoCertificateFile> qvoCertificateFiles(const QString& settingsFile)
{
    QVector<QvoCertificateFile> files;
    // A named pipe would be waited on for a writer: no settings file, no keys.
    QByteArray settings;
    if (qvoIsSpecialFile(settingsFile) || !qvoReadRegularFile(settingsFile, &settings))
        return files;
    const QDir projectFolder = QFileInfo(settingsFile).absoluteDir();
    // Rows nest through the name column's child rows: the open rows are the
    // folders above the row read last.
    QVector<Row> rows;
    QXmlStreamReader reader(settings);
    // atEnd() also turns true at an XML error, so the rows completed before the error still count.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const QStringRef name = reader.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("Row")) {
                rows.append(Row());
                continue;
            }
            if (rows.isEmpty())
                continue;
            Row& row = rows.last();
            if (name == QLatin1String("Column")) {
                bool isNumber = false;
                const int column = reader.attributes().value(QLatin1String("column")).toInt(&isNumber);
                // With -1 the items of this column are skipped, which keeps the array indexes
                // below in range when the number is missing, not a number or too large.
                row.column = isNumber && column >= 0 && column < QvoSettingsModel::ColumnCount ? column : -1;
                // A column that occurs twice in a row may be filled again, and the later text
                // replaces the earlier.
                if (row.column >= 0)
                    row.taken[row.column] = false;
            } else if (name == QLatin1String("ItemData") && row.column >= 0 && !row.taken[row.column]) {
                row.inItem = reader.attributes().value(QLatin1String("role")) == QLatin1String("0");
                row.taken[row.column] = true;
            } else if (name == QLatin1String("Value") && row.inItem) {
                row.texts[row.column] = reader.attributes().value(QLatin1String("data")).toString();
            }
            continue;
        }
        if (token != QXmlStreamReader::EndElement || rows.isEmpty())
            continue;
        if (name == QLatin1String("ItemData")) {
            rows.last().inItem = false;
        } else if (name == QLatin1String("Column")) {
            rows.last().column = -1;
        } else if (name == QLatin1String("Row")) {
            // Taken off before the key is built, so that the loop below meets only the ancestors,
            // outermost first.
            const Row row = rows.takeLast();
            if (row.texts[QvoSettingsModel::ColumnType].toInt() != QvoSettingsNode::NodeType_Setting)
                continue;
            const QString value = row.texts[QvoSettingsModel::ColumnValue];
            const int valueType = row.texts[QvoSettingsModel::ColumnValueType].toInt();
            QString key;
            for (const Row& folder : rows)
                key += QLatin1Char('/') + folder.texts[QvoSettingsModel::ColumnName];
            // A setting "C" in folder "B" inside folder "A" gets the key "/A/B/C".
            key += QLatin1Char('/') + row.texts[QvoSettingsModel::ColumnName];
            const bool folder = key == g_strKeyTrustListLocation || key == g_strKeyRevocationListLocation;
            if (value.isEmpty() || !(folder || namesCertificateFile(valueType)))
                continue;
            const QString path = QDir::fromNativeSeparators(value);
            const QDir base = relativeToWorkingDirectory(valueType) ? QDir::current() : projectFolder;
            // An absolute value passes through unchanged: with the project in "/p", "certs/a.der"
            // becomes "/p/certs/a.der", while "/etc/a.der" stays as it is.
            files.append({key, base.absoluteFilePath(path), folder});
        }
    }
    return files;
}
