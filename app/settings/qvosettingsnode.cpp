/*
 * Keeps the settings tree: nodes own their children, point back to their parent and report to one
 * shared model. Adding or removing a child notifies that model by itself, whereas the setters only
 * store a value, so code that edits a node must call itemChanged on its own. Keys are not stored
 * but built from the names on the path, so a rename changes the key of the node and of its whole
 * subtree.
 */
#include "qvosettingsnode.h"

#include "qvosettingsmodel.h"

#include <QGuiApplication>
#include <QPalette>

QvoSettingsModel* QvoSettingsNode::m_pModel = nullptr;

QvoSettingsNode::QvoSettingsNode(QvoSettingsModel* model)
{
    m_pModel = model;
}

QvoSettingsNode::QvoSettingsNode() = default;

// Deletes the subtree recursively. The parent's list is not touched here, so removeChild takes a
// node out of it first.
QvoSettingsNode::~QvoSettingsNode()
{
    qDeleteAll(m_lstChildren);
}

QColor QvoSettingsNode::backgroundColor() const
{
    return QGuiApplication::palette().color(QPalette::Base);
}

QIcon QvoSettingsNode::icon() const
{
    return QIcon();
}

QString QvoSettingsNode::name() const
{
    return m_strName;
}

void QvoSettingsNode::setName(const QString& name)
{
    m_strName = name;
}

QString QvoSettingsNode::description() const
{
    return m_strDescription;
}

void QvoSettingsNode::setDescription(const QString& description)
{
    m_strDescription = description;
}

QvoSettingsNode::NodeType QvoSettingsNode::type() const
{
    return m_eType;
}

void QvoSettingsNode::setType(NodeType type)
{
    m_eType = type;
}

QvoSettingsNode::NodeValueType QvoSettingsNode::valueType() const
{
    return m_eValueType;
}

void QvoSettingsNode::setValueType(NodeValueType valueType)
{
    m_eValueType = valueType;
}

int QvoSettingsNode::columnCount() const
{
    return 6;
}

int QvoSettingsNode::childrenCount() const
{
    return m_lstChildren.size();
}

bool QvoSettingsNode::hasChildren() const
{
    return !m_lstChildren.isEmpty();
}

QvoSettingsNode* QvoSettingsNode::at(int position) const
{
    // value() gives null for a position outside the list, where at() would assert.
    return m_lstChildren.value(position, nullptr);
}

QList<QvoSettingsNode*> QvoSettingsNode::childrenOfType(NodeType type) const
{
    QList<QvoSettingsNode*> result;
    for (QvoSettingsNode* child : m_lstChildren)
    {
        if (child->type() == type)
            result << child;
    }
    return result;
}

bool QvoSettingsNode::hasChild(const QString& name) const
{
    for (const QvoSettingsNode* child : m_lstChildren)
    {
        if (child->name() == name)
            return true;
    }
    return false;
}

int QvoSettingsNode::row() const
{
    // A node without a parent counts as row 0.
    return m_pParent ? m_pParent->m_lstChildren.indexOf(const_cast<QvoSettingsNode*>(this)) : 0;
}

QString QvoSettingsNode::key() const
{
    // Grows from the leaf upwards: for c in b in a it goes "c", "b/c", "a/b/c". The topmost node's
    // name is included.
    QString key = name();
    for (const QvoSettingsNode* node = m_pParent; node; node = node->m_pParent)
        key.prepend(node->name() + QLatin1Char('/'));
    return key;
}

bool QvoSettingsNode::addChild(QvoSettingsNode* child, int position)
{
    if (!child || position < -1 || position > m_lstChildren.size())
        return false;
    if (position == -1)
        m_lstChildren.append(child);
    else
        m_lstChildren.insert(position, child);
    // Set before the model is told, so that key() and row() already give the child's final place.
    child->m_pParent = this;
    notifyModel();
    return true;
}

bool QvoSettingsNode::removeChild(int position)
{
    if (position < 0 || position >= m_lstChildren.size())
        return false;
    delete m_lstChildren.takeAt(position);
    notifyModel();
    return true;
}

bool QvoSettingsNode::removeChild(QvoSettingsNode* child)
{
    const int position = m_lstChildren.indexOf(child);
    // A node that is not a child yields -1, and nothing is deleted.
    return position >= 0 && removeChild(position);
}

void QvoSettingsNode::notifyModel()
{
    if (m_pModel)
        m_pModel->itemChanged(this);
}
