#ifndef UAHOOKTURNS_H
#define UAHOOKTURNS_H

#include <QMutex>
#include <QQueue>

#include <functional>

class QObject;

// The proxy's hook calls, handed to the GUI thread by the threads that
// complete forwarded calls, which go on reading at once. They run there one
// at a time, in the order they came, each turn an event of its own: every
// nested loop of the GUI thread (a script's or a hook's wait(), a box) can
// return between two turns. A hook may turn the event loop (wait(), a long
// computation): a call that comes meanwhile waits its turn here instead of
// running inside the hook. Nothing is locked while a call runs.
class UaHookTurns
{
public:
    // Calls are run from the event loop of the context's thread.
    explicit UaHookTurns(QObject* context);
    UaHookTurns(const UaHookTurns&) = delete;
    UaHookTurns& operator=(const UaHookTurns&) = delete;

    // Any thread: call runs on the context's thread in its turn. A turn
    // released instead (see releaseWaiting and close) gets onRelease, on
    // the thread that released it, or at once on this one once the turns
    // are closed and none waits. Each turn gets exactly one of the two, in
    // the order the turns came.
    void hand(const std::function<void()>& call, const std::function<void()>& onRelease);
    // The context's thread: while held no turn starts, the waiting ones
    // keep their places; they go on once every hold has ended.
    void hold();
    void endHold();
    // The context's thread: the calls that wait for their turn are released
    // without running, now, or, from inside a turn, once it has returned
    // (with those that came meanwhile), so that its answer goes first.
    void releaseWaiting();
    // The context's thread: no call starts from now on; those waiting are
    // released as above, and those handed later as they come. A call
    // running now goes on.
    void close();
    // Calls run again after a close.
    void open();
    bool isClosed() const;
    // The calls waiting for their turn now; any thread.
    int waiting() const;

private:
    struct Turn
    {
        std::function<void()> call;
        std::function<void()> onRelease;
    };
    // Under m_mutex: one event at a time asks for the next turn, so that a
    // loop that turns the events sees at most one turn in each pass.
    void askForTurn();
    // The context's thread: runs the next call, unless one further up the
    // stack is running or the turns are held; a turn that ends asks for
    // the next.
    void serve();
    // The context's thread, m_bBusy set: releases what waits when asked to
    // (or closed), then lets the next turn come.
    void endBusy();

    QObject* m_pContext;
    mutable QMutex m_mutex;
    QQueue<Turn> m_waiting;
    bool m_bClosed = false;
    bool m_bAsked = false;
    // A turn runs, or the waiting ones are being released.
    bool m_bBusy = false;
    bool m_bReleasing = false;
    int m_iHolds = 0;
};

#endif // UAHOOKTURNS_H
