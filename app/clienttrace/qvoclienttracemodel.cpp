#include "qvoclienttracemodel.h"

#include "filterdialog.h"
#include "qvoclienttraceservices.h"
#include "qvoindexdata.h"
#include "qvoservicedata.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>

namespace
{
bool hasGui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A row beyond its record: the entry and its places in the history and the
// shown rows.
constexpr qint64 RowCost = qint64(sizeof(QvoIndexData) + 2 * sizeof(void*));

// What a pending entry brings: a request row its record with the request, a
// response row the response. Both sides were written before the entry was
// handed over and stay as they are.
qint64 pendingCost(const QvoIndexData* entry)
{
    const QvoServiceData* service = entry->m_pServiceData;
    return RowCost
        + (entry->m_eType == QvoIndexData::Request ? service->memoryCost(false) : service->m_pResponse->memoryCost());
}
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

QvoClientTraceModel::~QvoClientTraceModel()
{
    qDeleteAll(m_listHistory);
    qDeleteAll(m_listPending);
}

void QvoClientTraceModel::fillIdToNameMap()
{
    for (int i = 0; i < qvoTraceServiceCount; ++i)
        m_mapIdToName.insert(unsigned(qvoTraceServices[i].requestTypeId), QLatin1String(qvoTraceServices[i].name));
}

void QvoClientTraceModel::appendPending(QvoIndexData* entry)
{
    QList<QvoIndexData*> dropped;
    {
        QMutexLocker lock(&m_mutexPending);
        m_listPending.append(entry);
        m_iPendingBytes += pendingCost(entry);
        // The GUI thread has not come for a while: the oldest waiting rows
        // give way, as they would in the history.
        while (m_iPendingBytes > m_iMemoryBudget && !m_listPending.isEmpty()) {
            QvoIndexData* oldest = m_listPending.takeFirst();
            m_iPendingBytes -= pendingCost(oldest);
            dropped.append(oldest);
        }
    }
    qDeleteAll(dropped);
}

void QvoClientTraceModel::addRequest(QvoServiceData* serviceData)
{
    serviceData->addRef();
    serviceData->m_pRequest->m_dateTime = QDateTime::currentDateTime();
    appendPending(new QvoIndexData(QvoIndexData::Request, serviceData));
}

void QvoClientTraceModel::addResponse(QvoServiceData* serviceData)
{
    serviceData->m_pResponse->m_dateTime = QDateTime::currentDateTime();
    serviceData->m_bResponseRecorded = true;
    auto* entry = new QvoIndexData(QvoIndexData::Response, serviceData);
    serviceData->release();
    appendPending(entry);
}

// A record is counted while any of its rows is in the history, with its
// response once that has been handed over.
void QvoClientTraceModel::countIn(QvoIndexData* entry)
{
    QvoServiceData* service = entry->m_pServiceData;
    ++service->m_iHistoryRows;
    const qint64 cost = service->memoryCost(service->m_bResponseRecorded);
    m_iHistoryBytes += RowCost + cost - service->m_iCountedBytes;
    service->m_iCountedBytes = cost;
}

void QvoClientTraceModel::countOut(QvoIndexData* entry)
{
    QvoServiceData* service = entry->m_pServiceData;
    m_iHistoryBytes -= RowCost;
    if (--service->m_iHistoryRows == 0) {
        m_iHistoryBytes -= service->m_iCountedBytes;
        service->m_iCountedBytes = 0;
    }
}

void QvoClientTraceModel::internalAddData()
{
    QMutexLocker modelLock(&m_mutexModel);
    // The batch is taken out under the pending lock and worked on outside
    // it: the proxy's threads append to a fresh list meanwhile and never
    // wait for the rows and the views.
    QList<QvoIndexData*> batch;
    {
        QMutexLocker pendingLock(&m_mutexPending);
        batch.swap(m_listPending);
        m_iPendingBytes = 0;
    }
    if (batch.isEmpty())
        return;

    const int held = m_listHistory.size();
    for (QvoIndexData* entry : qAsConst(batch)) {
        m_listHistory.append(entry);
        countIn(entry);
    }
    // The oldest rows go while there are more than the capacity or they hold
    // more than the budget; pending ones among them are never shown.
    int dropped = 0;
    while (dropped < m_listHistory.size()
           && (m_listHistory.size() - dropped > m_iCapacity || m_iHistoryBytes > m_iMemoryBudget))
        countOut(m_listHistory.at(dropped++));
    const QList<QvoIndexData*> gone = m_listHistory.mid(0, dropped);
    // The shown rows follow history order, so the dropped ones that are
    // shown are the first shown rows.
    int shown = 0;
    for (int i = 0; i < qMin(dropped, held); ++i)
        if (shown < m_listVisible.size() && m_listVisible.at(shown) == gone.at(i))
            ++shown;
    if (shown > 0) {
        beginRemoveRows(QModelIndex(), 0, shown - 1);
        m_listVisible.erase(m_listVisible.begin(), m_listVisible.begin() + shown);
        endRemoveRows();
    }
    m_listHistory.erase(m_listHistory.begin(), m_listHistory.begin() + dropped);

    QList<QvoIndexData*> shownNow;
    int row = m_listVisible.size();
    for (int i = qMax(held - dropped, 0); i < m_listHistory.size(); ++i) {
        QvoIndexData* entry = m_listHistory.at(i);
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
    qDeleteAll(gone);
    m_bModified = true;
}

void QvoClientTraceModel::applyFilter()
{
    beginResetModel();
    m_listVisible.clear();
    const bool waitCursor = hasGui();
    if (waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    int row = 0;
    for (QvoIndexData* entry : qAsConst(m_listHistory)) {
        entry->m_bHighlighted = false;
        QvoServiceData* service = entry->m_pServiceData;
        if (!m_setFilter.contains(int(service->m_uTypeId)))
            continue;
        m_listVisible.append(entry);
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
    emit dataChanged(index(partner, 0), index(partner, 1));
}

void QvoClientTraceModel::clear()
{
    beginResetModel();
    for (QvoIndexData* entry : qAsConst(m_listHistory))
        countOut(entry);
    qDeleteAll(m_listHistory);
    m_listHistory.clear();
    m_listVisible.clear();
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
        if (index.column() == 1)
            return QString(QLatin1String(isRequest ? "---> " : "<--- ") + m_mapIdToName.value(service->m_uTypeId));
        return QVariant();
    case Qt::BackgroundRole:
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
    for (int role : {int(Qt::DisplayRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole)})
        roles.insert(role, data(index, role));
    return roles;
}

Qt::ItemFlags QvoClientTraceModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
