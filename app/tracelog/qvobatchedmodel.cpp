/*
 * Rows pass through two lists guarded by one mutex: appendPending queues them on any thread, and
 * moveBatch, run on the model's thread, shifts them into the shown list that views read. A move
 * first tells batchArriving of new rows, then drops the oldest beyond the row and byte limits, and
 * announces the rest as one insertion. While m_bAnnouncing is set, a nested move or hand-on from a
 * slot reacting to those announcements returns at once; it would otherwise lock the mutex twice.
 */
#include "qvobatchedmodel.h"

#include <QMutexLocker>

#include <algorithm>

QvoBatchedEntry::~QvoBatchedEntry() = default;

QvoBatchedModel::QvoBatchedModel(int maxEntries, IdleTrim idleTrim, QObject* parent, qint64 maxBytes)
    : QAbstractTableModel(parent)
    , m_maxEntries(std::max(1, maxEntries))
    , m_idleTrim(idleTrim)
    , m_maxBytes(maxBytes)
{
    connect(&m_timer, &QTimer::timeout, this, &QvoBatchedModel::internalAddLog);
    m_timer.start(250);
}

QvoBatchedModel::~QvoBatchedModel()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_shown);
    qDeleteAll(m_pending);
    m_shown.clear();
    m_pending.clear();
}

void QvoBatchedModel::setMaxEntries(int maxEntries)
{
    m_maxEntries.store(std::max(1, maxEntries));
}

void QvoBatchedModel::clear()
{
    QMutexLocker lock(&m_mutex);
    beginResetModel();
    qDeleteAll(m_shown);
    m_shown.clear();
    // Only the shown total is zeroed: the pending rows keep their bytes and told index for the
    // next move.
    m_shownBytes = 0;
    endResetModel();
}

int QvoBatchedModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown.size();
}

void QvoBatchedModel::appendPending(QvoBatchedEntry* entry)
{
    const qint64 bytes = entry->bytes();
    QMutexLocker lock(&m_mutex);
    entryAppended(entry);
    m_pending.append(entry);
    m_pendingBytes += bytes;
    // A separate load and store cannot lose an addition here, since writers hold the mutex.
    m_untoldBytes.store(m_untoldBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}

void QvoBatchedModel::entryAppended(const QvoBatchedEntry*)
{
}

void QvoBatchedModel::whileNoRowComes(const std::function<void()>& change)
{
    QMutexLocker lock(&m_mutex);
    change();
}

void QvoBatchedModel::handOnPending(qint64 tellPast, qint64 movePast)
{
    // A short row alone is not worth the lock: it waits for the rows after
    // it, or for the timer.
    if (m_bAnnouncing || m_untoldBytes.load(std::memory_order_relaxed) < std::min(tellPast, movePast))
        return;
    qint64 pendingBytes = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_bAnnouncing = true;
        tellPending();
        m_bAnnouncing = false;
        pendingBytes = m_pendingBytes;
    }
    // The lock is released by now because internalAddLog takes the same non-recursive mutex.
    if (pendingBytes >= movePast)
        internalAddLog();
}

void QvoBatchedModel::tellPending()
{
    if (m_iToldPending >= m_pending.size())
        return;
    // With 3 rows told and 5 pending, first is 3 and the subclass looks at the last two.
    batchArriving(m_pending, m_iToldPending);
    m_iToldPending = m_pending.size();
    m_untoldBytes.store(0, std::memory_order_relaxed);
}

QvoBatchedEntry* QvoBatchedModel::shownEntry(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= m_shown.size())
        return nullptr;
    return m_shown.at(index.row());
}

void QvoBatchedModel::batchArriving(const QList<QvoBatchedEntry*>&, int)
{
}

void QvoBatchedModel::removeShown(int count)
{
    if (count <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, count - 1);
    for (int i = 0; i < count; ++i) {
        QvoBatchedEntry* entry = m_shown.takeFirst();
        m_shownBytes -= entry->bytes();
        delete entry;
    }
    endRemoveRows();
}

int QvoBatchedModel::excessInBytes() const
{
    if (m_maxBytes <= 0)
        return 0;
    qint64 bytes = m_shownBytes + m_pendingBytes;
    const int rows = m_shown.size() + m_pending.size();
    int excess = 0;
    // With a maximum of 100 bytes, shown rows of 60 and 30 and a pending one of 40, the 130 bytes
    // shrink to 70 after one row, so 1 is returned.
    for (; bytes > m_maxBytes && excess < rows - 1; ++excess)
        bytes -= (excess < m_shown.size() ? m_shown.at(excess) : m_pending.at(excess - m_shown.size()))->bytes();
    return excess;
}

void QvoBatchedModel::internalAddLog()
{
    if (m_bAnnouncing)
        return;
    QMutexLocker lock(&m_mutex);
    m_bAnnouncing = true;
    moveBatch();
    m_bAnnouncing = false;
}

void QvoBatchedModel::moveBatch()
{
    const int maximum = m_maxEntries.load();
    const int pending = m_pending.size();
    const int shown = m_shown.size();
    if (pending == 0) {
        if (m_idleTrim == TrimWhenIdle && shown > maximum) {
            removeShown(shown - maximum);
            emit sigDropped(shown - maximum);
        }
        return;
    }

    tellPending();
    // With a maximum of 100 and 90 rows shown, 30 pending give an excess of 20, taken from the
    // shown rows; 250 pending give 240, so 150 pending rows and all 90 shown go. Neither limit
    // takes the newest row, so at least one pending row is left and the insertion range below
    // stays valid.
    const int excess = std::max(pending + shown - maximum, excessInBytes());
    if (excess > shown) {
        for (int i = 0; i < excess - shown; ++i)
            delete m_pending.takeFirst();
        removeShown(shown);
    } else {
        removeShown(excess);
    }

    const int first = m_shown.size();
    beginInsertRows(QModelIndex(), first, first + m_pending.size() - 1);
    // Counted row by row, as m_pendingBytes still includes any pending rows deleted above.
    for (const QvoBatchedEntry* entry : qAsConst(m_pending))
        m_shownBytes += entry->bytes();
    m_shown.append(m_pending);
    m_pending.clear();
    m_iToldPending = 0;
    m_pendingBytes = 0;
    m_untoldBytes.store(0, std::memory_order_relaxed);
    endInsertRows();
    // After the rows are in: a receiver reads how many are kept.
    if (excess > 0)
        emit sigDropped(excess);
}
