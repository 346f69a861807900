#ifndef QVOREADERWAIT_H
#define QVOREADERWAIT_H

// Writes on the window's thread that wait for the program reading them with
// the event loop turning: whatever the window does meanwhile must not delete
// what they use, and a close may give them up. Kept on the application
// object, the one object the program and its storage engines share; used on
// the application's thread only, a no-op on any other.

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <atomic>

struct QvoReaderWaitInfo
{
    QString name;
    // Bytes not written yet.
    qint64 left;
};

// The waits now running, oldest first.
QList<QvoReaderWaitInfo> qvoReaderWaits();

// The user's word: the waits now running, and those that start until it is
// taken back (false), end as failed writes. What they were given up for is
// the reason those writes give ("given up while the window closed").
void qvoGiveUpReaderWaits(bool giveUp = true, const QString& givenUpFor = QString());
bool qvoReaderWaitsGivenUp();
// That reason; a plain "given up" when the word named none.
QString qvoReaderWaitsGivenUpText();

// One wait, listed while it lives.
class QvoReaderWait
{
public:
    QvoReaderWait(const QString& name, qint64 left);
    ~QvoReaderWait();
    QvoReaderWait(const QvoReaderWait&) = delete;
    QvoReaderWait& operator=(const QvoReaderWait&) = delete;

    void setLeft(qint64 left);
    bool givenUp() const { return qvoReaderWaitsGivenUp(); }

private:
    const qulonglong m_id;
};

// The program's termination signals: the count of those that came and are
// not over, when the first of them came (CLOCK_MONOTONIC, in milliseconds),
// and the descriptor it makes readable. Set by the program while it takes
// the signals, null and -1 after.
void qvoSetTerminationSignals(const std::atomic<int>* received, const std::atomic<qint64>* receivedAt,
                              int wakeDescriptor);

// How long, in milliseconds, a wait for the program at the other end of a
// pipe goes on after a termination signal while that program moves nothing:
// one that still reads or writes is not cut off, one that stalls does not
// keep the program from ending.
constexpr int QvoSignalledStallWait = 2000;
// How long after a termination signal any such wait ends, however the other
// end moves: a reader that trickles does not keep the program either, and
// what it took by then is written. The waits after the signal share it, so
// that the program ends within seconds of it.
constexpr int QvoSignalledWait = 4000;

// What a wait that no event loop ends watches for a termination signal,
// which only wakes the event loop: once one came, the wait ends as a wait
// given up when the other end moved nothing for QvoSignalledStallWait, or
// QvoSignalledWait after the signal. Made on any thread: one made on
// another thread than the window's watches the signals of the program's
// own compiled code (not a storage engine's).
class QvoSignalWatch
{
public:
    QvoSignalWatch();
    // To be polled for reading beside the wait's own descriptor until a
    // signal came; -1 after, or when nothing is watched.
    int descriptor() const { return m_bSignalled ? -1 : m_iDescriptor; }
    // The longest the wait may sleep before it looks again, in
    // milliseconds, given its own (negative: for ever).
    int sleepTime(int wanted) const;
    // The other end moved something.
    void moved();
    // Whether the wait ends now.
    bool ended();
    // Why it ended: "given up after a termination signal".
    static QString text();

private:
    const std::atomic<int>* m_pReceived = nullptr;
    const std::atomic<qint64>* m_pReceivedAt = nullptr;
    int m_iDescriptor = -1;
    bool m_bSignalled = false;
    QDeadlineTimer m_stall;
    QDeadlineTimer m_end;
};

#endif // QVOREADERWAIT_H
