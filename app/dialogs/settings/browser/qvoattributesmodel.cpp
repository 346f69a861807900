/*
 * Sets up the attributes table on its root row and supplies the translated column headings;
 * vertical headers, other roles and sections beyond 1 get an empty QVariant.
 */
#include "qvoattributesmodel.h"

QvoAttributesModel::QvoAttributesModel(QObject* parent)
    : QvoRowTableModel(new QvoAttributeNode(QStringLiteral("Root"), QStringLiteral("NoValue")), parent)
{
}

QVariant QvoAttributesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section)
    {
    case 0:
        return tr("Attribute");
    case 1:
        return tr("Value");
    default:
        return QVariant();
    }
}
