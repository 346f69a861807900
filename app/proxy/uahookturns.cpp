/*
 * Queues calls under one mutex and runs each from its own posted event on the context's thread.
 * The busy flag passes from serve() or releaseWaiting() to endBusy(), which alone clears it and
 * asks for the next turn.
 */
#include "uahookturns.h"

#include <QMetaObject>
#include <QObject>

UaHookTurns::UaHookTurns(QObject* context)
    : m_pContext(context)
{
}

void UaHookTurns::hand(const std::function<void()>& call, const std::function<void()>& onRelease)
{
    {
        QMutexLocker lock(&m_mutex);
        // Closed but busy still queues: releasing at once here would overtake turns that endBusy()
        // has yet to release.
        if (!m_bClosed || m_bBusy) {
            m_waiting.enqueue(Turn{call, onRelease});
            askForTurn();
            return;
        }
    }
    if (onRelease)
        onRelease();
}

void UaHookTurns::askForTurn()
{
    if (m_bAsked || m_bBusy || m_bClosed || m_iHolds > 0 || m_waiting.isEmpty())
        return;
    m_bAsked = true;
    QMetaObject::invokeMethod(m_pContext, [this] { serve(); }, Qt::QueuedConnection);
}

void UaHookTurns::serve()
{
    Turn turn;
    {
        QMutexLocker lock(&m_mutex);
        m_bAsked = false;
        // Checked again, since a hold, close or release may have come after the event was posted.
        if (m_bBusy || m_bClosed || m_iHolds > 0 || m_waiting.isEmpty())
            return;
        turn = m_waiting.dequeue();
        m_bBusy = true;
    }
    turn.call();
    endBusy();
}

void UaHookTurns::endBusy()
{
    for (;;) {
        QQueue<Turn> released;
        {
            QMutexLocker lock(&m_mutex);
            // With A running and B and C waiting, releaseWaiting() from inside A takes effect
            // here: the first pass releases both, the second finds the queue empty and clears the
            // flags under the same lock.
            if ((!m_bReleasing && !m_bClosed) || m_waiting.isEmpty()) {
                m_bReleasing = false;
                m_bBusy = false;
                askForTurn();
                return;
            }
            released.swap(m_waiting);
        }
        for (const Turn& turn : qAsConst(released))
            if (turn.onRelease)
                turn.onRelease();
    }
}

void UaHookTurns::hold()
{
    QMutexLocker lock(&m_mutex);
    ++m_iHolds;
}

void UaHookTurns::endHold()
{
    QMutexLocker lock(&m_mutex);
    if (m_iHolds > 0)
        --m_iHolds;
    askForTurn();
}

void UaHookTurns::releaseWaiting()
{
    {
        QMutexLocker lock(&m_mutex);
        m_bReleasing = true;
        if (m_bBusy)
            return;
        // Keeps serve() from starting a turn while onRelease callbacks run unlocked.
        m_bBusy = true;
    }
    endBusy();
}

void UaHookTurns::close()
{
    {
        QMutexLocker lock(&m_mutex);
        m_bClosed = true;
    }
    releaseWaiting();
}

void UaHookTurns::open()
{
    QMutexLocker lock(&m_mutex);
    m_bClosed = false;
    askForTurn();
}

bool UaHookTurns::isClosed() const
{
    QMutexLocker lock(&m_mutex);
    return m_bClosed;
}

int UaHookTurns::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting.size();
}
