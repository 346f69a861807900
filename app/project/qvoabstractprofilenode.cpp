#include "qvoabstractprofilenode.h"

#include "qvocallbackinterface.h"

QvoAbstractProfileNode::QvoAbstractProfileNode(const QString& name)
    : m_strName(name)
{
}

// Rows must be gone before their data node; nobody is told here.
QvoAbstractProfileNode::~QvoAbstractProfileNode() = default;

void QvoAbstractProfileNode::setActiveState(bool active)
{
    if (active == m_bActive)
        return;
    // Stored before anyone is told, so a listener that sets the same state
    // again ends the chain instead of starting a second round.
    m_bActive = active;
    // Listeners may connect, disconnect or change other nodes while they are
    // told; the walk goes over the list as it was now.
    const QList<QvoCallbackInterface*> callbacks = m_callbacks;
    for (QvoCallbackInterface* callback : callbacks)
        callback->activeStateChanged(active, nullptr);
}

QIcon QvoAbstractProfileNode::cachedIcon(const QString& path) const
{
    if (!m_bIconLoaded) {
        m_icon = QIcon(path);
        m_bIconLoaded = true;
    }
    return m_icon;
}

void QvoAbstractProfileNode::connectCallback(QvoCallbackInterface* callback)
{
    m_callbacks.append(callback);
}

void QvoAbstractProfileNode::disconnectCallback(QvoCallbackInterface* callback)
{
    m_callbacks.removeOne(callback);
}
