/*
 * Presents a tree of QvoObjectsNode to Qt's views. Each valid index carries a pointer to its node,
 * and an invalid index stands for the root, so most calls turn the index into a node and ask that.
 * The root is built and owned here at first; sltSetRoot() swaps it for a node borrowed from
 * elsewhere, which must then outlive its use in this model.
 */
#include "qvoobjectsmodel.h"

#include "qvoobjectsnode.h"

#include <QMimeData>

QvoObjectsModel::QvoObjectsModel(const QScriptValue& root, QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRoot(new QvoObjectsNode(root, QString(), QvoObjectsNode::ObjectNode))
{
}

QvoObjectsModel::~QvoObjectsModel()
{
    if (m_bOwnsRoot)
        delete m_pRoot;
}

QvoObjectsNode* QvoObjectsModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<QvoObjectsNode*>(index.internalPointer()) : m_pRoot;
}

QModelIndex QvoObjectsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    QvoObjectsNode* child = nodeOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QvoObjectsModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    QvoObjectsNode* parentNode = nodeOf(index)->parent();
    // The root has no index of its own, so its children report an invalid parent. Comparing with
    // m_pRoot also stops the climb at a borrowed root that has a parent in its own tree.
    if (!parentNode || parentNode == m_pRoot)
        return QModelIndex();
    return createIndex(parentNode->row(), 0, parentNode);
}

int QvoObjectsModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int QvoObjectsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool QvoObjectsModel::hasChildren(const QModelIndex& parent) const
{
    // The root claims children even when it has none; other nodes are asked.
    return !parent.isValid() || nodeOf(parent)->childCount() > 0;
}

QVariant QvoObjectsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    return nodeOf(index)->data(index.column(), role);
}

QMap<int, QVariant> QvoObjectsModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> roles;
    if (!index.isValid())
        return roles;
    roles.insert(Qt::DisplayRole, data(index, Qt::DisplayRole));
    // Empty values are left out for these two roles, while the display text is entered in any
    // case.
    for (int role : {int(Qt::DecorationRole), int(Qt::UserRole)}) {
        const QVariant value = data(index, role);
        if (!value.isNull())
            roles.insert(role, value);
    }
    return roles;
}

QVariant QvoObjectsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Name");
    return QVariant();
}

Qt::ItemFlags QvoObjectsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

QMimeData* QvoObjectsModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first index is dragged, as the full name of its node in plain text.
    if (indexes.isEmpty() || !indexes.first().internalPointer())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setText(nodeOf(indexes.first())->fullName());
    return mime;
}

void QvoObjectsModel::sort(int, Qt::SortOrder)
{
}

QModelIndex QvoObjectsModel::getIndexForDataType(const QString& dataType) const
{
    const int row = m_pRoot->getIndexByName(dataType);
    return row >= 0 ? index(row, 0) : QModelIndex();
}

void QvoObjectsModel::sltSetRoot(const QModelIndex& index)
{
    beginResetModel();
    if (index.isValid() && index.internalPointer()) {
        // An owned root is deleted with its whole subtree, so the index must not point into that
        // tree. Views drop their old indexes through the surrounding reset, which also happens
        // when the index is invalid and the root stays.
        if (m_bOwnsRoot)
            delete m_pRoot;
        m_bOwnsRoot = false;
        m_pRoot = static_cast<QvoObjectsNode*>(index.internalPointer());
    }
    endResetModel();
}
