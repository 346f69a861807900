/*
 * Keeps shared state in dynamic properties of the application object: the list of running waits,
 * the order to give them up with its reason, and the addresses of the termination signal counters.
 * A QvoReaderWait adds its entry when built, updates it through setLeft and removes it when
 * destroyed. A QvoSignalWatch copies the addresses once when built; its owner then calls ended()
 * repeatedly, moved() when data passes and sleepTime() before each sleep. Those last two act on
 * the state ended() last saw.
 */
#include "qvoreaderwait.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <ctime>

namespace
{
const char* const s_waits = "qvoReaderWaits";
const char* const s_givenUp = "qvoReaderWaitsGivenUp";
const char* const s_givenUpFor = "qvoReaderWaitsGivenUpFor";
const char* const s_termination = "qvoTerminationSignals";

// Null on any other thread or before the application object exists. Every property access below
// starts here, so elsewhere reads come back empty and stores do nothing.
QCoreApplication* application()
{
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() ? application : nullptr;
}

// Each wait: its id, name and bytes left.
QVariantList waitList()
{
    QCoreApplication* owner = application();
    return owner ? owner->property(s_waits).toList() : QVariantList();
}

void setWaitList(const QVariantList& list)
{
    if (QCoreApplication* owner = application())
        owner->setProperty(s_waits, list);
}

int indexOf(const QVariantList& list, qulonglong id)
{
    for (int index = 0; index < list.size(); ++index) {
        if (list.at(index).toList().value(0).toULongLong() == id)
            return index;
    }
    return -1;
}
} // namespace

QList<QvoReaderWaitInfo> qvoReaderWaits()
{
    QList<QvoReaderWaitInfo> waits;
    for (const QVariant& wait : waitList()) {
        const QVariantList fields = wait.toList();
        waits.append({fields.value(1).toString(), fields.value(2).toLongLong()});
    }
    return waits;
}

void qvoGiveUpReaderWaits(bool giveUp, const QString& givenUpFor)
{
    if (QCoreApplication* owner = application()) {
        owner->setProperty(s_givenUp, giveUp);
        // Taking the order back clears the reason too, so the text falls back to the plain one.
        owner->setProperty(s_givenUpFor, giveUp ? givenUpFor : QString());
    }
}

QString qvoReaderWaitsGivenUpText()
{
    const QCoreApplication* owner = application();
    const QString givenUpFor = owner ? owner->property(s_givenUpFor).toString() : QString();
    return givenUpFor.isEmpty() ? QCoreApplication::translate("QvoSaveFile", "given up") : givenUpFor;
}

bool qvoReaderWaitsGivenUp()
{
    const QCoreApplication* owner = application();
    return owner && owner->property(s_givenUp).toBool();
}

// The object's address serves as id: unique among live waits, and steady because the class cannot
// be copied.
QvoReaderWait::QvoReaderWait(const QString& name, qint64 left)
    : m_id(qulonglong(quintptr(this)))
{
    if (!application())
        return;
    QVariantList list = waitList();
    list.append(QVariant(QVariantList{m_id, name, left}));
    setWaitList(list);
}

QvoReaderWait::~QvoReaderWait()
{
    QVariantList list = waitList();
    const int index = indexOf(list, m_id);
    // A wait built off the application's thread was never listed.
    if (index < 0)
        return;
    list.removeAt(index);
    setWaitList(list);
}

void QvoReaderWait::setLeft(qint64 left)
{
    QVariantList list = waitList();
    const int index = indexOf(list, m_id);
    if (index < 0)
        return;
    // toList() returns copies, so the changed fields must go back into the list and the list into
    // the property.
    QVariantList fields = list.at(index).toList();
    fields[2] = left;
    list[index] = fields;
    setWaitList(list);
}

namespace
{
// The same for the program's other threads, which may not read the
// application object's properties.
std::atomic<const std::atomic<int>*> s_received{nullptr};
std::atomic<const std::atomic<qint64>*> s_receivedAt{nullptr};
std::atomic<int> s_wakeDescriptor{-1};

// A wait looks at the count this often: another waiter, or the event
// loop, may have taken the wake descriptor's byte.
constexpr int s_lookEvery = 100;

qint64 monotonicMilliseconds()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

void qvoSetTerminationSignals(const std::atomic<int>* received, const std::atomic<qint64>* receivedAt,
                              int wakeDescriptor)
{
    QCoreApplication* owner = application();
    if (!owner)
        return;
    // Only the addresses are stored, so both atomics must outlive any watch that copied them.
    owner->setProperty(s_termination,
                       received ? QVariantList{qulonglong(quintptr(received)), qulonglong(quintptr(receivedAt)),
                                               wakeDescriptor}
                                : QVariantList());
    // The count's address is stored last: a thread that sees it newly set also sees its descriptor
    // and time.
    s_wakeDescriptor = received ? wakeDescriptor : -1;
    s_receivedAt = received ? receivedAt : nullptr;
    s_received = received;
}

QvoSignalWatch::QvoSignalWatch()
{
    const QCoreApplication* owner = application();
    if (!owner) {
        m_pReceived = s_received.load();
        m_pReceivedAt = s_receivedAt.load();
        m_iDescriptor = m_pReceived ? s_wakeDescriptor.load() : -1;
        return;
    }
    const QVariantList fields = owner->property(s_termination).toList();
    // Without signals set the list is empty, and the defaults leave the watch inactive.
    if (fields.size() != 3)
        return;
    m_pReceived = reinterpret_cast<const std::atomic<int>*>(quintptr(fields.at(0).toULongLong()));
    m_pReceivedAt = reinterpret_cast<const std::atomic<qint64>*>(quintptr(fields.at(1).toULongLong()));
    m_iDescriptor = fields.at(2).toInt();
}

int QvoSignalWatch::sleepTime(int wanted) const
{
    if (!m_pReceived)
        return wanted;
    // Before a signal, -1 or 5000 gives 100, and 30 stays 30.
    if (!m_bSignalled)
        return wanted < 0 ? s_lookEvery : qMin(wanted, s_lookEvery);
    // The nearer deadline rules: 2000 ms of stall and 700 ms to the end give 700.
    const qint64 remaining = qMin(m_stall.remainingTime(), m_end.remainingTime());
    const int left = int(qBound<qint64>(0, remaining, QvoSignalledStallWait));
    return wanted < 0 ? left : qMin(wanted, left);
}

// Renews only the stall deadline, so steady progress cannot push back m_end.
void QvoSignalWatch::moved()
{
    if (m_bSignalled)
        m_stall.setRemainingTime(QvoSignalledStallWait);
}

bool QvoSignalWatch::ended()
{
    // A signal whose close was cancelled is over: the wait goes on as before.
    const bool signalled = m_pReceived && m_pReceived->load() > 0;
    // Deadlines are set only when a signal is first seen; later calls leave them running.
    if (signalled && !m_bSignalled) {
        m_stall.setRemainingTime(QvoSignalledStallWait);
        // Counted from the signal, not from this wait: the waits after it
        // share the time.
        const qint64 at = m_pReceivedAt ? m_pReceivedAt->load() : 0;
        const qint64 since = at > 0 ? qMax<qint64>(0, monotonicMilliseconds() - at) : 0;
        // A signal 3000 ms old leaves 1000 ms. The floor of 0 matters because QDeadlineTimer takes
        // -1 as never expiring.
        m_end.setRemainingTime(qMax<qint64>(0, QvoSignalledWait - since));
    }
    m_bSignalled = signalled;
    return signalled && (m_stall.hasExpired() || m_end.hasExpired());
}

QString QvoSignalWatch::text()
{
    return QCoreApplication::translate("QvoSaveFile", "given up after a termination signal");
}
