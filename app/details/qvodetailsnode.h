#ifndef QVODETAILSNODE_H
#define QVODETAILSNODE_H

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

class QObject;
class QvoDetailsNode;

// Builds the subtree of one property value of a registered pointer type; the
// caller owns the node. The name is the property's.
typedef QvoDetailsNode* (*QvoDetailsCreateFunction)(const QVariant& value, const QString& name);

// One row of the details tree: a name, a value kept with its own type, and
// the child rows, which the node owns. Trees are built whole (usually by
// reflection over a wrapper object) and then only read.
class QvoDetailsNode
{
public:
    QvoDetailsNode();
    explicit QvoDetailsNode(const QString& name);
    // The node of an object: named after its class, one child per declared
    // property of its own class and one per dynamic property. The object is
    // read only here and never deleted.
    explicit QvoDetailsNode(QObject* object);
    virtual ~QvoDetailsNode();

    QvoDetailsNode(const QvoDetailsNode&) = delete;
    QvoDetailsNode& operator=(const QvoDetailsNode&) = delete;

    virtual QString name() const;
    virtual void setName(QString name);

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value) { m_value = value; }

    QvoDetailsNode* parent() const { return m_pParent; }
    int numChildren() const { return m_children.size(); }
    // Null outside 0 .. numChildren() - 1.
    QvoDetailsNode* at(int index) const;
    // 0 without parent, -1 when the parent does not list this node.
    int row() const;
    // Appends the child and takes it over.
    void addChild(QvoDetailsNode* child);

    // Fills the type map once; later calls change nothing.
    static void fillMetaTypeIdMap();
    // Meta-type id of a pointer type -> the function that builds its subtree.
    static QMap<int, QvoDetailsCreateFunction> ms_mapMetaTypeIds;

private:
    void addPropertyNode(QvoDetailsNode* child, const QString& name);
    void reflectDeclaredProperties(QObject* object);
    void reflectDynamicProperties(QObject* object);

    QvoDetailsNode* m_pParent = nullptr;
    // The object a reflection node was built from; not owned, not used after
    // construction.
    QObject* m_pObject = nullptr;
    QList<QvoDetailsNode*> m_children;
    QString m_name;
    QVariant m_value;
};

// A string given by address, which the type map shows as a leaf.
Q_DECLARE_METATYPE(QString*)

#endif // QVODETAILSNODE_H
