/*
 * Takes in the request and response rows of recorded calls from other threads, keeps them within a
 * row capacity and a memory budget, and shows those that pass the filter as a flat two-column
 * table. New rows wait in a pending list until a timer on the model's thread moves them to the
 * history and, if they pass, to the shown rows, which are a part of the history in the same order.
 * When the budget is exceeded, the oldest rows give way at once on the thread that added to it,
 * but rows that may be shown are deleted only after they have left the view. m_mutexPending guards
 * the lists and byte counts shared between threads; where both locks are needed, m_mutexModel is
 * taken first.
 */
#include "qvoclienttracemodel.h"

#include "filterdialog.h"
#include "qvoclienttraceservices.h"
#include "qvoindexdata.h"
#include "qvokeptarrays.h"
#include "qvolocalclock.h"
#include "qvoservicedata.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>

namespace
{
bool hasGui()
{
    // Also false when there is no application object at all, since the cast of a null pointer
    // gives null.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A row beyond its record: the entry and its places in the history and the
// shown rows.
constexpr qint64 RowCost = qint64(sizeof(QvoIndexData) + 2 * sizeof(void*));
} // namespace

QvoClientTraceModel::QvoClientTraceModel(int capacity, QObject* parent, qint64 memoryBudget)
    : QAbstractItemModel(parent)
    , m_iCapacity(qMax(0, capacity))
    , m_iMemoryBudget(qMax(qint64(0), memoryBudget))
{
    connect(&m_timer, &QTimer::timeout, this, &QvoClientTraceModel::internalAddData);
    m_timer.start(250);
    fillIdToNameMap();
    setFilter(FilterDialog::allServices());
    // Without a GUI nothing is drawn, and there is no palette to ask.
    if (hasGui()) {
        const QPalette palette = QApplication::palette();
        m_colorHighlightBackground = palette.brush(QPalette::Highlight).color();
        m_colorHighlightForeground = palette.brush(QPalette::HighlightedText).color();
    }
    m_colorHookBackground = QColor(Qt::magenta).lighter(150);
    m_colorHookForeground = QColor(Qt::black);
}

// A row is in just one of these three lists at a time, so each is deleted once. The shown rows are
// only borrowed from the history and need no deleting.
QvoClientTraceModel::~QvoClientTraceModel()
{
    qDeleteAll(m_listHistory);
    qDeleteAll(m_listGivenWay);
    qDeleteAll(m_listPending);
    // What was kept for the trace's next large messages goes with it.
    QvoKeptArrays::release();
}

qint64 QvoClientTraceModel::memoryUsed() const
{
    QMutexLocker lock(&m_mutexPending);
    return m_iBytes;
}

void QvoClientTraceModel::fillIdToNameMap()
{
    for (int i = 0; i < qvoTraceServiceCount; ++i)
        m_mapIdToName.insert(unsigned(qvoTraceServices[i].requestTypeId), QLatin1String(qvoTraceServices[i].name));
}

// Counting has an order: the in-flight mark is set first because rowIn reads it to decide whether
// the response counts, and a held response is settled first so that its bytes are not counted
// twice, once as held and once with the record.
void QvoClientTraceModel::appendPending(QvoIndexData* entry)
{
    QList<QvoIndexData*> dropped;
    QList<QvoServiceData*> letGo;
    {
        QMutexLocker lock(&m_mutexPending);
        // A request row opens the call, its response row ends it.
        entry->m_pServiceData->m_bInFlight = entry->m_eType == QvoIndexData::Request;
        if (entry->m_eType == QvoIndexData::Response)
            settleHeld(entry->m_pServiceData);
        m_listPending.append(entry);
        rowIn(entry);
        giveWay(&dropped, &letGo);
    }
    // Done after unlocking, so clearing and deleting hold up no other thread.
    letGoOf(dropped, letGo);
}

// The caller holds m_mutexPending and passes both lists to letGoOf once it has unlocked. Rows are
// taken until the budget is met or none are left; with a budget of 0 even the row just added goes.
void QvoClientTraceModel::giveWay(QList<QvoIndexData*>* dropped, QList<QvoServiceData*>* letGo)
{
    // The GUI thread may not come for a while: the oldest rows give way
    // now, kept ones before waiting ones, the newest last.
    while (m_iBytes > m_iMemoryBudget && !(m_listHistory.isEmpty() && m_listPending.isEmpty())) {
        const bool kept = !m_listHistory.isEmpty();
        QvoIndexData* oldest = kept ? m_listHistory.takeFirst() : m_listPending.takeFirst();
        QvoServiceData* service = oldest->m_pServiceData;
        // A call in flight keeps its request for its hook.
        if (rowOut(oldest) && !service->m_bInFlight) {
            // The extra reference keeps the record alive until letGoOf has cleared its messages,
            // since its last row may be deleted by then.
            service->m_bLetGo = true;
            service->addRef();
            letGo->append(service);
        }
        if (kept) {
            // Shown until the next move; the row itself is counted till then.
            m_listGivenWay.append(oldest);
            // rowOut took the row's cost off, but the row stays in memory, so the cost is put
            // back. internalAddData or takeHistory takes it off for good.
            m_iBytes += RowCost;
        } else {
            // A waiting row was never shown, so it can be deleted without the view being told.
            dropped->append(oldest);
        }
    }
}

void QvoClientTraceModel::letGoOf(const QList<QvoIndexData*>& dropped, const QList<QvoServiceData*>& letGo)
{
    // The messages go now, not when the GUI thread deletes the rows.
    for (QvoServiceData* service : letGo) {
        // Cleared before the release, which gives back the reference from giveWay and may be the
        // last one.
        service->m_pRequest->clear();
        service->m_pResponse->clear();
        service->release();
    }
    qDeleteAll(dropped);
}

// Counts a response that is held before its row is added, and makes older rows give way to it.
// Returns false, with the response cleared, when it cannot be held, so the caller must then do
// without it.
bool QvoClientTraceModel::holdResponse(QvoServiceData* serviceData)
{
    QList<QvoIndexData*> dropped;
    QList<QvoServiceData*> letGo;
    bool held = false;
    {
        QMutexLocker lock(&m_mutexPending);
        const qint64 cost = serviceData->m_pResponse->memoryCost();
        // Rows can give way to it, other answers held cannot.
        if (serviceData->m_iHeldBytes == 0 && m_iHeldBytes + cost <= m_iMemoryBudget) {
            serviceData->m_iHeldBytes = cost;
            m_iHeldBytes += cost;
            m_iBytes += cost;
            m_setHeld.insert(serviceData);
            giveWay(&dropped, &letGo);
            held = true;
        }
    }
    letGoOf(dropped, letGo);
    if (!held)
        serviceData->m_pResponse->clear();
    return held;
}

void QvoClientTraceModel::dropHeldResponse(QvoServiceData* serviceData)
{
    {
        QMutexLocker lock(&m_mutexPending);
        // The bytes are taken off under the lock; the message itself is cleared outside it.
        settleHeld(serviceData);
    }
    serviceData->m_pResponse->clear();
}

// Resets the accounting only and leaves the messages as they are. With the set empty, a later
// settleHeld for one of these calls finds nothing and cannot subtract its bytes a second time.
void QvoClientTraceModel::forgetHeldResponses()
{
    QMutexLocker lock(&m_mutexPending);
    for (QvoServiceData* service : qAsConst(m_setHeld))
        service->m_iHeldBytes = 0;
    m_setHeld.clear();
    m_iBytes -= m_iHeldBytes;
    m_iHeldBytes = 0;
}

void QvoClientTraceModel::settleHeld(QvoServiceData* service)
{
    // The caller holds m_mutexPending. Membership in the set decides, so a call that holds
    // nothing, or was settled before, passes through unchanged.
    if (!m_setHeld.remove(service))
        return;
    m_iBytes -= service->m_iHeldBytes;
    m_iHeldBytes -= service->m_iHeldBytes;
    service->m_iHeldBytes = 0;
}

void QvoClientTraceModel::addRequest(QvoServiceData* serviceData)
{
    // This reference belongs to the call in progress: it keeps the record alive even if its
    // request row gives way, until addResponse gives it back.
    serviceData->addRef();
    serviceData->m_pRequest->m_dateTime = QvoLocalClock::now();
    appendPending(new QvoIndexData(QvoIndexData::Request, serviceData));
}

void QvoClientTraceModel::addResponse(QvoServiceData* serviceData)
{
    serviceData->m_pResponse->m_dateTime = QvoLocalClock::now();
    // Set before the row is added, because rowIn counts the response only when it is recorded.
    serviceData->m_bResponseRecorded = true;
    // The row is created before the release, so the record is still referenced when addRequest's
    // reference is given back.
    auto* entry = new QvoIndexData(QvoIndexData::Response, serviceData);
    serviceData->release();
    appendPending(entry);
}

// A record is counted while any of its rows is kept or waiting, with its
// response once the call is over.
void QvoClientTraceModel::rowIn(QvoIndexData* entry)
{
    QvoServiceData* service = entry->m_pServiceData;
    ++service->m_iTraceRows;
    const qint64 cost = service->memoryCost(!service->m_bInFlight && service->m_bResponseRecorded);
    // Only the change in the record's cost is added. If the request row counted 100 and the record
    // costs 160 with its response, the second row adds RowCost + 60.
    m_iBytes += RowCost + cost - service->m_iCountedBytes;
    service->m_iCountedBytes = cost;
}

// Returns true only when the record's last row leaves, and only then are the record's own bytes
// taken off. The first of two rows to go frees just RowCost. The caller holds m_mutexPending.
bool QvoClientTraceModel::rowOut(QvoIndexData* entry)
{
    QvoServiceData* service = entry->m_pServiceData;
    m_iBytes -= RowCost;
    if (--service->m_iTraceRows > 0)
        return false;
    m_iBytes -= service->m_iCountedBytes;
    service->m_iCountedBytes = 0;
    // The mark is removed with the last row, so a call of the file is counted as gone once, not
    // once per row.
    if (service->m_bInFile) {
        service->m_bInFile = false;
        ++m_iFileCallsGone;
    }
    return true;
}

int QvoClientTraceModel::fileCallsGone() const
{
    QMutexLocker lock(&m_mutexPending);
    return m_iFileCallsGone;
}

void QvoClientTraceModel::traceFileWritten()
{
    QMutexLocker lock(&m_mutexPending);
    // Waiting rows count too: a saved call may have lost its request row while its response row is
    // still pending.
    const QList<QvoIndexData*>* held[] = {&m_listHistory, &m_listPending};
    for (const QList<QvoIndexData*>* rows : held)
        for (QvoIndexData* entry : *rows)
            entry->m_pServiceData->m_bInFile = false;
    // Calls of the file that gave way while it was written count as gone.
    int kept = 0;
    // The old marks had to be cleared in a pass of their own, because here the mark shows that a
    // call was already counted through its other row. With 10 calls saved and 8 still having rows,
    // 2 are gone.
    for (const QList<QvoIndexData*>* rows : held)
        for (QvoIndexData* entry : *rows) {
            QvoServiceData* service = entry->m_pServiceData;
            if (service->m_iSavedIn == m_iSaves && !service->m_bInFile) {
                service->m_bInFile = true;
                ++kept;
            }
        }
    m_iFileCallsGone = m_iSavedCalls - kept;
}

// Hands the caller all history rows, and those that gave way earlier, to delete once the shown
// rows no longer point to them. Pending rows stay and arrive with the next move.
QList<QvoIndexData*> QvoClientTraceModel::takeHistory()
{
    QMutexLocker lock(&m_mutexPending);
    for (QvoIndexData* entry : qAsConst(m_listHistory))
        rowOut(entry);
    m_iBytes -= RowCost * m_listGivenWay.size();
    QList<QvoIndexData*> gone;
    gone.swap(m_listGivenWay);
    gone.append(m_listHistory);
    m_listHistory.clear();
    return gone;
}

void QvoClientTraceModel::internalAddData()
{
    QMutexLocker modelLock(&m_mutexModel);
    // The batch is taken and the history trimmed under the pending lock,
    // which only moves pointers; the views and the deleting are done outside
    // it, so the proxy's threads never wait for them. Rows that gave way
    // since the last move go first.
    QList<QvoIndexData*> gone;
    QList<QvoIndexData*> arrived;
    {
        QMutexLocker pendingLock(&m_mutexPending);
        if (m_listPending.isEmpty() && m_listGivenWay.isEmpty())
            return;
        m_iBytes -= RowCost * m_listGivenWay.size();
        gone.swap(m_listGivenWay);
        const int held = m_listHistory.size();
        m_listHistory.append(m_listPending);
        m_listPending.clear();
        // The oldest rows go while there are more than the capacity or they
        // hold more than the budget (as a loaded trace may); pending ones
        // among them are never shown.
        int dropped = 0;
        // Rows are only counted out here and erased together below, hence the size less dropped.
        while (dropped < m_listHistory.size()
               && (m_listHistory.size() - dropped > m_iCapacity || m_iBytes > m_iMemoryBudget))
            rowOut(m_listHistory.at(dropped++));
        gone.append(m_listHistory.mid(0, dropped));
        m_listHistory.erase(m_listHistory.begin(), m_listHistory.begin() + dropped);
        // Keeps just the rows that came from the pending list. With 8 held, 5 pending and a
        // capacity of 10, 3 are dropped and mid(5) gives the 5 new ones. If more than the 8 held
        // are dropped, all that remain are new.
        arrived = m_listHistory.mid(qMax(held - dropped, 0));
    }
    // The shown rows follow history order, so the gone ones that are shown
    // are the first shown rows.
    int shown = 0;
    // A gone row that the filter left out matches nothing and is passed over: with A, B, C gone
    // and A, C, D shown, shown ends at 2.
    for (const QvoIndexData* entry : qAsConst(gone))
        if (shown < m_listVisible.size() && m_listVisible.at(shown) == entry)
            ++shown;
    if (shown > 0) {
        beginRemoveRows(QModelIndex(), 0, shown - 1);
        m_listVisible.erase(m_listVisible.begin(), m_listVisible.begin() + shown);
        endRemoveRows();
    }

    QList<QvoIndexData*> shownNow;
    // Read after the removal above, so the numbers fit the rows as they will stand.
    int row = m_listVisible.size();
    for (QvoIndexData* entry : qAsConst(arrived)) {
        QvoServiceData* service = entry->m_pServiceData;
        if (!m_setFilter.contains(int(service->m_uTypeId)))
            continue;
        shownNow.append(entry);
        if (entry->m_eType == QvoIndexData::Request)
            service->m_iRequestRow = row;
        else
            service->m_iResponseOffset = row - service->m_iRequestRow;
        ++row;
    }
    if (!shownNow.isEmpty()) {
        beginInsertRows(QModelIndex(), m_listVisible.size(), m_listVisible.size() + shownNow.size() - 1);
        m_listVisible.append(shownNow);
        endInsertRows();
    }
    // Last, because until the removal above the shown rows still pointed to these entries.
    qDeleteAll(gone);
    m_bModified = true;
}

// Rebuilds the shown rows from the history, which also drops every highlight. The callers hold
// m_mutexModel.
void QvoClientTraceModel::applyFilter()
{
    // A copy of the pointers is enough: a row that gives way during the rebuild moves to
    // m_listGivenWay undeleted, and the next move takes it out of the view.
    QList<QvoIndexData*> history;
    {
        QMutexLocker lock(&m_mutexPending);
        history = m_listHistory;
    }
    beginResetModel();
    m_listVisible.clear();
    const bool waitCursor = hasGui();
    if (waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    int row = 0;
    for (QvoIndexData* entry : qAsConst(history)) {
        entry->m_bHighlighted = false;
        QvoServiceData* service = entry->m_pServiceData;
        if (!m_setFilter.contains(int(service->m_uTypeId)))
            continue;
        m_listVisible.append(entry);
        // A response whose record has no request row leaves the offset alone, as there is no row
        // to measure it from.
        if (entry->m_eType == QvoIndexData::Request)
            service->m_iRequestRow = row;
        else if (service->m_iRequestRow != -1)
            service->m_iResponseOffset = row - service->m_iRequestRow;
        ++row;
    }
    if (waitCursor)
        QApplication::restoreOverrideCursor();
    endResetModel();
}

void QvoClientTraceModel::setFilter(const QSet<int>& filter)
{
    QMutexLocker lock(&m_mutexModel);
    m_setFilter = filter;
    applyFilter();
}

void QvoClientTraceModel::clearFilter()
{
    // An empty filter passes no service, so this hides every row; the history stays and shows
    // again with the next filter.
    setFilter(QSet<int>());
}

// The stored row fields are a hint only: trimming and filtering move rows
// without rewriting them, so the partner is confirmed by its record, and
// looked for when the hint misses.
int QvoClientTraceModel::partnerRow(int row) const
{
    const QvoIndexData* entry = m_listVisible.at(row);
    const QvoServiceData* service = entry->m_pServiceData;
    const bool isRequest = entry->m_eType == QvoIndexData::Request;
    auto isPartner = [&](int candidate) {
        if (candidate < 0 || candidate >= m_listVisible.size())
            return false;
        const QvoIndexData* other = m_listVisible.at(candidate);
        return other->m_pServiceData == service && other->m_eType != entry->m_eType;
    };
    // With an offset of 3, the request in row 4 looks at row 7 and the response in row 7 at row 4.
    // The hint still holds after two rows are trimmed from the front, as both move up together.
    if (service->m_iResponseOffset > 0) {
        const int hint = isRequest ? row + service->m_iResponseOffset : row - service->m_iResponseOffset;
        if (isPartner(hint))
            return hint;
    }
    // A response always follows its request.
    if (isRequest) {
        for (int candidate = row + 1; candidate < m_listVisible.size(); ++candidate)
            if (isPartner(candidate))
                return candidate;
    } else {
        for (int candidate = row - 1; candidate >= 0; --candidate)
            if (isPartner(candidate))
                return candidate;
    }
    // The partner may be trimmed, or not have arrived yet.
    return -1;
}

void QvoClientTraceModel::highlight(int row, bool on)
{
    if (row < 0 || row >= m_listVisible.size())
        return;
    m_listVisible.at(row)->m_bHighlighted = on;
    const int partner = partnerRow(row);
    if (partner < 0)
        return;
    m_listVisible.at(partner)->m_bHighlighted = on;
    // Only the partner is announced, in both columns; the given row changes without a signal.
    emit dataChanged(index(partner, 0), index(partner, 1));
}

void QvoClientTraceModel::clear()
{
    beginResetModel();
    const QList<QvoIndexData*> gone = takeHistory();
    // Emptied before the rows are deleted, so no shown row points to a deleted entry.
    m_listVisible.clear();
    qDeleteAll(gone);
    m_bModified = true;
    endResetModel();
}

QModelIndex QvoClientTraceModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent) || parent.isValid() || row >= m_listVisible.size())
        return QModelIndex();
    return createIndex(row, column, m_listVisible.at(row));
}

QModelIndex QvoClientTraceModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int QvoClientTraceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_listVisible.size();
}

int QvoClientTraceModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant QvoClientTraceModel::data(const QModelIndex& index, int role) const
{
    // The entry is looked up by row number and not through the index's pointer, so an outdated
    // index cannot lead to a deleted row.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_listVisible.size())
        return QVariant();
    const QvoIndexData* entry = m_listVisible.at(index.row());
    const QvoServiceData* service = entry->m_pServiceData;
    const bool isRequest = entry->m_eType == QvoIndexData::Request;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0) {
            const QvoMessageData* message = isRequest ? static_cast<QvoMessageData*>(service->m_pRequest)
                                                      : static_cast<QvoMessageData*>(service->m_pResponse);
            return message->m_dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        }
        // An id without a name in the map gives an empty string, so the arrow stands alone.
        if (index.column() == 1)
            return QString(QLatin1String(isRequest ? "---> " : "<--- ") + m_mapIdToName.value(service->m_uTypeId));
        return QVariant();
    case Qt::BackgroundRole:
        // The highlight wins over the hook colours, which come back when it is taken off.
        if (entry->m_bHighlighted)
            return m_colorHighlightBackground;
        return service->m_bHookApplied ? QVariant(m_colorHookBackground) : QVariant();
    case Qt::ForegroundRole:
        if (entry->m_bHighlighted)
            return m_colorHighlightForeground;
        return service->m_bHookApplied ? QVariant(m_colorHookForeground) : QVariant();
    default:
        return QVariant();
    }
}

QVariant QvoClientTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    if (section == 0)
        return tr("Timestamp");
    if (section == 1)
        return tr("Service");
    return QVariant();
}

QMap<int, QVariant> QvoClientTraceModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> roles;
    // Only the roles that data answers are asked for.
    for (int role : {int(Qt::DisplayRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole)})
        roles.insert(role, data(index, role));
    return roles;
}

Qt::ItemFlags QvoClientTraceModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
