#ifndef QVOLIFEPINGTHREAD_H
#define QVOLIFEPINGTHREAD_H

#include <QAtomicInt>
#include <QThread>

class QMutex;
class UaSessionClass;

// Keeps the browser's session from timing out: reads the server state every
// interval and ends silently at the first failed read. Nothing starts it
// again; the browser keeps its tree and its session.
class QvoLifePingThread : public QThread
{
public:
    // The lock guards header building and the call on the shared session.
    QvoLifePingThread(UaSessionClass* session, QMutex* sessionLock, QObject* parent);
    ~QvoLifePingThread() override;

    void startRun();
    void stopRun() { m_bStop.storeRelease(1); }
    bool isStopped() const { return m_bStop.loadAcquire() != 0; }
    void setInterval(int milliseconds) { m_iInterval = milliseconds; }
    int interval() const { return m_iInterval; }

protected:
    void run() override;

private:
    // Sleeps one interval in 100 ms steps; false when stopped meanwhile.
    bool sleepInterval();
    bool readServerState();

    UaSessionClass* m_pSession;
    QMutex* m_pSessionLock;
    QAtomicInt m_bStop{0};
    int m_iInterval = 500;
};

#endif // QVOLIFEPINGTHREAD_H
