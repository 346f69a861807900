#ifndef QVOXMLSUPPORT_H
#define QVOXMLSUPPORT_H

// XML helpers shared by the program and the XML storage engine, which are
// built apart and so cannot share compiled code.

#include "qvoinputfile.h"
#include "qvosavefile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// The files read come from project folders, and the DOM builds and frees a
// document recursively, so a file nested a few ten thousand levels deep
// would overflow the stack. Files are checked with a flat reader first; no
// file the program writes comes anywhere near the limit.
constexpr int QvoMaxXmlDepth = 512;

// The storage layer's reports on what it passed over while loading. Off
// unless asked for: QT_LOGGING_RULES="kelvo.storage.debug=true".
inline const QLoggingCategory& qvoStorageLog()
{
    static const QLoggingCategory category("kelvo.storage", QtWarningMsg);
    return category;
}

// Parses data into document (no namespace processing). False, and the
// document left empty, when the data is not well-formed or nests deeper
// than QvoMaxXmlDepth elements; the reason, with its line, goes to
// errorText when one is given.
inline bool qvoParseBoundedXml(QDomDocument& document, const QByteArray& data, QString* errorText = nullptr)
{
    document.clear();
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > QvoMaxXmlDepth) {
            if (errorText)
                *errorText = QCoreApplication::translate("QvoXml", "line %1: elements nest deeper than %2 levels")
                                 .arg(reader.lineNumber())
                                 .arg(QvoMaxXmlDepth);
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError()) {
        if (errorText)
            *errorText = data.trimmed().isEmpty()
                ? QCoreApplication::translate("QvoXml", "the file is empty")
                : QCoreApplication::translate("QvoXml", "line %1, column %2: %3")
                      .arg(reader.lineNumber())
                      .arg(reader.columnNumber())
                      .arg(reader.errorString());
        return false;
    }
    QString domError;
    if (!document.setContent(data, false, &domError)) {
        if (errorText)
            *errorText = domError;
        return false;
    }
    return true;
}

// Reads a whole file (see qvoReadInputFile) and parses it as above; the
// reason it cannot be read (the system's for a file that does not open)
// goes to errorText.
inline bool qvoReadXmlFile(const QString& path, QDomDocument& document, QString* errorText = nullptr)
{
    document.clear();
    QByteArray data;
    if (!qvoReadInputFile(path, &data, errorText))
        return false;
    return qvoParseBoundedXml(document, data, errorText);
}

// Text XML 1.0 cannot carry would make the whole file unreadable, and with
// it the project: control characters, U+FFFE, U+FFFF and a surrogate that is
// not half of a pair (a script meets one when it cuts a string between the
// halves). Each such code unit is written as U+FFFD instead; proper pairs
// stay. The one place that decides it for every file the program writes.
inline QString qvoXmlText(const QString& text)
{
    QString safe = text;
    const int size = safe.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = safe.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(safe.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        if (!allowed)
            safe[i] = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

// Decodes a "Value" element [type, data, typename]: the data text converted
// to the variant type numbered by "type". Type 0 is the empty value a model
// gives for data it does not have (an unnamed header), and reads back as
// such. False, with a report on the storage log, when the type is no number
// or the data does not convert; "typename" serves only that report.
inline bool qvoLoadXmlValue(const QDomElement& valueElement, QVariant& value)
{
    const QString typeText = valueElement.attribute(QStringLiteral("type"));
    const QString data = valueElement.attribute(QStringLiteral("data"));
    const QString typeName = valueElement.attribute(QStringLiteral("typename"));
    bool ok = false;
    const int type = typeText.toInt(&ok, 10);
    if (!ok) {
        qCDebug(qvoStorageLog) << "Error in loadValue - could not get int value from string" << typeText;
        return false;
    }
    if (type == QMetaType::UnknownType && data.isEmpty()) {
        value = QVariant();
        return true;
    }
    QVariant converted(data);
    if (!converted.convert(type)) {
        qCDebug(qvoStorageLog) << "Error in loadValue - could not convert value" << data << "to type" << typeName;
        return false;
    }
    value = converted;
    return true;
}

// Starts a document the way every file of a project begins: no XML
// declaration, one space of indentation per level, the root element with its
// schema location in the XML Schema instance namespace. A stream writer
// rather than the DOM: attributes come out in the order written, so the
// same content always gives the same bytes.
inline void qvoStartXmlDocument(QXmlStreamWriter& writer, const QString& rootElement, const QString& schemaLocation)
{
    static const QString schemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(rootElement);
    writer.writeNamespace(schemaInstance, QStringLiteral("xsi"));
    writer.writeAttribute(schemaInstance, QStringLiteral("noNamespaceSchemaLocation"), schemaLocation);
}

// Saves a document a stream writer made into text: nothing is written when
// the writer reports an error, and the file goes through a temporary file
// (see qvoSaveFileContents), so a failed save keeps the old file whole.
inline bool qvoSaveXmlDocument(const QXmlStreamWriter& writer, const QString& path, const QByteArray& text,
                               QString* errorText = nullptr)
{
    if (writer.hasError()) {
        if (errorText)
            *errorText = QCoreApplication::translate("QvoXml", "the XML writer failed");
        return false;
    }
    return qvoSaveFileContents(path, text, errorText);
}

#endif // QVOXMLSUPPORT_H
