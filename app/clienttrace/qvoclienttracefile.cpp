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
    struct Rows
    {
        int request = -1;
        int response = -1;
    };
    // The proxy's threads may take the oldest rows out meanwhile; the GUI
    // thread alone deletes them.
    QList<QvoIndexData*> history;
    {
        QMutexLocker lock(&m_mutexPending);
        history = m_listHistory;
    }
    QHash<QvoServiceData*, Rows> rows;
    for (int i = 0; i < history.size(); ++i) {
        const QvoIndexData* entry = history.at(i);
        Rows& found = rows[entry->m_pServiceData];
        (entry->m_eType == QvoIndexData::Request ? found.request : found.response) = i;
    }
    stream << TraceMagic << TraceFormatVersion << qint32(history.size()) << qint32(rows.size());
    for (int i = 0; i < history.size(); ++i) {
        QvoServiceData* service = history.at(i)->m_pServiceData;
        const Rows found = rows.value(service);
        if (found.request >= 0 && i != found.request)
            continue;
        if (found.request >= 0) {
            service->m_iRequestRow = found.request;
            service->m_iResponseOffset = found.response >= 0 ? found.response - found.request : -1;
        } else {
            service->m_iRequestRow = -1;
            service->m_iResponseOffset = found.response;
        }
        // A failing message ends its record only; the next one follows.
        service->save(stream, found.response >= 0);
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
        m_listHistory = rowSlots.toList();
        for (QvoIndexData* entry : qAsConst(m_listHistory))
            rowIn(entry);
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
