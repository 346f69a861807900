#ifndef QVOCHECKTREEMODEL_H
#define QVOCHECKTREEMODEL_H

#include "qvocallbackinterface.h"

#include <QAbstractItemModel>
#include <QList>

class QvoTreeNode;

// What the conformance and profile trees share: an item model over rows of
// QvoTreeNode, whose check states spread down into a row's subtree and up
// through its ancestors. Each tree decides which children a check reaches
// and how a parent settles its state; the walks themselves are here.
class QvoCheckTreeModel : public QAbstractItemModel, public QvoCallbackInterface
{
    Q_OBJECT

public:
    explicit QvoCheckTreeModel(QObject* parent = nullptr);
    ~QvoCheckTreeModel() override;

    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    // A row of this model reports that its data node changed.
    void activeStateChanged(bool active, QvoTreeNode* row) override;

    // Downwards: the row's subtree (where it passes), then the row itself.
    void recursivSetCheckedState(QvoTreeNode* row, Qt::CheckState state);
    // Upwards: every ancestor recomputed from its children.
    void upwardsSetCheckedState(QvoTreeNode* row);
    void setActiveState(QvoTreeNode* row, Qt::CheckState state);

    const QList<QvoTreeNode*>& topLevelNodes() const { return m_topLevelNodes; }
    static QvoTreeNode* nodeFromIndex(const QModelIndex& index);
    // The index of a row in column 0; invalid when the row is not in the tree.
    QModelIndex indexOfNode(const QvoTreeNode* row) const;

protected:
    // index() over the rows below parent (or the top-level rows).
    QModelIndex childIndex(int row, int column, const QModelIndex& parent) const;
    // Whether a check pushed into a row reaches this child and its subtree.
    virtual bool passesCheckTo(const QvoTreeNode* child) const = 0;
    // Lets the tree set parent's state itself when row changed; false leaves
    // the parent to be recomputed from all its children.
    virtual bool settleParent(QvoTreeNode* row, QvoTreeNode* parent) = 0;

    // Position among the parent's children or the top-level rows; -1 when none.
    int rowOfNode(const QvoTreeNode* row) const;
    void announceRow(const QvoTreeNode* row, int position);
    void announceChildren(QvoTreeNode* parent);
    // Deletes every row inside a model reset.
    void deleteAllRows();
    void appendTopLevelNode(QvoTreeNode* row) { m_topLevelNodes.append(row); }

private:
    void setSubtreeState(QvoTreeNode* row, int position, Qt::CheckState state);

    QList<QvoTreeNode*> m_topLevelNodes;
};

#endif // QVOCHECKTREEMODEL_H
