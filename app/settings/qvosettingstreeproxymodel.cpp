/*
 * Shows the folders of the settings tree as a one-column model without storing rows of its own:
 * each call filters a node's children through folders() again. Indexes carry node pointers, which
 * nodeOf() turns back into nodes. Structural changes announced by the settings model become full
 * resets here, while edits made through this class alter the nodes directly, announce exact rows
 * where rows come or go, and reach the settings model through itemChanged.
 */
#include "qvosettingstreeproxymodel.h"

#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"

namespace
{
// List positions here are the proxy's rows and differ from QvoSettingsNode::row(), which counts
// settings too: for children setting A, folder B, setting C, folder D, B is row 0 and D row 1. A
// null node gives no rows.
QList<QvoSettingsNode*> folders(const QvoSettingsNode* node)
{
    return node ? node->childrenOfType(QvoSettingsNode::NodeType_Folder) : QList<QvoSettingsNode*>();
}
} // namespace

QvoSettingsTreeProxyModel::QvoSettingsTreeProxyModel(QvoSettingsModel* model, QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRootNode(model ? model->rootNode() : nullptr)
    , m_pSettingsModel(model)
{
    if (!model)
        return;
    // The storage engine reloads the settings through the settings model's
    // own row operations, which delete the nodes this proxy hands out.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &QvoSettingsTreeProxyModel::beginResetModel);
    // Goes through a slot of its own because the root may be another node after the reset.
    connect(model, &QAbstractItemModel::modelReset, this, &QvoSettingsTreeProxyModel::sltFollowRoot);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &QvoSettingsTreeProxyModel::beginResetModel);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QvoSettingsTreeProxyModel::endResetModel);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &QvoSettingsTreeProxyModel::beginResetModel);
    connect(model, &QAbstractItemModel::rowsInserted, this, &QvoSettingsTreeProxyModel::endResetModel);
}

void QvoSettingsTreeProxyModel::sltFollowRoot()
{
    // Fetched before endResetModel(), since views query the model again as soon as that signals.
    m_pRootNode = m_pSettingsModel ? m_pSettingsModel->rootNode() : nullptr;
    endResetModel();
}

QvoSettingsNode* QvoSettingsTreeProxyModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the root, so methods that must not act on the root test
    // isValid() first.
    return index.isValid() ? static_cast<QvoSettingsNode*>(index.internalPointer()) : m_pRootNode.data();
}

int QvoSettingsTreeProxyModel::rowCount(const QModelIndex& parent) const
{
    return folders(nodeOf(parent)).size();
}

int QvoSettingsTreeProxyModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool QvoSettingsTreeProxyModel::hasChildren(const QModelIndex& parent) const
{
    // The root claims children even when it has no folders; rowCount() gives the real number.
    if (!parent.isValid())
        return true;
    return !folders(nodeOf(parent)).isEmpty();
}

QModelIndex QvoSettingsTreeProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() checks row and column against rowCount() and columnCount(), which keeps at(row)
    // below within the list.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, folders(nodeOf(parent)).at(row));
}

QModelIndex QvoSettingsTreeProxyModel::parent(const QModelIndex& index) const
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    QvoSettingsNode* parentNode = node ? node->parentNode() : nullptr;
    if (!parentNode || parentNode == m_pRootNode)
        return QModelIndex();
    // The row is counted among the grandparent's folders. If a setting precedes the parent folder
    // there, its node row is 1 but its row here is 0.
    return createIndex(folders(parentNode->parentNode()).indexOf(parentNode), 0, parentNode);
}

QVariant QvoSettingsTreeProxyModel::data(const QModelIndex& index, int role) const
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    if (!node || index.column() != 0 || role != Qt::DisplayRole)
        return QVariant();
    return node->name();
}

Qt::ItemFlags QvoSettingsTreeProxyModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable views offer no in-place editing; setData() is there for calls from
    // code.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool QvoSettingsTreeProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    QvoSettingsModel* settingsModel = QvoSettingsNode::m_pModel;
    if (!node || index.column() != 0 || !settingsModel)
        return false;
    switch (role)
    {
    case Qt::DisplayRole:
    case Qt::EditRole:
        node->setName(value.toString());
        break;
    case Qt::UserRole:
    {
        const QvoSettingsNode::NodeType type = static_cast<QvoSettingsNode::NodeType>(value.toInt());
        if (type != QvoSettingsNode::NodeType_Folder)
        {
            // A new setting leaves the folder tree at once: its row goes, and
            // there is nothing left to announce a change for.
            beginRemoveRows(index.parent(), index.row(), index.row());
            // Must stand between the two calls: rowCount() filters by type, so this assignment is
            // what makes the row vanish.
            node->setType(type);
            endRemoveRows();
            settingsModel->itemChanged(node);
            return true;
        }
        node->setType(type);
        break;
    }
    case Qt::UserRole + 1:
        // Replaces the whole set: 6 means NodeIsDeletable and NodeCanAddChildren, and clears
        // NodeDescriptionIsEditable.
        node->m_iFlags = value.toInt();
        break;
    default:
        return false;
    }
    emit dataChanged(index, index);
    settingsModel->itemChanged(node);
    return true;
}

bool QvoSettingsTreeProxyModel::insertRows(int row, int count, const QModelIndex& parent)
{
    QvoSettingsNode* parentNode = parent.isValid() ? nodeOf(parent) : nullptr;
    // Only appending is possible, and only below an existing folder, as an invalid parent is
    // refused.
    if (!parentNode || count <= 0 || row != rowCount(parent))
        return false;
    beginInsertRows(parent, row, row + count - 1);
    // A new node is a nameless folder by default, so appending it to the child list makes it the
    // last folder row.
    for (int i = 0; i < count; ++i)
        parentNode->addChild(new QvoSettingsNode(), -1);
    endInsertRows();
    return true;
}

bool QvoSettingsTreeProxyModel::removeRows(int row, int count, const QModelIndex& parent)
{
    QvoSettingsNode* parentNode = parent.isValid() ? nodeOf(parent) : nullptr;
    if (!parentNode)
        return false;
    // This copy keeps its positions while nodes are deleted: row 1, count 2 of A, B, C, D removes
    // B and C. Removal goes by pointer because folder rows are not child positions.
    const QList<QvoSettingsNode*> children = folders(parentNode);
    if (count <= 0 || row < 0 || row >= children.size() || row + count > children.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int position = row; position < row + count; ++position)
        parentNode->removeChild(children.at(position));
    endRemoveRows();
    return true;
}

int QvoSettingsTreeProxyModel::row(const QModelIndex& index) const
{
    QvoSettingsNode* node = index.isValid() ? nodeOf(index) : nullptr;
    // Invalid for a top-level folder; the test below keeps nodeOf() from turning that into the
    // root.
    const QModelIndex parentIndex = parent(index);
    QvoSettingsNode* parentNode = parentIndex.isValid() ? nodeOf(parentIndex) : nullptr;
    if (!node || !parentNode)
        return -1;
    return folders(parentNode).indexOf(node);
}
