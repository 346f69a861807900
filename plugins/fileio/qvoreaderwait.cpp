#include "qvoreaderwait.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

namespace
{
const char* const s_waits = "qvoReaderWaits";
const char* const s_givenUp = "qvoReaderWaitsGivenUp";
const char* const s_givenUpFor = "qvoReaderWaitsGivenUpFor";
const char* const s_termination = "qvoTerminationSignals";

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
    QVariantList fields = list.at(index).toList();
    fields[2] = left;
    list[index] = fields;
    setWaitList(list);
}

void qvoSetTerminationSignals(const std::atomic<int>* received, int wakeDescriptor)
{
    if (QCoreApplication* owner = application())
        owner->setProperty(s_termination,
                           received ? QVariantList{qulonglong(quintptr(received)), wakeDescriptor} : QVariantList());
}

QvoSignalWatch::QvoSignalWatch()
{
    const QCoreApplication* owner = application();
    const QVariantList fields = owner ? owner->property(s_termination).toList() : QVariantList();
    if (fields.size() != 2)
        return;
    m_pReceived = reinterpret_cast<const std::atomic<int>*>(quintptr(fields.at(0).toULongLong()));
    m_iDescriptor = fields.at(1).toInt();
}

int QvoSignalWatch::sleepTime(int wanted) const
{
    if (!m_bSignalled)
        return wanted;
    const int left = int(qBound<qint64>(0, m_stall.remainingTime(), QvoSignalledStallWait));
    return wanted < 0 ? left : qMin(wanted, left);
}

void QvoSignalWatch::moved()
{
    if (m_bSignalled)
        m_stall.setRemainingTime(QvoSignalledStallWait);
}

bool QvoSignalWatch::ended()
{
    // A signal whose close was cancelled is over: the wait goes on as before.
    const bool signalled = m_pReceived && m_pReceived->load() > 0;
    if (signalled && !m_bSignalled)
        m_stall.setRemainingTime(QvoSignalledStallWait);
    m_bSignalled = signalled;
    return signalled && m_stall.hasExpired();
}

QString QvoSignalWatch::text()
{
    return QCoreApplication::translate("QvoSaveFile", "given up after a termination signal");
}
