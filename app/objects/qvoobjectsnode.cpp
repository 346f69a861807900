/*
 * Builds a tree of named nodes from a script value by walking its properties recursively, and
 * answers a model's questions about rows, text and icons. The public constructor starts a trail of
 * the objects being walked; nested nodes share it, so that objects referring back to each other do
 * not recurse without end. Script classes known by a QMetaObject also get their properties,
 * methods and constructors as children. The whole tree is built at construction, and each node
 * owns its children.
 */
#include "qvoobjectsnode.h"

#include <QMap>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QScriptValueIterator>

namespace
{
// Names of the engine's own plumbing: never shown, never walked into.
const QSet<QString>& skippedNames()
{
    static const QSet<QString> names{QStringLiteral("prototype"),
                                     QStringLiteral("constructor"),
                                     QStringLiteral("toString"),
                                     QStringLiteral("instanceCount"),
                                     QStringLiteral("toLocaleString"),
                                     QStringLiteral("apply"),
                                     QStringLiteral("call"),
                                     QStringLiteral("connect"),
                                     QStringLiteral("disconnect"),
                                     QStringLiteral("valueOf"),
                                     QStringLiteral("hasOwnProperty"),
                                     QStringLiteral("isPrototypeOf"),
                                     QStringLiteral("propertyIsEnumerable"),
                                     QStringLiteral("__defineGetter__"),
                                     QStringLiteral("__defineSetter__")};
    return names;
}

// "UaNodeIdClass" reads "UaNodeId" to script writers.
QString withoutClassSuffix(QString text)
{
    // Not anchored and not greedy, so every class name in a longer text is shortened separately,
    // up to its nearest "Class".
    static const QRegularExpression handleName(QStringLiteral("Ua(.+?)Class"));
    return text.replace(handleName, QStringLiteral("Ua\\1"));
}

QString cleanedName(const QString& name)
{
    return withoutClassSuffix(name).remove(QLatin1Char('*'));
}

// Members of a class also lose the scope of enumeration types.
QString cleanedMember(const QString& text)
{
    // With both steps "f(UaNodeIdClass*)" becomes "f(UaNodeId)", and a type "UaFoo::Bar" becomes
    // "Bar".
    static const QRegularExpression scope(QStringLiteral("Ua\\w+?::"));
    return withoutClassSuffix(text).remove(scope).remove(QLatin1Char('*'));
}

bool onTrail(const QList<QScriptValue>& trail, const QScriptValue& value)
{
    // For objects strict equality means the same object, not one with equal contents.
    for (const QScriptValue& visited : trail) {
        if (visited.strictlyEquals(value))
            return true;
    }
    return false;
}
} // namespace

QvoObjectsNode::QvoObjectsNode(const QScriptValue& value, const QString& name, Type type)
    : m_strName(cleanedName(name))
    , m_type(type)
{
    Trail trail;
    walk(value, trail);
}

QvoObjectsNode::QvoObjectsNode(const QScriptValue& value, const QString& name, Type type, Trail& trail)
    : m_strName(cleanedName(name))
    , m_type(type)
{
    walk(value, trail);
}

QvoObjectsNode::QvoObjectsNode(const QString& name, const QString& dataType, Type type)
    : m_strName(cleanedMember(name))
    , m_strDataType(cleanedMember(dataType))
    , m_type(type)
{
}

QvoObjectsNode::~QvoObjectsNode()
{
    qDeleteAll(m_children);
}

void QvoObjectsNode::walk(const QScriptValue& value, Trail& trail)
{
    // A plain value has nothing to walk. An object already on the trail still gets its node, but
    // no children, which ends a cycle such as a.b.a at the second a.
    if (!value.isObject() || onTrail(trail, value))
        return;
    // The trail holds only the path from the root down to here: the entry is taken off again at
    // the end. An object reached by two separate paths is therefore shown in full under both.
    trail.append(value);

    // Filed by raw name: the map's order is the order of the rows, and a name
    // filed twice keeps the later node.
    QMap<QString, QvoObjectsNode*> filed;
    auto file = [&filed](const QString& key, QvoObjectsNode* node) {
        // Deleting the null pointer of a name not yet filed does nothing; an earlier node under
        // the same name is freed before its entry is overwritten.
        delete filed.value(key, nullptr);
        filed.insert(key, node);
    };
    // Visits the value's own properties, not those inherited from its prototype.
    QScriptValueIterator it(value);
    while (it.hasNext()) {
        it.next();
        const QString name = it.name();
        const QScriptValue member = it.value();
        QvoObjectsNode* child = nullptr;
        if (member.isObject() && !skippedNames().contains(name)) {
            child = new QvoObjectsNode(member, name, ObjectNode, trail);
            // Tested before isFunction(), so that a class stays an ObjectNode and receives its
            // members. Other functions become FunctionNode unless the cleaned name starts with
            // "Ua" and ends in "s": "UaNodeIds" stays an object, "print" turns into a function.
            if (member.isQMetaObject())
                child->addClassMembers(member);
            else if (member.isFunction()
                     && !(child->m_strName.startsWith(QLatin1String("Ua")) && child->m_strName.endsWith(QLatin1Char('s'))))
                child->m_type = FunctionNode;
        } else if (member.isQObject()) {
            child = new QvoObjectsNode(member, name, ObjectNode, trail);
        } else if (member.isNumber() || member.isString()) {
            // Booleans, null and undefined match no branch and get no row.
            child = new QvoObjectsNode(member, name, PropertyNode, trail);
        }
        if (child) {
            child->m_pParent = this;
            file(name, child);
        }
    }
    // Sorted by case-sensitive raw name, so "Zeta" comes before "alpha". Class members are
    // appended later and follow these rows.
    m_children.append(filed.values());
    trail.removeLast();
}

namespace
{
// The first class up the chain that is Qt's own ("QObject", "QTimer"): what
// it and its bases declare is plumbing, not what scripts are offered.
const QMetaObject* firstQtClass(const QMetaObject* meta)
{
    for (; meta; meta = meta->superClass()) {
        const char* name = meta->className();
        // The capital after the Q makes the difference: "QObject" matches, "QvoObjectsNode" does
        // not.
        if (name[0] == 'Q' && name[1] >= 'A' && name[1] <= 'Z')
            return meta;
    }
    return nullptr;
}
} // namespace

void QvoObjectsNode::addClassMembers(const QScriptValue& metaObject)
{
    const QMetaObject* meta = metaObject.toQMetaObject();
    if (!meta)
        return;
    const QMetaObject* qtBase = firstQtClass(meta);
    // Qt's property and method counts include the base classes, so the count of the Qt base is the
    // index of the first member beyond it. If the base has 1 property and the class 4 in all,
    // indexes 1 to 3 are shown.
    const int firstProperty = qtBase ? qtBase->propertyCount() : 0;
    const int firstMethod = qtBase ? qtBase->methodCount() : 0;
    QMap<QString, QvoObjectsNode*> members;
    for (int i = firstProperty; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        // Inherited members have lower indexes, so a property declared again in a derived class
        // replaces the one from its base.
        delete members.value(name, nullptr);
        members.insert(name, new QvoObjectsNode(name, QString::fromLatin1(property.typeName()), PropertyNode));
    }
    for (int i = firstMethod; i < meta->methodCount(); ++i) {
        // Keyed by full signature, so overloads with different parameters each keep a row.
        const QString key = QString::fromLatin1(meta->method(i).methodSignature());
        delete members.value(key, nullptr);
        members.insert(key, new QvoObjectsNode(key, QString(), FunctionNode));
    }
    // Starts at 0, because constructors are not inherited and the count covers this class alone.
    for (int i = 0; i < meta->constructorCount(); ++i) {
        const QString key = QString::fromLatin1(meta->constructor(i).methodSignature());
        delete members.value(key, nullptr);
        members.insert(key, new QvoObjectsNode(key, QString(), ObjectNode));
    }
    // Properties, methods and constructors shared one map, so they come out mixed, in the order of
    // their keys.
    for (QvoObjectsNode* member : members) {
        member->m_pParent = this;
        m_children.append(member);
    }
}

QvoObjectsNode* QvoObjectsNode::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int QvoObjectsNode::row() const
{
    // Searches the parent's list each time, at a cost that grows with the number of siblings; a
    // node without a parent reports 0.
    return m_pParent ? m_pParent->m_children.indexOf(const_cast<QvoObjectsNode*>(this)) : 0;
}

QIcon QvoObjectsNode::icon() const
{
    switch (m_type) {
    case ObjectNode:
        return QIcon(QStringLiteral(":/images/object.png"));
    case PropertyNode:
        return QIcon(QStringLiteral(":/images/property.png"));
    case FunctionNode:
        return QIcon(QStringLiteral(":/images/function.png"));
    }
    return QIcon();
}

QVariant QvoObjectsNode::data(int column, int role) const
{
    if (column != 0)
        return QVariant();
    // A property "Id" of type "UaNodeId" reads "Id [UaNodeId]"; without a type the name stands
    // alone.
    if (role == Qt::DisplayRole)
        return m_strDataType.isEmpty() ? m_strName : m_strName + QStringLiteral(" [") + m_strDataType + QLatin1Char(']');
    if (role == Qt::DecorationRole)
        return icon();
    return QVariant();
}

int QvoObjectsNode::getIndexByName(const QString& name) const
{
    for (int i = 0; i < m_children.size(); ++i) {
        // Compares the cleaned name, case-sensitively: "UaNodeId" is found, "UaNodeIdClass" is
        // not. The first of several equal names wins.
        if (m_children.at(i)->m_strName == name)
            return i;
    }
    return -1;
}
