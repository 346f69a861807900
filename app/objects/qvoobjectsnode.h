#ifndef QVOOBJECTSNODE_H
#define QVOOBJECTSNODE_H

#include <QIcon>
#include <QList>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QVariant>

// One name of the objects browser: a global of the script engine, a member of
// an object, or a property, method or constructor of a script class. Nodes
// keep copies of names only, so the tree outlives the engine it was read
// from.
class QvoObjectsNode
{
public:
    enum Type
    {
        ObjectNode = 0,
        PropertyNode = 1,
        FunctionNode = 2
    };

    // Walks the value's own properties into children, sorted by raw name.
    QvoObjectsNode(const QScriptValue& value, const QString& name, Type type);
    // A leaf for a member of a script class.
    QvoObjectsNode(const QString& name, const QString& dataType, Type type);
    ~QvoObjectsNode();
    QvoObjectsNode(const QvoObjectsNode&) = delete;
    QvoObjectsNode& operator=(const QvoObjectsNode&) = delete;

    QvoObjectsNode* child(int row) const;
    int childCount() const { return m_children.size(); }
    QvoObjectsNode* parent() const { return m_pParent; }
    int row() const;
    QString fullName() const { return m_strName; }
    QString dataType() const { return m_strDataType; }
    Type type() const { return m_type; }
    QIcon icon() const;
    QVariant data(int column, int role) const;
    // The row of the first child named exactly so, else -1.
    int getIndexByName(const QString& name) const;

private:
    // The objects on the way down from the root: a cyclic graph is cut where
    // it comes back to one of them.
    using Trail = QList<QScriptValue>;
    QvoObjectsNode(const QScriptValue& value, const QString& name, Type type, Trail& trail);
    void walk(const QScriptValue& value, Trail& trail);
    void addClassMembers(const QScriptValue& metaObject);

    QvoObjectsNode* m_pParent = nullptr;
    QList<QvoObjectsNode*> m_children;
    QString m_strName;
    QString m_strDataType;
    Type m_type;
};

#endif // QVOOBJECTSNODE_H
