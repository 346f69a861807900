/*
 * Turns an item model into an XML document and fills a model from one. Saving collects the whole
 * text in memory, header values first and then rows, columns, roles and child rows by recursion,
 * before handing it over for writing. Loading parses the document, empties the model, then sets
 * headers and inserts rows, reading the same nesting the save side writes, so an element or
 * attribute renamed on one side must be renamed on the other. While the model is being filled, a
 * refused insertion or assignment is only logged and does not make the load fail.
 */
#include "qarbelplugin.h"

#include "qvoxmlsupport.h"

#include <QAbstractItemModel>
#include <QDomElement>
#include <QFile>
#include <QFileDialog>
#include <QXmlStreamWriter>

namespace
{
// Role numbers are stored as they stand; the names are those of the roles
// numbered so when the format was made, when the first user role was 32.
QString roleName(int role)
{
    // The name only helps a person reading the file: loading goes by the numeric "role" attribute.
    // A role without a name here is written as its number, so Qt::UserRole, 256 in current Qt,
    // gets the rolename "256".
    switch (role) {
    case 0:
        return QStringLiteral("DisplayRole");
    case 1:
        return QStringLiteral("DecorationRole");
    case 32:
        return QStringLiteral("UserRole");
    default:
        return QString::number(role);
    }
}

// A missing attribute reads as an empty string, which gives 0 and sets ok to false. A caller
// passing a null ok cannot tell that from a real 0.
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

    // The writer appends to this array, so the array has to be declared first and outlive the
    // writer.
    QByteArray text;
    QXmlStreamWriter writer(&text);
    // The root element stays open from here until the last writeEndElement below, after the rows.
    qvoStartXmlDocument(writer, QStringLiteral("AbstractItemModelData"), QStringLiteral("itemmodeldata.xsd"));

    const int sections = model->columnCount(QModelIndex());
    writer.writeStartElement(QStringLiteral("Headers"));
    // The size attributes, here and on the row lists, are not read back: loading walks the
    // elements it finds.
    writer.writeAttribute(QStringLiteral("size"), QString::number(sections));
    for (int section = 0; section < sections; ++section) {
        writer.writeStartElement(QStringLiteral("Header"));
        writer.writeAttribute(QStringLiteral("section"), QString::number(section));
        // Only horizontal headers are stored, read as Qt::DisplayRole; loading sets them under
        // Qt::EditRole.
        saveValue(writer, model->headerData(section, Qt::Horizontal, Qt::DisplayRole));
        writer.writeEndElement();
    }
    writer.writeEndElement();

    recursiveSaveNodes(writer, QStringLiteral("Rows"), QModelIndex(), model);
    writer.writeEndElement();
    text.append('\n');

    // Written beside the old file and renamed over it: a failed write keeps
    // the previous file whole.
    return qvoSaveXmlDocument(writer, filePath, text);
}

// Recursion ends at an item whose rowCount is 0, which still gets a "ChildRows" element with size
// 0. Children are followed under every column, not just the first. A flat model of two rows and
// one column gives "Rows" of size 2, each "Row" holding one "Column" with its item data and an
// empty "ChildRows".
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
            // The default itemData() collects only the predefined roles, so values under custom
            // roles are written only if the model overrides it. The map is ordered by key, so
            // roles come out in ascending order.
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
    // An empty element takes the attributes that follow and closes itself. A writeEndElement here
    // would close the caller's "Header" or "ItemData" instead. An int is written with type 2 and
    // typename "int".
    writer.writeEmptyElement(QStringLiteral("Value"));
    writer.writeAttribute(QStringLiteral("type"), QString::number(static_cast<int>(value.type())));
    writer.writeAttribute(QStringLiteral("data"), qvoXmlText(value.toString()));
    writer.writeAttribute(QStringLiteral("typename"), QString::fromLatin1(value.typeName()));
}

bool QArbelPlugin::loadValue(const QDomElement& valueElement, QVariant& value)
{
    return qvoLoadXmlValue(valueElement, value);
}

bool QArbelPlugin::loadModel(QAbstractItemModel* model, const QString& path)
{
    if (!model)
        return false;
    QString filePath = path;
    if (filePath.isEmpty())
        filePath = QFileDialog::getOpenFileName(nullptr, tr("Path for loading the xml file"), QString(), tr("Xml File (*.xml)"));

    // The whole file is read and parsed before the model is touched, so a
    // broken file, or one that holds no model, leaves the model as it was.
    QDomDocument document;
    if (!qvoReadXmlFile(filePath, document))
        return false;
    const QDomElement root = document.firstChildElement(QStringLiteral("AbstractItemModelData"));
    if (root.isNull())
        return false;

    // Rows are inserted at their saved numbers, so old rows have to go first or they would mix
    // with the loaded ones.
    clearModel(model);
    bool result = true;
    loadHeaders(root.firstChildElement(QStringLiteral("Headers")), model, result);
    recursiveLoadNodes(root.firstChildElement(QStringLiteral("Rows")), QModelIndex(), model);
    return result;
}

void QArbelPlugin::clearModel(QAbstractItemModel* model)
{
    // The model has to implement both removals: the base class versions do nothing and return
    // false, and the old content then stays. The columns are counted after the rows are gone, so
    // the count fits what the model has by then.
    model->removeRows(0, model->rowCount(QModelIndex()), QModelIndex());
    model->removeColumns(0, model->columnCount(QModelIndex()), QModelIndex());
}

// The walk starts at the first "Header" anywhere below "Headers" and goes on
// through its siblings, whatever their names; a section that is no number
// ends it and fails the load, though the rows are loaded all the same.
void QArbelPlugin::loadHeaders(const QDomElement& headers, QAbstractItemModel* model, bool& result)
{
    // A document without "Headers" is accepted, and result stays as it was.
    if (headers.isNull())
        return;
    for (QDomNode node = headers.elementsByTagName(QStringLiteral("Header")).item(0); !node.isNull(); node = node.nextSibling()) {
        const QDomElement header = node.toElement();
        // Comments and text between the headers are nodes too, but not elements.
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
        // A value that cannot be decoded or set costs only this header; the walk goes on and
        // result is untouched.
        if (!loadValue(valueElement, value))
            qCDebug(qvoStorageLog) << "Error in loadModel - call loadValue returned false for element: " << valueElement.text();
        else if (!model->setHeaderData(section, Qt::Horizontal, value, Qt::EditRole))
            qCDebug(qvoStorageLog) << "Error in loadModel - call setHeaderData failed for section " << section << "value: " << value.toString();
    }
}

void QArbelPlugin::recursiveLoadNodes(const QDomElement& element, const QModelIndex& parent, QAbstractItemModel* model)
{
    if (element.isNull())
        return;
    for (QDomElement rowElement = element.firstChildElement(QStringLiteral("Row")); !rowElement.isNull();
         rowElement = rowElement.nextSiblingElement(QStringLiteral("Row"))) {
        // An unreadable row number becomes 0. The save side writes rows in ascending order from 0,
        // so in an emptied model each insertion appends: 0, then 1, then 2.
        const int row = intAttribute(rowElement, QStringLiteral("row"), nullptr);
        if (!model->insertRows(row, 1, parent))
            qCDebug(qvoStorageLog) << "Error in recursiveLoadNodes - Can't insert row";
        for (QDomElement columnElement = rowElement.firstChildElement(QStringLiteral("Column")); !columnElement.isNull();
             columnElement = columnElement.nextSiblingElement(QStringLiteral("Column"))) {
            const int column = intAttribute(columnElement, QStringLiteral("column"), nullptr);
            if (column != 0 && !model->insertColumns(column, 1, parent))
                qCDebug(qvoStorageLog) << "Error in recursiveLoadNodes - Can't insert column";
            for (QDomElement itemData = columnElement.firstChildElement(QStringLiteral("ItemData")); !itemData.isNull();
                 itemData = itemData.nextSiblingElement(QStringLiteral("ItemData"))) {
                bool ok = false;
                int role = intAttribute(itemData, QStringLiteral("role"), &ok);
                if (!ok) {
                    qCDebug(qvoStorageLog) << "Error in recursiveLoadNodes - ItemData";
                    // Without a readable role the value is still loaded, as display data.
                    role = 0;
                }
                const QDomElement valueElement = itemData.firstChildElement(QStringLiteral("Value"));
                QVariant value;
                if (valueElement.isNull() || !loadValue(valueElement, value))
                    continue;
                // The index is fetched anew for each value, since a model index should not be kept
                // across changes to the model.
                const QModelIndex index = model->index(row, column, parent);
                if (!model->setData(index, value, role))
                    qCDebug(qvoStorageLog) << "Error in recursiveLoadNodes - setData failed for index:(row" << index.row() << ", column"
                             << index.column() << ") value:" << value.toString();
            }
            const QDomElement childRows = columnElement.firstChildElement(QStringLiteral("ChildRows"));
            if (childRows.isNull())
                continue;
            // Children need a valid parent index; without one the whole subtree is skipped and the
            // next column follows.
            const QModelIndex childIndex = model->index(row, column, parent);
            if (childIndex.isValid())
                recursiveLoadNodes(childRows, childIndex, model);
            else
                qCDebug(qvoStorageLog) << "Error in recursiveLoadNodes - ChildIndex";
        }
    }
}

// Writes nothing and tells the caller so with false.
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

// The caller's string is left as it was passed.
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
