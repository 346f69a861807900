/*
 * Reads one server value over a shared session from a thread of its own, again and again until
 * told to stop. The loop in run alternates sleepInterval and readServerState. Its stop flag is set
 * from outside through stopRun, and by the loop itself after a failed read. The session lock is
 * held for the read only, so sleeping never blocks other users of the session.
 */
#include "qvolifepingthread.h"

#include <QMutexLocker>

#include "qvobrowsercall.h"

namespace
{
const OpcUa_UInt32 s_serverStatusState = 2259;
const int s_step = 100;
} // namespace

QvoLifePingThread::QvoLifePingThread(UaSessionClass* session, QMutex* sessionLock, QObject* parent)
    : QThread(parent)
    , m_pSession(session)
    , m_pSessionLock(sessionLock)
{
}

QvoLifePingThread::~QvoLifePingThread()
{
    // A QThread must not be destroyed while it runs, so this blocks until run has returned, at
    // worst after a sleep step or a pending read.
    stopRun();
    wait();
}

void QvoLifePingThread::startRun()
{
    start(QThread::InheritPriority);
    m_bStop.storeRelease(0);
}

void QvoLifePingThread::run()
{
    if (isStopped())
        return;
    while (!isStopped())
    {
        if (!sleepInterval() || isStopped())
            return;
        if (!readServerState())
            stopRun();
    }
}

bool QvoLifePingThread::sleepInterval()
{
    // The default interval of 500 gives five steps of 100 ms, which bounds how long a stop request
    // goes unnoticed.
    const int steps = m_iInterval / s_step;
    if (steps <= 0)
    {
        msleep(static_cast<unsigned long>(qMax(m_iInterval, 0)));
        return true;
    }
    for (int step = 0; step < steps; ++step)
    {
        if (step > 0 && isStopped())
            return false;
        msleep(s_step);
    }
    return true;
}

bool QvoLifePingThread::readServerState()
{
    if (!m_pSession)
        return false;
    OpcUa_ReadValueId nodeToRead = QvoBrowserCall::standardValue(s_serverStatusState);

    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    OpcUa_StatusCode status;
    {
        QMutexLocker locker(m_pSessionLock);
        status = QvoBrowserCall::read(*m_pSession, &nodeToRead, 1, OpcUa_TimestampsToReturn_Server, response);
    }
    // Only a Bad service result ends the loop; Uncertain does not.
    const bool alive = QvoBrowserCall::isGood(status) && !OpcUa_IsBad(response.ResponseHeader.ServiceResult);
    // Frees what the stack allocated in the response, so the verdict has to be taken from the
    // header before this.
    OpcUa_ReadResponse_Clear(&response);
    return alive;
}
