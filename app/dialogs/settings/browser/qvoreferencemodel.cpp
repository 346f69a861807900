/*
 * Supplies the cell texts and column titles of the references table, while the row storage and the
 * index handling come from the QvoRowTableModel template. Column numbers in text and headerData
 * must stay in step with each other and with the template's column count of 3.
 */
#include "qvoreferencemodel.h"

QString QvoReferenceNode::text(int column) const
{
    switch (column)
    {
    case 0:
        return m_sReferenceName;
    case 1:
        return m_sTargetName;
    default:
        return m_bIsForward ? QStringLiteral("Forward") : QStringLiteral("Inverse");
    }
}

// The root only holds the rows and is never shown, so its texts are fillers. The base class
// deletes it.
QvoReferenceModel::QvoReferenceModel(QObject* parent)
    : QvoRowTableModel(new QvoReferenceNode(QStringLiteral("Root"), QStringLiteral("NoValue"), true), parent)
{
}

QVariant QvoReferenceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section)
    {
    case 0:
        return tr("Reference");
    case 1:
        return tr("Target DisplayName");
    case 2:
        return tr("Direction");
    default:
        return QVariant();
    }
}
