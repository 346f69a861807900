#ifndef QVOLIBNODE_H
#define QVOLIBNODE_H

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

// One folder or script of the project's script library. A node owns its
// children: deleting a node deletes its whole subtree. The name is what the
// library operations use on disk: a folder's name, a script's file name
// with its ".js".
class QvoLibNode
{
public:
    enum NodeType
    {
        Folder = 0,
        Script = 1
    };

    // Bits of flags(): what may be done with the node.
    enum NodeFlag
    {
        Editable = 1,
        Deletable = 2,
        Draggable = 4,
        Container = 8
    };

    QvoLibNode(const QString& name, const QString& description, int type, int flags);
    ~QvoLibNode();

    QvoLibNode(const QvoLibNode&) = delete;
    QvoLibNode& operator=(const QvoLibNode&) = delete;

    int columnCount() const { return 2; }
    int childrenCount() const { return m_children.size(); }
    bool hasChildren() const { return !m_children.isEmpty(); }
    // Null for a position outside the list.
    QvoLibNode* child(int position) const;
    const QList<QvoLibNode*>& children() const { return m_children; }
    // Position among the parent's children: 0 without parent, -1 when the
    // parent does not list this node.
    int row() const;
    QvoLibNode* parent() const { return m_pParent; }

    // Column 0 name, 1 description, 2 type, 3 flags; invalid otherwise.
    QVariant data(int column) const;
    QIcon icon(int column) const;

    const QString& name() const { return m_strName; }
    const QString& description() const { return m_strDescription; }
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    int flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }

    // "/A/B" for the folder B in the top-level folder A (the root's name is empty).
    QString getRecursivePath() const;
    // The folder the node stands for on disk below the library folder: its
    // own path for a folder, its parent's for a script.
    QString getPath() const;

    // Position -1 appends; a position beyond the end is refused.
    bool addChild(QvoLibNode* node, int position);
    // Takes the child out and deletes it with its subtree.
    bool removeChild(int position);
    // Without deletion the children survive and belong to the caller.
    void clearChildList(bool deleteChildren);
    // Takes the same children in another order; nothing is created or deleted.
    void reorderChildren(const QList<QvoLibNode*>& children) { m_children = children; }

    void setFileName(const QString& name) { m_strName = name; }
    void setDescription(const QString& description) { m_strDescription = description; }

private:
    QvoLibNode* m_pParent = nullptr;
    QList<QvoLibNode*> m_children;
    QString m_strName;
    QString m_strDescription;
    int m_type;
    int m_flags;
};

#endif // QVOLIBNODE_H
