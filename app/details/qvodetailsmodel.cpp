/*
 * Presents a tree of QvoDetailsNode to Qt views. Each index carries a raw pointer to its node, so
 * a lookup goes straight from index to node, while the nodes' own parent links lead back up. The
 * model owns the root, which is never null and has no index of its own.
 */
#include "qvodetailsmodel.h"

#include "qvodetailsnode.h"

QvoDetailsModel::QvoDetailsModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRoot(new QvoDetailsNode(QStringLiteral("Root")))
{
}

QvoDetailsModel::~QvoDetailsModel()
{
    delete m_pRoot;
}

void QvoDetailsModel::setRoot(QvoDetailsNode* root)
{
    // Reinstalling the current root would delete the tree about to be shown.
    if (!root || root == m_pRoot)
        return;
    beginResetModel();
    // Existing indexes point into the old tree, so it may be deleted only inside the reset, which
    // invalidates them.
    delete m_pRoot;
    m_pRoot = root;
    endResetModel();
}

void QvoDetailsModel::clear()
{
    // An empty node rather than null, since setRoot ignores null and rowCount reads the root
    // unchecked.
    setRoot(new QvoDetailsNode());
}

QvoDetailsNode* QvoDetailsModel::nodeOf(const QModelIndex& index)
{
    return static_cast<QvoDetailsNode*>(index.internalPointer());
}

QModelIndex QvoDetailsModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rejects rows and columns outside rowCount and columnCount, so the node lookup below stays in
    // range.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const QvoDetailsNode* parentNode = parent.isValid() ? nodeOf(parent) : m_pRoot;
    QvoDetailsNode* child = parentNode ? parentNode->at(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QvoDetailsModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    const QvoDetailsNode* node = nodeOf(index);
    QvoDetailsNode* parentNode = node ? node->parent() : nullptr;
    // Children of the hidden root are top-level rows and report an invalid parent.
    if (!parentNode || parentNode == m_pRoot)
        return QModelIndex();
    // Parents are given in column 0, the only column under which rowCount reports children.
    return createIndex(parentNode->row(), 0, parentNode);
}

int QvoDetailsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_pRoot->numChildren();
    const QvoDetailsNode* node = nodeOf(parent);
    return node ? node->numChildren() : 0;
}

int QvoDetailsModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool QvoDetailsModel::hasChildren(const QModelIndex& parent) const
{
    // True even for an empty tree, where rowCount gives 0.
    if (!parent.isValid())
        return true;
    const QvoDetailsNode* node = nodeOf(parent);
    return node && node->numChildren() > 0;
}

QVariant QvoDetailsModel::data(const QModelIndex& index, int role) const
{
    const QvoDetailsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || role != Qt::DisplayRole)
        return QVariant();
    if (index.column() == 0)
        return node->name();
    if (index.column() == 1)
        return node->value();
    return QVariant();
}

QVariant QvoDetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section == 0)
        return tr("Property");
    if (section == 1)
        return tr("Value");
    return QVariant();
}

Qt::ItemFlags QvoDetailsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
