#ifndef QVOTREENODE_H
#define QVOTREENODE_H

#include "qvocallbackinterface.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <Qt>

class QvoAbstractProfileNode;

// One row of the conformance or profile tree. It shows one catalogue node
// (none for folders), holds the row's check state and flags, owns its child
// rows, and listens to its data node so that a change made anywhere shows
// here and reaches the row's model.
class QvoTreeNode : public QvoCallbackInterface
{
public:
    // Editing commands the conformance view offers for a row.
    enum NodeFlag
    {
        NodeMovable = 1,
        NodeEditable = 2,
        NodeDeletable = 4,
        NodeAcceptsUnits = 8
    };

    // Item flag sets the models give their rows.
    static constexpr Qt::ItemFlags CheckableTristate =
        Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsAutoTristate; // 112
    static constexpr Qt::ItemFlags EnabledTristate = Qt::ItemIsEnabled | Qt::ItemIsAutoTristate; // 96
    static constexpr Qt::ItemFlags Checkable = Qt::ItemIsUserCheckable | Qt::ItemIsEnabled; // 48
    static constexpr Qt::ItemFlags EnabledOnly = Qt::ItemIsEnabled; // 32

    QvoTreeNode(QvoAbstractProfileNode* node, QvoCallbackInterface* callback, Qt::ItemFlags itemFlags, int nodeFlags);
    ~QvoTreeNode() override;

    QvoTreeNode(const QvoTreeNode&) = delete;
    QvoTreeNode& operator=(const QvoTreeNode&) = delete;

    void activeStateChanged(bool active, QvoTreeNode* node) override;
    virtual QColor backgroundColor() const;
    virtual QIcon icon() const;
    virtual QString name() const;
    virtual void setName(const QString& name);
    virtual Qt::CheckState checkedState() const;
    virtual void setCheckedState(Qt::CheckState state);
    virtual Qt::ItemFlags itemFlags() const;
    virtual void setItemFlags(Qt::ItemFlags flags);
    virtual int nodeFlags() const;
    virtual void setNodeFlags(int flags);

    QvoTreeNode* parentNode() const { return m_pParent; }
    QvoAbstractProfileNode* dataNode() const { return m_pNode; }
    QvoCallbackInterface* callback() const { return m_pCallback; }
    // The data node as one of the catalogue classes, or null.
    template <class T>
    T* dataNodeAs() const
    {
        return dynamic_cast<T*>(m_pNode);
    }

    // Takes ownership; an index outside 0..childCount() leaves the tree alone.
    void insertNode(QvoTreeNode* child, int index);
    // Neither of these deletes the children; a removed child keeps its parent.
    void removeNode(QvoTreeNode* child);
    void removeAllNodes();

    QList<QvoTreeNode*> getAllChildren() const { return m_children; }
    int childCount() const { return m_children.size(); }
    QvoTreeNode* childAt(int index) const { return m_children.value(index); }
    int indexOfChild(const QvoTreeNode* child) const;
    // Partially checked children count in neither.
    int checkedChildren() const;
    int uncheckedChildren() const;

    // The names from the top row down, joined by "/": for a test case of the
    // conformance tree its file name relative to "maintree".
    QString getPath() const;

private:
    int countChildren(Qt::CheckState state) const;

    QvoTreeNode* m_pParent = nullptr;
    QList<QvoTreeNode*> m_children;
    QvoAbstractProfileNode* m_pNode;
    Qt::CheckState m_checkState = Qt::Unchecked;
    Qt::ItemFlags m_itemFlags;
    int m_iNodeFlags;
    QvoCallbackInterface* m_pCallback;
};

#endif // QVOTREENODE_H
