#include "uahookturns.h"

#include <QMetaObject>
#include <QObject>

struct UaHookTurns::Turn
{
    std::function<void()> call;
    std::function<void()> onRelease;
    enum State
    {
        Waiting,
        Running,
        Ran,
        Released
    } state = Waiting;
};

UaHookTurns::UaHookTurns(QObject* context)
    : m_pContext(context)
{
}

bool UaHookTurns::run(const std::function<void()>& call, const std::function<void()>& onRelease)
{
    auto turn = std::make_shared<Turn>();
    turn->call = call;
    turn->onRelease = onRelease;
    {
        QMutexLocker lock(&m_mutex);
        if (m_bClosed)
            return false;
        m_waiting.enqueue(turn);
    }
    QMetaObject::invokeMethod(m_pContext, [this] { serve(); }, Qt::QueuedConnection);
    QMutexLocker lock(&m_mutex);
    while (turn->state != Turn::Ran && turn->state != Turn::Released)
        m_turnEnded.wait(&m_mutex);
    return turn->state == Turn::Ran;
}

void UaHookTurns::serve()
{
    if (m_bServing)
        return;
    m_bServing = true;
    for (;;) {
        std::shared_ptr<Turn> turn;
        {
            QMutexLocker lock(&m_mutex);
            if (m_waiting.isEmpty())
                break;
            turn = m_waiting.dequeue();
            turn->state = Turn::Running;
        }
        turn->call();
        QMutexLocker lock(&m_mutex);
        turn->state = Turn::Ran;
        m_turnEnded.wakeAll();
    }
    m_bServing = false;
}

int UaHookTurns::releaseWaiting()
{
    QQueue<std::shared_ptr<Turn>> released;
    {
        QMutexLocker lock(&m_mutex);
        released.swap(m_waiting);
    }
    // Told before their threads go on.
    for (const std::shared_ptr<Turn>& turn : qAsConst(released))
        if (turn->onRelease)
            turn->onRelease();
    QMutexLocker lock(&m_mutex);
    for (const std::shared_ptr<Turn>& turn : qAsConst(released))
        turn->state = Turn::Released;
    m_turnEnded.wakeAll();
    return released.size();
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
}

int UaHookTurns::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting.size();
}
