/*
 * Maps rows of QvoTreeNode to model indexes and carries check states through the tree. An index
 * holds the pointer to its row, so the way from index to row needs no search, while the way back
 * looks the position up in the parent's list. A check goes down the subtree first and then up
 * through the ancestors, because a parent is computed from its children's states. Views learn of
 * each changed row through dataChanged.
 */
#include "qvochecktreemodel.h"

#include "qvotreenode.h"

QvoCheckTreeModel::QvoCheckTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// Rows go before the data nodes they listen to; the project deletes its
// models first.
QvoCheckTreeModel::~QvoCheckTreeModel()
{
    qDeleteAll(m_topLevelNodes);
}

QvoTreeNode* QvoCheckTreeModel::nodeFromIndex(const QModelIndex& index)
{
    // The cast holds only for indexes this model created; one from a proxy model would be misread.
    return index.isValid() ? static_cast<QvoTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex QvoCheckTreeModel::childIndex(int row, int column, const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        if (row < 0 || row >= m_topLevelNodes.size())
            return QModelIndex();
        return createIndex(row, column, m_topLevelNodes.at(row));
    }
    // Only column 0 has children: views and checkers walk every column.
    const QvoTreeNode* parentRow = parent.column() == 0 ? nodeFromIndex(parent) : nullptr;
    if (!parentRow || row < 0 || row >= parentRow->childCount())
        return QModelIndex();
    return createIndex(row, column, parentRow->childAt(row));
}

QModelIndex QvoCheckTreeModel::parent(const QModelIndex& index) const
{
    const QvoTreeNode* row = nodeFromIndex(index);
    QvoTreeNode* parentRow = row ? row->parentNode() : nullptr;
    if (!parentRow)
        return QModelIndex();
    const int position = rowOfNode(parentRow);
    // A parent found in no list still gets row 0, which keeps the index valid, and its pointer
    // still names the right row.
    return createIndex(position < 0 ? 0 : position, 0, parentRow);
}

int QvoCheckTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_topLevelNodes.size();
    if (parent.column() != 0)
        return 0;
    const QvoTreeNode* row = nodeFromIndex(parent);
    return row ? row->childCount() : 0;
}

bool QvoCheckTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

void QvoCheckTreeModel::activeStateChanged(bool active, QvoTreeNode* row)
{
    // Data nodes report with a null row; without a row there is no place in the tree to start
    // from.
    if (!row)
        return;
    recursivSetCheckedState(row, active ? Qt::Checked : Qt::Unchecked);
    upwardsSetCheckedState(row);
}

void QvoCheckTreeModel::setActiveState(QvoTreeNode* row, Qt::CheckState state)
{
    recursivSetCheckedState(row, state);
    upwardsSetCheckedState(row);
}

void QvoCheckTreeModel::recursivSetCheckedState(QvoTreeNode* row, Qt::CheckState state)
{
    if (row)
        setSubtreeState(row, rowOfNode(row), state);
}

void QvoCheckTreeModel::setSubtreeState(QvoTreeNode* row, int position, Qt::CheckState state)
{
    // The child list is read again at every step: a listener told on the way
    // may change it.
    for (int i = 0; i < row->childCount(); ++i) {
        QvoTreeNode* child = row->childAt(i);
        if (passesCheckTo(child))
            setSubtreeState(child, i, state);
    }
    // The row takes the state even when passesCheckTo() held it back from some children, which
    // keep theirs.
    row->setCheckedState(state);
    // Passing the position down keeps a check of a large folder linear; it is
    // looked up again only when a listener moved the row meanwhile.
    const QvoTreeNode* parentRow = row->parentNode();
    // For a top-level row, value() gives null when the list has become too short, so the row
    // counts as moved and is looked up again.
    const bool stillThere = parentRow ? parentRow->childAt(position) == row : m_topLevelNodes.value(position) == row;
    announceRow(row, stillThere ? position : rowOfNode(row));
}

void QvoCheckTreeModel::upwardsSetCheckedState(QvoTreeNode* row)
{
    // Starts with the parent: the row's own state is taken as settled, and the walk ends at a
    // top-level row.
    while (row && row->parentNode()) {
        QvoTreeNode* parentRow = row->parentNode();
        if (!settleParent(row, parentRow)) {
            const int checked = parentRow->checkedChildren();
            const int unchecked = parentRow->uncheckedChildren();
            const int count = parentRow->childCount();
            // Of three children, three unchecked give Unchecked, three checked give Checked, and
            // two checked with one unchecked stay at PartiallyChecked.
            Qt::CheckState state = Qt::PartiallyChecked;
            if (unchecked == count)
                state = Qt::Unchecked;
            else if (checked == count)
                state = Qt::Checked;
            parentRow->setCheckedState(state);
        }
        // Announced after settleParent() too, since it may have set the parent's state itself.
        announceRow(parentRow, rowOfNode(parentRow));
        row = parentRow;
    }
}

QModelIndex QvoCheckTreeModel::indexOfNode(const QvoTreeNode* row) const
{
    const int position = row ? rowOfNode(row) : -1;
    return position < 0 ? QModelIndex() : createIndex(position, 0, const_cast<QvoTreeNode*>(row));
}

int QvoCheckTreeModel::rowOfNode(const QvoTreeNode* row) const
{
    if (const QvoTreeNode* parentRow = row->parentNode())
        return parentRow->indexOfChild(row);
    return m_topLevelNodes.indexOf(const_cast<QvoTreeNode*>(row));
}

void QvoCheckTreeModel::announceRow(const QvoTreeNode* row, int position)
{
    // A row that is no longer in the tree has no valid index to report.
    if (position < 0)
        return;
    const QModelIndex index = createIndex(position, 0, const_cast<QvoTreeNode*>(row));
    emit dataChanged(index, index);
}

void QvoCheckTreeModel::announceChildren(QvoTreeNode* parent)
{
    // Without children the last row below would be -1; with three, rows 0 to 2 are announced in
    // one signal.
    if (parent->childCount() == 0)
        return;
    emit dataChanged(createIndex(0, 0, parent->childAt(0)), createIndex(parent->childCount() - 1, 0, parent->childAt(parent->childCount() - 1)));
}

void QvoCheckTreeModel::deleteAllRows()
{
    // Indexes held by views point straight at the rows, so the rows may be deleted only inside a
    // reset, which makes those indexes invalid.
    beginResetModel();
    qDeleteAll(m_topLevelNodes);
    m_topLevelNodes.clear();
    endResetModel();
}
