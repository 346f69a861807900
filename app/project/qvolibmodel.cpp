/*
 * Presents a tree of QvoLibNode objects to Qt views, below a root node that the model owns and
 * never shows as a row. An index carries its node's pointer; nodeFromIndex and indexFromNode
 * translate between the two, and an invalid index stands for the root where a parent is meant.
 * addFolder, addScript and addNode end in appendNode, while insertRows makes blank rows to be
 * filled role by role through setData. Changes to the structure are announced by begin and end
 * calls, without which views would hold stale rows.
 */
#include "qvolibmodel.h"

#include "qvoprojectnames.h"

#include <QDataStream>
#include <QMimeData>

#include <algorithm>

namespace
{
const QString s_strMimeType = QStringLiteral("application/UaZelLibraryNode");

constexpr int NewFolderFlags = QvoLibNode::Editable | QvoLibNode::Deletable | QvoLibNode::Container;
constexpr int NewScriptFlags = QvoLibNode::Editable | QvoLibNode::Deletable;
// addFolder and addScript create nodes without Draggable; it is added when setData receives
// FlagsRole, so a newly added node cannot be dragged before that.
constexpr int LoadedFolderFlags = NewFolderFlags | QvoLibNode::Draggable;
constexpr int LoadedScriptFlags = NewScriptFlags | QvoLibNode::Draggable;
} // namespace

QvoLibModel::QvoLibModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_pRootNode(new QvoLibNode(QString(), QString(), QvoLibNode::Folder, 0))
{
}

QvoLibModel::~QvoLibModel()
{
    delete m_pRootNode;
}

QvoLibNode* QvoLibModel::nodeFromIndex(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, carries a pointer that is no QvoLibNode, so it
    // must be turned away before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<QvoLibNode*>(index.internalPointer());
}

// A valid index from another model gives null here, not the root, so callers have to test the
// result.
QvoLibNode* QvoLibModel::nodeOrRoot(const QModelIndex& index) const
{
    return index.isValid() ? nodeFromIndex(index) : m_pRootNode;
}

QModelIndex QvoLibModel::indexFromNode(QvoLibNode* node) const
{
    // The root maps to the invalid index, and nodeOrRoot turns that back into the root. Other
    // nodes get an index in column 0, the only column that has rows below it.
    if (!node || node == m_pRootNode || !node->parent())
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

QModelIndex QvoLibModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    const QvoLibNode* parentNode = nodeOrRoot(parent);
    if (!parentNode || column < 0 || column >= parentNode->columnCount())
        return QModelIndex();
    QvoLibNode* child = parentNode->child(row);
    // The cells of one row share the node pointer and differ only in their column, so any of them
    // leads back to the same node.
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QvoLibModel::parent(const QModelIndex& index) const
{
    const QvoLibNode* node = nodeFromIndex(index);
    if (!node)
        return QModelIndex();
    return indexFromNode(node->parent());
}

int QvoLibModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const QvoLibNode* node = nodeOrRoot(parent);
    return node ? node->childrenCount() : 0;
}

int QvoLibModel::columnCount(const QModelIndex& parent) const
{
    const QvoLibNode* node = nodeOrRoot(parent);
    return node ? node->columnCount() : 0;
}

bool QvoLibModel::hasChildren(const QModelIndex& parent) const
{
    // The top level claims children even while the tree is empty, so this can be true where
    // rowCount gives 0.
    if (!parent.isValid())
        return true;
    if (parent.column() > 0)
        return false;
    const QvoLibNode* node = nodeFromIndex(parent);
    return node && node->hasChildren();
}

QVariant QvoLibModel::data(const QModelIndex& index, int role) const
{
    const QvoLibNode* node = nodeFromIndex(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->data(index.column());
    case Qt::DecorationRole:
        return node->icon(index.column());
    case TypeRole:
        return node->type();
    case FlagsRole:
        return node->flags();
    default:
        return QVariant();
    }
}

bool QvoLibModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    QvoLibNode* node = nodeFromIndex(index);
    if (!node)
        return false;
    const int column = index.column();
    if (role == FlagsRole) {
        // Loading marks the node draggable: what was stored is not used,
        // and taking it so is no failure.
        if (column != 0)
            return false;
        // The flags follow the type the node has at this moment, so TypeRole must be set before
        // FlagsRole. A blank row starts as a folder: with the flags first, a script would be given
        // those of a folder.
        node->setFlags(node->type() == QvoLibNode::Script ? LoadedScriptFlags : LoadedFolderFlags);
        return true;
    }

    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column <= 1) {
        if (!value.canConvert<QString>())
            return false;
        const QString text = value.toString();
        if (column == 0) {
            // The name becomes a file or folder name below the library folder.
            if (!qvoIsPlainName(text))
                return false;
            node->setFileName(text);
        } else {
            node->setDescription(text);
        }
    } else if (role == TypeRole && column == 0) {
        bool isNumber = false;
        const int type = value.toInt(&isNumber);
        // Text that is no number makes the node a folder, and the call still reports failure.
        node->setType(isNumber ? type : QvoLibNode::Folder);
        if (!isNumber)
            return false;
    } else {
        return false;
    }
    m_bModified = true;
    emit dataChanged(index, index);
    return true;
}

QVariant QvoLibModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

bool QvoLibModel::setHeaderData(int, Qt::Orientation, const QVariant&, int)
{
    return true;
}

// Column 0 gives type and flags besides the name, other columns their text alone. QMap iterates by
// ascending key, so applying the roles in turn sets the name (0), the type (32) and then the flags
// (33), the order setData depends on.
QMap<int, QVariant> QvoLibModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> roles;
    if (!index.isValid())
        return roles;
    roles.insert(Qt::DisplayRole, data(index, Qt::DisplayRole));
    if (index.column() == 0) {
        roles.insert(TypeRole, data(index, TypeRole));
        roles.insert(FlagsRole, data(index, FlagsRole));
    }
    return roles;
}

QStringList QvoLibModel::mimeTypes() const
{
    return QStringList(s_strMimeType);
}

QMimeData* QvoLibModel::mimeData(const QModelIndexList& indexes) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The fixed stream version and the qint32 casts keep the byte layout independent of the Qt
    // version and of the width of int; dropMimeData sets the same version and reads the fields in
    // this order.
    stream.setVersion(QDataStream::Qt_4_8);
    for (const QModelIndex& index : indexes) {
        if (const QvoLibNode* node = nodeFromIndex(index))
            stream << node->name() << qint32(index.row()) << qint32(index.column());
    }
    auto* mime = new QMimeData;
    mime->setData(s_strMimeType, bytes);
    return mime;
}

// The view removes the dragged rows whenever a drop reports a completed
// move, so a drop the model does not carry out must be refused: moving a
// node would have to move its file or folder on disk as well.
bool QvoLibModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&)
{
    if (!data || !data->hasFormat(s_strMimeType))
        return false;
    QByteArray bytes = data->data(s_strMimeType);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(QDataStream::Qt_4_8);
    QString name;
    qint32 row = 0;
    qint32 column = 0;
    stream >> name >> row >> column;
    return false;
}

Qt::DropActions QvoLibModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

// Rows exist only below column 0 (rowCount is 0 elsewhere), so insertions
// and removals below another column are refused.
bool QvoLibModel::insertRows(int row, int count, const QModelIndex& parent)
{
    QvoLibNode* parentNode = nodeOrRoot(parent);
    // A row equal to the child count is allowed and appends; anything beyond it is refused before
    // views are told.
    if (!parentNode || parent.column() > 0 || count < 1 || row < 0 || row > parentNode->childrenCount())
        return false;
    // Qt expects the last row inclusive: three rows inserted at 2 are announced as 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    // Each blank node goes in at the same row and pushes the previous one down; they are all
    // alike, so their order makes no difference. Their names stay empty until setData accepts one.
    for (int i = 0; i < count; ++i)
        parentNode->addChild(new QvoLibNode(QString(), QString(), QvoLibNode::Folder, 0), row);
    endInsertRows();
    return true;
}

// Reports success without adding anything: the number of columns comes from the nodes.
bool QvoLibModel::insertColumns(int, int, const QModelIndex&)
{
    return true;
}

bool QvoLibModel::removeRows(int row, int count, const QModelIndex& parent)
{
    QvoLibNode* parentNode = nodeOrRoot(parent);
    if (!parentNode || parent.column() > 0 || count < 1 || row < 0 || row + count > parentNode->childrenCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // Removing from the end keeps the remaining positions valid. With row 1 and count 3 it takes
    // 3, 2 and 1; going upwards, the second step would already hit a node that had moved.
    for (int position = row + count - 1; position >= row; --position)
        parentNode->removeChild(position);
    endRemoveRows();
    return true;
}

bool QvoLibModel::removeColumns(int, int, const QModelIndex&)
{
    return false;
}

// An invalid index, meaning the empty area of a view, accepts drops only. A node needs its
// Draggable flag to be dragged, and a folder needs the same flag to be a drop target. The
// description in column 1 is editable in place if the node has Editable; the name in column 0 is
// not offered for editing, although setData would take a new one.
Qt::ItemFlags QvoLibModel::flags(const QModelIndex& index) const
{
    const QvoLibNode* node = nodeFromIndex(index);
    if (!node)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 0 && (node->flags() & QvoLibNode::Draggable)) {
        if (node->type() == QvoLibNode::Folder)
            flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        else if (node->type() == QvoLibNode::Script)
            flags |= Qt::ItemIsDragEnabled;
    } else if (index.column() == 1 && (node->flags() & QvoLibNode::Editable)) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// Takes ownership of node in either case: it is deleted when the parent is refused, so the caller
// must not use it after a false result.
bool QvoLibModel::appendNode(const QModelIndex& parent, QvoLibNode* node)
{
    QvoLibNode* parentNode = nodeOrRoot(parent);
    if (!parentNode || parent.column() > 0) {
        delete node;
        return false;
    }
    const int row = parentNode->childrenCount();
    beginInsertRows(parent, row, row);
    parentNode->addChild(node, row);
    endInsertRows();
    m_bModified = true;
    return true;
}

bool QvoLibModel::addFolder(const QModelIndex& parent, const QString& name, const QString& description)
{
    if (!qvoIsPlainName(name))
        return false;
    return appendNode(parent, new QvoLibNode(name, description, QvoLibNode::Folder, NewFolderFlags));
}

bool QvoLibModel::addScript(const QModelIndex& parent, const QString& name, const QString& description)
{
    if (!qvoIsPlainName(name))
        return false;
    return appendNode(parent, new QvoLibNode(name, description, QvoLibNode::Script, NewScriptFlags));
}

// Unlike addFolder and addScript, this does not check the name; a node with an unsuitable one
// stays until removeUnnamedNodes is called.
bool QvoLibModel::addNode(const QModelIndex& parent, QvoLibNode* node)
{
    if (!node)
        return false;
    return appendNode(parent, node);
}

bool QvoLibModel::deleteNode(const QModelIndex& index)
{
    QvoLibNode* node = nodeFromIndex(index);
    if (!node)
        return false;
    // A valid index never denotes the root, since indexFromNode gives the root none, so there is a
    // parent here. Parent and row are read first, while the node is still in the tree.
    QvoLibNode* parentNode = node->parent();
    const int row = node->row();
    beginRemoveRows(indexFromNode(parentNode), row, row);
    parentNode->removeChild(row);
    endRemoveRows();
    m_bModified = true;
    return true;
}

bool QvoLibModel::sortFolder(const QModelIndex& index)
{
    QvoLibNode* node = nodeOrRoot(index);
    if (!node || !node->hasChildren())
        return false;

    const QModelIndex parent = indexFromNode(node);
    emit layoutAboutToBeChanged({QPersistentModelIndex(parent)}, QAbstractItemModel::VerticalSortHint);
    // The sort works on a copy, so the node's own list stays intact until reorderChildren takes
    // the finished order. Being stable, it leaves children of the same kind and name in their
    // former order.
    QList<QvoLibNode*> children = node->children();
    std::stable_sort(children.begin(), children.end(), [](const QvoLibNode* a, const QvoLibNode* b) {
        const bool aFolder = a->type() == QvoLibNode::Folder;
        const bool bFolder = b->type() == QvoLibNode::Folder;
        if (aFolder != bFolder)
            return aFolder;
        return a->name() < b->name();
    });
    node->reorderChildren(children);

    // Indexes kept by views follow their nodes to the new rows.
    QModelIndexList from;
    QModelIndexList to;
    // This has to run after reorderChildren. The kept index still holds the old row but also the
    // node pointer, and the node's row() now gives the new position. If script "b" was in row 0
    // and folder "a" in row 1, the index of "b" goes from 0 to 1. Only direct children are mapped,
    // as deeper nodes keep their row within their own parent.
    for (const QModelIndex& kept : persistentIndexList()) {
        QvoLibNode* keptNode = nodeFromIndex(kept);
        if (keptNode && keptNode->parent() == node) {
            from << kept;
            to << createIndex(keptNode->row(), kept.column(), keptNode);
        }
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({QPersistentModelIndex(parent)}, QAbstractItemModel::VerticalSortHint);
    m_bModified = true;
    return true;
}

// Each matched name is taken off the list, so after a failure it begins with the name that was not
// found: for a, b, c where only a exists, the result is null and b, c remain. An empty list
// returns start itself, and among children of the same name the first wins.
QvoLibNode* QvoLibModel::getNodeByName(QvoLibNode* start, QStringList& names) const
{
    QvoLibNode* node = start;
    while (node && !names.isEmpty()) {
        const QList<QvoLibNode*>& children = node->children();
        auto found = std::find_if(children.cbegin(), children.cend(),
                                  [&](const QvoLibNode* child) { return child->name() == names.first(); });
        if (found == children.cend())
            return nullptr;
        names.removeFirst();
        node = *found;
    }
    return node;
}

QvoLibNode* QvoLibModel::getNodeByRelativeFilePath(const QString& path) const
{
    // Empty parts are kept, so a leading or doubled slash asks for a child with an empty name
    // instead of being skipped.
    QStringList names = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    return getNodeByName(m_pRootNode, names);
}

int QvoLibModel::removeUnnamedNodes()
{
    return removeUnnamedBelow(m_pRootNode);
}

// Goes from the last row to the first, so a removal does not shift rows still to be visited. A
// removed node counts once whatever lies below it; only nodes that stay are searched further down.
int QvoLibModel::removeUnnamedBelow(QvoLibNode* node)
{
    int removed = 0;
    for (int row = node->childrenCount() - 1; row >= 0; --row) {
        QvoLibNode* child = node->child(row);
        if (qvoIsPlainName(child->name())) {
            removed += removeUnnamedBelow(child);
            continue;
        }
        beginRemoveRows(indexFromNode(node), row, row);
        node->removeChild(row);
        endRemoveRows();
        ++removed;
    }
    return removed;
}

void QvoLibModel::clear()
{
    // Existing indexes point into the old tree, so the reset must be announced before it is
    // deleted and closed only when the new root is in place.
    beginResetModel();
    delete m_pRootNode;
    m_pRootNode = new QvoLibNode(QString(), QString(), QvoLibNode::Folder, 0);
    endResetModel();
}
