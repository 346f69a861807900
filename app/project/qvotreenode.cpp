/*
 * Links a row of the tree to its data node in both directions. A check made on the row goes to the
 * node through setActiveState, and the node's changes come back through activeStateChanged, which
 * passes real changes on to the row's callback. The row registers with its node for its whole
 * life, so the node must outlive it.
 */
#include "qvotreenode.h"

#include "qvoabstractprofilenode.h"

#include <QGuiApplication>
#include <QPalette>

QvoTreeNode::QvoTreeNode(QvoAbstractProfileNode* node, QvoCallbackInterface* callback, Qt::ItemFlags itemFlags, int nodeFlags)
    : m_pNode(node)
    , m_itemFlags(itemFlags)
    , m_iNodeFlags(nodeFlags)
    , m_pCallback(callback)
{
    if (m_pNode)
        m_pNode->connectCallback(this);
}

QvoTreeNode::~QvoTreeNode()
{
    // Unregistered first, so the node keeps no pointer to a row that is gone. A deleted row does
    // not leave its parent's list: take it out with removeNode before deleting it alone.
    if (m_pNode)
        m_pNode->disconnectCallback(this);
    qDeleteAll(m_children);
}

void QvoTreeNode::activeStateChanged(bool active, QvoTreeNode*)
{
    // The new state is stored before the callback runs, so a callback that reads this row sees it.
    // A partially checked row counts as changed either way.
    const Qt::CheckState old = m_checkState;
    m_checkState = active ? Qt::Checked : Qt::Unchecked;
    // Rows without a callback (test cases) end the chain here.
    if (m_pCallback && m_checkState != old)
        m_pCallback->activeStateChanged(active, this);
}

QColor QvoTreeNode::backgroundColor() const
{
    return QGuiApplication::palette().color(QPalette::Base);
}

QIcon QvoTreeNode::icon() const
{
    return m_pNode ? m_pNode->icon() : QIcon();
}

QString QvoTreeNode::name() const
{
    return m_pNode ? m_pNode->name() : QString();
}

void QvoTreeNode::setName(const QString& name)
{
    if (m_pNode)
        m_pNode->setName(name);
}

Qt::CheckState QvoTreeNode::checkedState() const
{
    return m_checkState;
}

void QvoTreeNode::setCheckedState(Qt::CheckState state)
{
    // The data node is told first: while it tells its rows, this one still
    // shows the old state and so reacts like every other row of the node.
    if (state != m_checkState && m_pNode) {
        // Qt::PartiallyChecked matches neither branch: it is kept in the row and the node is not
        // told.
        if (state == Qt::Checked)
            m_pNode->setActiveState(true);
        else if (state == Qt::Unchecked)
            m_pNode->setActiveState(false);
    }
    m_checkState = state;
}

Qt::ItemFlags QvoTreeNode::itemFlags() const
{
    return m_itemFlags;
}

void QvoTreeNode::setItemFlags(Qt::ItemFlags flags)
{
    m_itemFlags = flags;
}

int QvoTreeNode::nodeFlags() const
{
    return m_iNodeFlags;
}

void QvoTreeNode::setNodeFlags(int flags)
{
    m_iNodeFlags = flags;
}

void QvoTreeNode::insertNode(QvoTreeNode* child, int index)
{
    // With three children, 0 to 3 are valid and 3 appends. After a refusal the caller still owns
    // the child.
    if (index < 0 || index > m_children.size())
        return;
    m_children.insert(index, child);
    child->m_pParent = this;
}

void QvoTreeNode::removeNode(QvoTreeNode* child)
{
    // The caller owns the child from here on.
    m_children.removeOne(child);
}

void QvoTreeNode::removeAllNodes()
{
    m_children.clear();
}

int QvoTreeNode::indexOfChild(const QvoTreeNode* child) const
{
    return m_children.indexOf(const_cast<QvoTreeNode*>(child));
}

int QvoTreeNode::countChildren(Qt::CheckState state) const
{
    int count = 0;
    for (const QvoTreeNode* child : m_children)
        count += child->checkedState() == state ? 1 : 0;
    return count;
}

int QvoTreeNode::checkedChildren() const
{
    return countChildren(Qt::Checked);
}

int QvoTreeNode::uncheckedChildren() const
{
    return countChildren(Qt::Unchecked);
}

QString QvoTreeNode::getPath() const
{
    // A row "b" under a top row "a" gives "a/b".
    return m_pParent ? m_pParent->getPath() + QLatin1Char('/') + name() : name();
}
