// The client trace file "trace.dat": a header (magic, format version, row
// count, record count), then every recorded call once, at its request row
// when it has one, else at its response row, with its row fields relative to
// the rows of the file.
#include "qvoclienttracemodel.h"

#include "qvoindexdata.h"
#include "qvoservicedata.h"

#include <QDataStream>
#include <QHash>
#include <QVector>

#include <memory>

namespace
{
const qint32 TraceMagic = 0x328D47BC;
const qint32 TraceFormatVersion = 273;

struct RowPlacement
{
    int row;
    QvoIndexData* entry;
};

// What a load made before it failed goes with it.
struct LoadedTrace
{
    QVector<RowPlacement> placements;
    ~LoadedTrace()
    {
        for (const RowPlacement& placement : qAsConst(placements))
            delete placement.entry;
    }
};

QString hex32(qint32 value)
{
    return QStringLiteral("0x") + QString::number(quint32(value), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}
} // namespace

bool QvoClientTraceModel::save(QDataStream& stream) const
{
    struct Call
    {
        QvoServiceData* service;
        int request;
        int response;
        QvoMessageData::Content requestContent;
        QvoMessageData::Content responseContent;
    };
    // The rows and the calls' messages are taken together under the pending
    // lock: the proxy's threads make the oldest calls give way meanwhile and
    // let go of their messages. A call that gave way before is not written,
    // one that gives way while the file is written is written as it was
    // taken; the GUI thread alone deletes records, so the taken ones stay.
    QVector<Call> calls;
    int rowCount = 0;
    {
        QMutexLocker lock(&m_mutexPending);
        rowCount = m_listHistory.size();
        QHash<QvoServiceData*, int> callOf;
        for (int i = 0; i < rowCount; ++i) {
            const QvoIndexData* entry = m_listHistory.at(i);
            QvoServiceData* service = entry->m_pServiceData;
            auto found = callOf.constFind(service);
            if (found == callOf.constEnd()) {
                found = callOf.insert(service, calls.size());
                calls.append({service, -1, -1, {}, {}});
            }
            Call& call = calls[found.value()];
            (entry->m_eType == QvoIndexData::Request ? call.request : call.response) = i;
        }
        ++m_iSaves;
        m_iSavedCalls = calls.size();
        for (Call& call : calls) {
            call.requestContent = call.service->m_pRequest->content();
            // A response is read once it has been handed over.
            if (call.response >= 0)
                call.responseContent = call.service->m_pResponse->content();
            call.service->m_iSavedIn = m_iSaves;
        }
    }
    // Each call at its first row: its request row when it has one.
    stream << TraceMagic << TraceFormatVersion << qint32(rowCount) << qint32(calls.size());
    for (Call& call : calls) {
        QvoServiceData* service = call.service;
        if (call.request >= 0) {
            service->m_iRequestRow = call.request;
            service->m_iResponseOffset = call.response >= 0 ? call.response - call.request : -1;
        } else {
            service->m_iRequestRow = -1;
            service->m_iResponseOffset = call.response;
        }
        // A failing message ends its record only; the next one follows.
        service->save(stream, call.requestContent, call.responseContent);
        // Written: what was taken need not outlive the trace's letting go.
        call.requestContent = QvoMessageData::Content();
        call.responseContent = QvoMessageData::Content();
    }
    return true;
}

bool QvoClientTraceModel::refuseLoad(const QString& reason)
{
    m_strLoadError = reason;
    return false;
}

bool QvoClientTraceModel::load(QDataStream& stream, int version)
{
    m_strLoadError.clear();
    const QString cutHeader = tr("it ends inside its 16-byte header");
    qint32 magic = 0;
    qint32 formatVersion = 0;
    stream >> magic >> formatVersion;
    if (stream.status() != QDataStream::Ok)
        return refuseLoad(cutHeader);
    if (magic != TraceMagic)
        return refuseLoad(tr("it begins with %1, not with the client trace's magic number %2")
                              .arg(hex32(magic), hex32(TraceMagic)));
    qint32 rowCount = 0;
    qint32 serviceCount = 0;
    stream >> rowCount >> serviceCount;
    if (stream.status() != QDataStream::Ok)
        return refuseLoad(cutHeader);
    // Every record fills one or two rows; nothing is allocated from these
    // counts before the records that back them have been read.
    if (rowCount < 0 || serviceCount < 0 || serviceCount > rowCount || qint64(rowCount) > 2 * qint64(serviceCount))
        return refuseLoad(tr("its header announces %1 rows for %2 recorded calls, which one or two rows a call "
                             "cannot give")
                              .arg(rowCount)
                              .arg(serviceCount));

    LoadedTrace loaded;
    for (qint32 i = 0; i < serviceCount; ++i) {
        QvoServiceData* service = new QvoServiceData(0);
        service->addRef();
        std::unique_ptr<QvoServiceData, void (*)(QvoServiceData*)> hold(service, [](QvoServiceData* s) { s->release(); });
        QString reason;
        if (!service->load(stream, version, &reason))
            return refuseLoad(tr("recorded call %1 of %2 does not load: %3").arg(i + 1).arg(serviceCount).arg(reason));
        const qint64 requestRow = service->m_iRequestRow;
        const qint64 offset = service->m_iResponseOffset;
        if (requestRow == -1 && offset == -1)
            return refuseLoad(tr("recorded call %1 has neither a request row nor a response row").arg(i + 1));
        if (requestRow < -1 || offset < -1 || (requestRow >= 0 && offset == 0))
            return refuseLoad(tr("recorded call %1 has impossible rows").arg(i + 1));
        if (requestRow == -1) {
            loaded.placements.append({int(offset), new QvoIndexData(QvoIndexData::Response, service)});
        } else {
            loaded.placements.append({int(requestRow), new QvoIndexData(QvoIndexData::Request, service)});
            if (offset != -1) {
                const qint64 responseRow = requestRow + offset;
                if (responseRow >= rowCount)
                    return refuseLoad(tr("recorded call %1 has a row beyond the %2 rows").arg(i + 1).arg(rowCount));
                loaded.placements.append({int(responseRow), new QvoIndexData(QvoIndexData::Response, service)});
            }
        }
    }

    if (loaded.placements.size() != rowCount)
        return refuseLoad(tr("%1 rows announced, %2 found").arg(rowCount).arg(loaded.placements.size()));
    QVector<QvoIndexData*> rowSlots(rowCount, nullptr);
    for (const RowPlacement& placement : qAsConst(loaded.placements)) {
        if (placement.row >= rowCount || rowSlots[placement.row])
            return refuseLoad(tr("row %1 is out of range or claimed twice").arg(placement.row));
        rowSlots[placement.row] = placement.entry;
    }
    loaded.placements.clear();

    beginResetModel();
    const QList<QvoIndexData*> gone = takeHistory();
    {
        QMutexLocker lock(&m_mutexPending);
        // The file read is what the trace now holds.
        m_iFileCallsGone = 0;
        m_listHistory = rowSlots.toList();
        for (QvoIndexData* entry : qAsConst(m_listHistory)) {
            rowIn(entry);
            entry->m_pServiceData->m_bInFile = true;
        }
    }
    m_listVisible.clear();
    qDeleteAll(gone);
    endResetModel();
    // Shows what the filter passes, so the shown rows stay a part of the
    // history in its order, also for a file with ids the filter lacks.
    QMutexLocker lock(&m_mutexModel);
    applyFilter();
    return true;
}
