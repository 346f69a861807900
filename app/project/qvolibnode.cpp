/*
 * Keeps a tree in which each node lists its children in order and each child points back to its
 * parent. addChild and clearChildList keep the two in step; row() and the path functions climb the
 * back pointer.
 */
#include "qvolibnode.h"

QvoLibNode::QvoLibNode(const QString& name, const QString& description, int type, int flags)
    : m_strName(name)
    , m_strDescription(description)
    , m_type(type)
    , m_flags(flags)
{
}

QvoLibNode::~QvoLibNode()
{
    qDeleteAll(m_children);
}

QvoLibNode* QvoLibNode::child(int position) const
{
    return position >= 0 && position < m_children.size() ? m_children.at(position) : nullptr;
}

int QvoLibNode::row() const
{
    // The cast only lets indexOf compare against a list of non-const pointers; the node is not
    // changed.
    return m_pParent ? m_pParent->m_children.indexOf(const_cast<QvoLibNode*>(this)) : 0;
}

QVariant QvoLibNode::data(int column) const
{
    switch (column) {
    case 0:
        return m_strName;
    case 1:
        return m_strDescription;
    case 2:
        return m_type;
    case 3:
        return m_flags;
    default:
        return QVariant();
    }
}

QIcon QvoLibNode::icon(int column) const
{
    if (column != 0)
        return QIcon();
    if (m_type == Folder)
        return QIcon(QStringLiteral(":/images/folder.png"));
    if (m_type == Script)
        return QIcon(QStringLiteral(":/images/script.png"));
    return QIcon();
}

QString QvoLibNode::getRecursivePath() const
{
    return m_pParent ? m_pParent->getRecursivePath() + QLatin1Char('/') + m_strName : m_strName;
}

QString QvoLibNode::getPath() const
{
    // A script "t.js" in folder "/A" gives "/A"; a script without a parent gives an empty string.
    if (m_type != Script)
        return getRecursivePath();
    return m_pParent ? m_pParent->getRecursivePath() : QString();
}

bool QvoLibNode::addChild(QvoLibNode* node, int position)
{
    if (position == -1)
        position = m_children.size();
    // The size itself is a valid position, as inserting there appends: with 3 children, 0 to 3 are
    // accepted and 4 is refused.
    if (!node || position < 0 || position > m_children.size())
        return false;
    m_children.insert(position, node);
    node->m_pParent = this;
    return true;
}

bool QvoLibNode::removeChild(int position)
{
    if (position < 0 || position >= m_children.size())
        return false;
    delete m_children.takeAt(position);
    return true;
}

void QvoLibNode::clearChildList(bool deleteChildren)
{
    if (deleteChildren)
        qDeleteAll(m_children);
    else {
        // The survivors must not keep pointing to a node that may go before they do.
        for (QvoLibNode* child : m_children)
            child->m_pParent = nullptr;
    }
    m_children.clear();
}
