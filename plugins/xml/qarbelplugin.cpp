#include "qarbelplugin.h"

#include "qvoboundedxml.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QDomElement>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace
{
const QString s_strSchemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

QString roleName(int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("DisplayRole");
    case Qt::DecorationRole:
        return QStringLiteral("DecorationRole");
    case Qt::UserRole:
        return QStringLiteral("UserRole");
    default:
        return QString::number(role);
    }
}

// A control character in a setting or a name (a script may write one) would
// make the whole file unreadable, and with it the project; such characters
// are stored as U+FFFD instead.
QString xmlText(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        if (!(u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xFFFD)))
            c = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

int intAttribute(const QDomElement& element, const QString& name, bool* ok)
{
    return element.attribute(name).toInt(ok, 10);
}
} // namespace

bool QArbelPlugin::saveModel(QAbstractItemModel* model, const QString& path)
{
    if (!model)
        return false;
    QString filePath = path;
    if (filePath.isEmpty())
        filePath = QFileDialog::getSaveFileName(nullptr, tr("Path for saving the xml file"), QString(), tr("Xml File (*.xml)"));

    // Written beside the old file and renamed over it: a failed write keeps
    // the previous file whole.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    // A stream writer rather than the DOM: the attributes come out in the
    // order written, so saving the same model twice gives the same bytes.
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("AbstractItemModelData"));
    writer.writeNamespace(s_strSchemaInstance, QStringLiteral("xsi"));
    writer.writeAttribute(s_strSchemaInstance, QStringLiteral("noNamespaceSchemaLocation"), QStringLiteral("itemmodeldata.xsd"));

    const int sections = model->columnCount(QModelIndex());
    writer.writeStartElement(QStringLiteral("Headers"));
    writer.writeAttribute(QStringLiteral("size"), QString::number(sections));
    for (int section = 0; section < sections; ++section) {
        writer.writeStartElement(QStringLiteral("Header"));
        writer.writeAttribute(QStringLiteral("section"), QString::number(section));
        saveValue(writer, model->headerData(section, Qt::Horizontal, Qt::DisplayRole));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    recursiveSaveNodes(writer, QStringLiteral("Rows"), QModelIndex(), model);
    writer.writeEndElement();
    text.append('\n');

    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

void QArbelPlugin::recursiveSaveNodes(QXmlStreamWriter& writer, const QString& elementName, const QModelIndex& parent,
                                      QAbstractItemModel* model)
{
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    writer.writeStartElement(elementName);
    writer.writeAttribute(QStringLiteral("size"), QString::number(rows));
    for (int row = 0; row < rows; ++row) {
        writer.writeStartElement(QStringLiteral("Row"));
        writer.writeAttribute(QStringLiteral("row"), QString::number(row));
        for (int column = 0; column < columns; ++column) {
            writer.writeStartElement(QStringLiteral("Column"));
            writer.writeAttribute(QStringLiteral("column"), QString::number(column));
            const QModelIndex index = model->index(row, column, parent);
            const QMap<int, QVariant> roles = model->itemData(index);
            for (auto it = roles.constBegin(); it != roles.constEnd(); ++it) {
                writer.writeStartElement(QStringLiteral("ItemData"));
                writer.writeAttribute(QStringLiteral("role"), QString::number(it.key()));
                writer.writeAttribute(QStringLiteral("rolename"), roleName(it.key()));
                saveValue(writer, it.value());
                writer.writeEndElement();
            }
            recursiveSaveNodes(writer, QStringLiteral("ChildRows"), index, model);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

void QArbelPlugin::saveValue(QXmlStreamWriter& writer, const QVariant& value)
{
    writer.writeEmptyElement(QStringLiteral("Value"));
    writer.writeAttribute(QStringLiteral("type"), QString::number(static_cast<int>(value.type())));
    writer.writeAttribute(QStringLiteral("data"), xmlText(value.toString()));
    writer.writeAttribute(QStringLiteral("typename"), QString::fromLatin1(value.typeName()));
}

bool QArbelPlugin::loadValue(const QDomElement& valueElement, QVariant& value)
{
    const QString typeText = valueElement.attribute(QStringLiteral("type"));
    const QString data = valueElement.attribute(QStringLiteral("data"));
    const QString typeName = valueElement.attribute(QStringLiteral("typename"));
    bool ok = false;
    const int type = typeText.toInt(&ok, 10);
    if (!ok) {
        qDebug() << "Error in loadValue - could not get int value from string" << typeText;
        return false;
    }
    QVariant converted(data);
    if (!converted.convert(type)) {
        qDebug() << "Error in loadValue - could not convert value" << data << "to type" << typeName;
        return false;
    }
    value = converted;
    return true;
}

bool QArbelPlugin::loadModel(QAbstractItemModel* model, const QString& path)
{
    if (!model)
        return false;
    QString filePath = path;
    if (filePath.isEmpty())
        filePath = QFileDialog::getOpenFileName(nullptr, tr("Path for loading the xml file"), QString(), tr("Xml File (*.xml)"));

    // The whole file is read and parsed before the model is touched, so a
    // broken file leaves the model as it was.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    const bool parsed = qvoParseBoundedXml(document, file.readAll());
    file.close();
    if (!parsed)
        return false;

    clearModel(model);
    const QDomElement root = document.firstChildElement(QStringLiteral("AbstractItemModelData"));
    bool result = true;
    loadHeaders(root.firstChildElement(QStringLiteral("Headers")), model, result);
    recursiveLoadNodes(root.firstChildElement(QStringLiteral("Rows")), QModelIndex(), model);
    return result;
}

void QArbelPlugin::clearModel(QAbstractItemModel* model)
{
    model->removeRows(0, model->rowCount(QModelIndex()), QModelIndex());
    model->removeColumns(0, model->columnCount(QModelIndex()), QModelIndex());
}

// The walk starts at the first "Header" anywhere below "Headers" and goes on
// through its siblings, whatever their names; a section that is no number
// ends it and fails the load, though the rows are loaded all the same.
void QArbelPlugin::loadHeaders(const QDomElement& headers, QAbstractItemModel* model, bool& result)
{
    if (headers.isNull())
        return;
    for (QDomNode node = headers.elementsByTagName(QStringLiteral("Header")).item(0); !node.isNull(); node = node.nextSibling()) {
        const QDomElement header = node.toElement();
        if (header.isNull())
            continue;
        bool ok = false;
        const int section = intAttribute(header, QStringLiteral("section"), &ok);
        if (!ok) {
            result = false;
            return;
        }
        const QDomElement valueElement = header.firstChildElement(QStringLiteral("Value"));
        if (valueElement.isNull())
            continue;
        QVariant value;
        if (!loadValue(valueElement, value))
            qDebug() << "Error in loadModel - call loadValue returned false for element: " << valueElement.text();
        else if (!model->setHeaderData(section, Qt::Horizontal, value, Qt::EditRole))
            qDebug() << "Error in loadModel - call setHeaderData failed for section " << section << "value: " << value.toString();
    }
}

void QArbelPlugin::recursiveLoadNodes(const QDomElement& element, const QModelIndex& parent, QAbstractItemModel* model)
{
    if (element.isNull())
        return;
    for (QDomElement rowElement = element.firstChildElement(QStringLiteral("Row")); !rowElement.isNull();
         rowElement = rowElement.nextSiblingElement(QStringLiteral("Row"))) {
        const int row = intAttribute(rowElement, QStringLiteral("row"), nullptr);
        if (!model->insertRows(row, 1, parent))
            qDebug() << "Error in recursiveLoadNodes - Can't insert row";
        for (QDomElement columnElement = rowElement.firstChildElement(QStringLiteral("Column")); !columnElement.isNull();
             columnElement = columnElement.nextSiblingElement(QStringLiteral("Column"))) {
            const int column = intAttribute(columnElement, QStringLiteral("column"), nullptr);
            if (column != 0 && !model->insertColumns(column, 1, parent))
                qDebug() << "Error in recursiveLoadNodes - Can't insert column";
            for (QDomElement itemData = columnElement.firstChildElement(QStringLiteral("ItemData")); !itemData.isNull();
                 itemData = itemData.nextSiblingElement(QStringLiteral("ItemData"))) {
                bool ok = false;
                int role = intAttribute(itemData, QStringLiteral("role"), &ok);
                if (!ok) {
                    qDebug() << "Error in recursiveLoadNodes - ItemData";
                    role = 0;
                }
                const QDomElement valueElement = itemData.firstChildElement(QStringLiteral("Value"));
                QVariant value;
                if (valueElement.isNull() || !loadValue(valueElement, value))
                    continue;
                const QModelIndex index = model->index(row, column, parent);
                if (!model->setData(index, value, role))
                    qDebug() << "Error in recursiveLoadNodes - setData failed for index:(row" << index.row() << ", column"
                             << index.column() << ") value:" << value.toString();
            }
            const QDomElement childRows = columnElement.firstChildElement(QStringLiteral("ChildRows"));
            if (childRows.isNull())
                continue;
            const QModelIndex childIndex = model->index(row, column, parent);
            if (childIndex.isValid())
                recursiveLoadNodes(childRows, childIndex, model);
            else
                qDebug() << "Error in recursiveLoadNodes - ChildIndex";
        }
    }
}

bool QArbelPlugin::saveProject(QvoWexProject*)
{
    return false;
}

bool QArbelPlugin::loadProject(QvoWexProject*)
{
    return true;
}

void QArbelPlugin::setMapping()
{
}

void QArbelPlugin::setBackend(QString&)
{
}

QString QArbelPlugin::name() const
{
    return QStringLiteral("QArbelPlugin");
}

QString QArbelPlugin::version() const
{
    return QStringLiteral("1.0.0.18");
}
