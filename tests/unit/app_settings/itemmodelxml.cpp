/*
 * Turns a whole item model into one XML document and rebuilds a model from such a document. Saving
 * writes the horizontal headers and then walks the rows recursively, storing for each cell its
 * role values and the rows below it. Loading parses the file first, empties the model only when
 * that worked, and then inserts rows and sets data in document order while descending the same
 * way. Both directions share one value format, a type number plus the value as text, from which
 * the typed value is restored by conversion.
 */
#include "itemmodelxml.h"

#include <QAbstractItemModel>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

namespace
{
// The integer 5 becomes type 2, data "5", typename "int". An invalid variant is written as type 0
// with empty data. The typename is for human readers, as loading goes by the number; a type
// without a text form loses its content here.
QDomElement valueElement(QDomDocument& doc, const QVariant& value)
{
    QDomElement element = doc.createElement(QStringLiteral("Value"));
    element.setAttribute(QStringLiteral("type"), value.isValid() ? value.userType() : 0);
    element.setAttribute(QStringLiteral("data"), value.toString());
    element.setAttribute(QStringLiteral("typename"), QString::fromLatin1(value.typeName()));
    return element;
}

// Starts from the text and converts it in place to the stored type. On false the content of value
// must not be used. A null element ends there too, since its missing type attribute is no number.
bool readValue(const QDomElement& element, QVariant& value)
{
    bool ok = false;
    const int type = element.attribute(QStringLiteral("type")).toInt(&ok);
    if (!ok)
        return false;
    value = element.attribute(QStringLiteral("data"));
    return value.convert(type);
}

// Names the role for people reading the file; loading uses the numeric attribute. Roles not listed
// appear as their number, so Qt::EditRole gives "2".
QString roleName(int role)
{
    switch (role)
    {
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

// Each cell, not just the one in the first column, becomes the parent of the next call. The
// recursion ends at cells without rows, which still get a ChildRows element with size 0.
void saveRows(QDomElement& element, const QModelIndex& parent, QAbstractItemModel* model, QDomDocument& doc)
{
    const int rows = model->rowCount(parent);
    const int columns = model->columnCount(parent);
    for (int r = 0; r < rows; ++r)
    {
        QDomElement row = doc.createElement(QStringLiteral("Row"));
        row.setAttribute(QStringLiteral("row"), r);
        for (int c = 0; c < columns; ++c)
        {
            QDomElement column = doc.createElement(QStringLiteral("Column"));
            column.setAttribute(QStringLiteral("column"), c);
            const QModelIndex index = model->index(r, c, parent);
            // The default itemData collects only roles below Qt::UserRole, so a model must
            // override it for its own roles to be saved.
            const QMap<int, QVariant> roles = model->itemData(index);
            for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
            {
                QDomElement itemData = doc.createElement(QStringLiteral("ItemData"));
                itemData.setAttribute(QStringLiteral("role"), it.key());
                itemData.setAttribute(QStringLiteral("rolename"), roleName(it.key()));
                itemData.appendChild(valueElement(doc, it.value()));
                column.appendChild(itemData);
            }
            QDomElement childRows = doc.createElement(QStringLiteral("ChildRows"));
            saveRows(childRows, index, model, doc);
            column.appendChild(childRows);
            row.appendChild(column);
        }
        element.appendChild(row);
    }
    element.setAttribute(QStringLiteral("size"), rows);
}

// Inserts each row at its stored position, so rows must be listed in ascending order from 0, the
// way saveRows writes them. The size attribute is not used.
void loadRows(const QDomElement& element, const QModelIndex& parent, QAbstractItemModel* model)
{
    for (QDomElement row = element.firstChildElement(QStringLiteral("Row")); !row.isNull();
         row = row.nextSiblingElement(QStringLiteral("Row")))
    {
        const int r = row.attribute(QStringLiteral("row")).toInt();
        model->insertRows(r, 1, parent);
        for (QDomElement column = row.firstChildElement(QStringLiteral("Column")); !column.isNull();
             column = column.nextSiblingElement(QStringLiteral("Column")))
        {
            const int c = column.attribute(QStringLiteral("column")).toInt();
            if (c != 0)
                model->insertColumns(c, 1, parent);
            for (QDomElement itemData = column.firstChildElement(QStringLiteral("ItemData")); !itemData.isNull();
                 itemData = itemData.nextSiblingElement(QStringLiteral("ItemData")))
            {
                QVariant value;
                const QDomElement valueNode = itemData.firstChildElement(QStringLiteral("Value"));
                // A value that cannot be restored is skipped; its row stays and keeps what the
                // model itself supplies for that role.
                if (!valueNode.isNull() && readValue(valueNode, value))
                    model->setData(model->index(r, c, parent), value, itemData.attribute(QStringLiteral("role")).toInt());
            }
            const QDomElement childRows = column.firstChildElement(QStringLiteral("ChildRows"));
            const QModelIndex index = model->index(r, c, parent);
            // An invalid index stands for the top level, so without this check the child rows
            // would be inserted beside the top rows.
            if (!childRows.isNull() && index.isValid())
                loadRows(childRows, index, model);
        }
    }
}
} // namespace

bool saveItemModelXml(QAbstractItemModel* model, const QString& path)
{
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("AbstractItemModelData"));
    root.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    root.setAttribute(QStringLiteral("xsi:noNamespaceSchemaLocation"), QStringLiteral("itemmodeldata.xsd"));
    doc.appendChild(root);
    QDomElement headers = doc.createElement(QStringLiteral("Headers"));
    const int sections = model->columnCount();
    headers.setAttribute(QStringLiteral("size"), sections);
    for (int section = 0; section < sections; ++section)
    {
        QDomElement header = doc.createElement(QStringLiteral("Header"));
        header.setAttribute(QStringLiteral("section"), section);
        header.appendChild(valueElement(doc, model->headerData(section, Qt::Horizontal)));
        headers.appendChild(header);
    }
    root.appendChild(headers);
    QDomElement rows = doc.createElement(QStringLiteral("Rows"));
    saveRows(rows, QModelIndex(), model, doc);
    root.appendChild(rows);

    // QSaveFile writes to a temporary file and replaces the target in commit, so an existing file
    // survives a failure. A failed write also makes commit return false, which is why the result
    // of write is not looked at.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(doc.toByteArray(1));
    return file.commit();
}

bool loadItemModelXml(QAbstractItemModel* model, const QString& path)
{
    QFile file(path);
    QDomDocument doc;
    if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
        return false;
    // Comes after the parsing, so a missing or malformed file leaves the model as it was.
    model->removeRows(0, model->rowCount());
    model->removeColumns(0, model->columnCount());
    // Lookups on a null element give null elements again, so absent parts of the document simply
    // make the loops below run zero times.
    const QDomElement root = doc.firstChildElement(QStringLiteral("AbstractItemModelData"));
    const QDomElement headers = root.firstChildElement(QStringLiteral("Headers"));
    for (QDomElement header = headers.firstChildElement(QStringLiteral("Header")); !header.isNull();
         header = header.nextSiblingElement(QStringLiteral("Header")))
    {
        QVariant value;
        if (readValue(header.firstChildElement(QStringLiteral("Value")), value))
            model->setHeaderData(header.attribute(QStringLiteral("section")).toInt(), Qt::Horizontal, value, Qt::EditRole);
    }
    loadRows(root.firstChildElement(QStringLiteral("Rows")), QModelIndex(), model);
    return true;
}
