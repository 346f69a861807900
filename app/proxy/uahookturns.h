#ifndef UAHOOKTURNS_H
#define UAHOOKTURNS_H

#include <QMutex>
#include <QQueue>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QObject;

// The proxy's hook calls, handed to the GUI thread by the threads that
// complete forwarded calls and run there one at a time, in the order they
// came. A hook may turn the event loop (wait(), a long computation): a call
// that comes meanwhile waits its turn here instead of running inside the
// hook, and the thread that handed it waits without holding anything the
// GUI thread needs. Nothing is locked while a call runs.
class UaHookTurns
{
public:
    // Calls are run from the event loop of the context's thread.
    explicit UaHookTurns(QObject* context);
    UaHookTurns(const UaHookTurns&) = delete;
    UaHookTurns& operator=(const UaHookTurns&) = delete;

    // Any thread but the context's: runs the call there in its turn and
    // waits until it has returned; true then. False when it was released
    // without running (see releaseWaiting and close), after onRelease ran
    // on the releasing thread, or when the turns were closed before.
    bool run(const std::function<void()>& call, const std::function<void()>& onRelease);
    // The context's thread: the calls that wait for their turn are released
    // without running; how many.
    int releaseWaiting();
    // The context's thread: no call runs from now on; those waiting are
    // released. A call running now is waited for by its own thread.
    void close();
    // Calls run again after a close.
    void open();
    // The calls waiting for their turn now; any thread.
    int waiting() const;

private:
    struct Turn;
    // The context's thread: runs the waiting calls one after the other,
    // unless a call further up the stack is running one already; that one
    // goes on with the next once its call has returned.
    void serve();

    QObject* m_pContext;
    mutable QMutex m_mutex;
    QWaitCondition m_turnEnded;
    QQueue<std::shared_ptr<Turn>> m_waiting;
    bool m_bClosed = false;
    // The context's thread only.
    bool m_bServing = false;
};

#endif // UAHOOKTURNS_H
