/*
 * Keeps a recorded call's request and response together under a reference count and carries them
 * to and from the trace file. save and load share one order: five fixed fields, the request, then
 * the response. A load that fails partway leaves what it already read in the record.
 */
#include "qvoservicedata.h"

#include <QCoreApplication>
#include <QDataStream>

QvoServiceData::QvoServiceData(unsigned int requestTypeId)
    : m_uTypeId(requestTypeId)
    , m_pRequest(new QvoRequestData)
    , m_pResponse(new QvoResponseData)
{
}

QvoServiceData::~QvoServiceData()
{
    delete m_pRequest;
    delete m_pResponse;
}

int QvoServiceData::addRef()
{
    return m_iRefCount.fetchAndAddOrdered(1) + 1;
}

int QvoServiceData::release()
{
    const int count = m_iRefCount.fetchAndAddOrdered(-1) - 1;
    // The local count stays valid for the return after the record deletes itself, so the record
    // must live on the heap.
    if (count == 0)
        delete this;
    return count;
}

bool QvoServiceData::save(QDataStream& stream, bool withResponse) const
{
    // Without the response an empty Content goes out, a date-time and a false flag, so load still
    // finds two messages.
    return save(stream, m_pRequest->content(), withResponse ? m_pResponse->content() : QvoMessageData::Content());
}

bool QvoServiceData::save(QDataStream& stream, const QvoMessageData::Content& request,
                          const QvoMessageData::Content& response) const
{
    stream << qint32(m_iRequestRow) << qint32(m_iResponseOffset) << qint32(m_uTypeId) << bool(m_bHookApplied)
           << qint32(m_uSecureChannelId);
    return QvoMessageData::save(stream, request) && QvoMessageData::save(stream, response);
}

qint64 QvoServiceData::memoryCost(bool withResponse) const
{
    qint64 cost = qint64(sizeof(QvoServiceData) + sizeof(QvoRequestData) + sizeof(QvoResponseData))
        + m_pRequest->memoryCost();
    if (withResponse)
        cost += m_pResponse->memoryCost();
    return cost;
}

bool QvoServiceData::load(QDataStream& stream, int version, QString* error)
{
    qint32 requestRow = 0;
    qint32 responseOffset = 0;
    qint32 typeId = 0;
    bool hookApplied = false;
    qint32 channelId = 0;
    stream >> requestRow >> responseOffset >> typeId >> hookApplied >> channelId;
    if (stream.status() != QDataStream::Ok) {
        if (error)
            *error = QCoreApplication::translate("QvoClientTraceModel", "the file ends inside its fields");
        return false;
    }
    m_iRequestRow = requestRow;
    m_iResponseOffset = responseOffset;
    // An id above 2147483647 is negative in the file; the cast restores it: 4294967295 is written
    // as -1.
    m_uTypeId = quint32(typeId);
    m_bHookApplied = hookApplied;
    m_uSecureChannelId = quint32(channelId);
    QString reason;
    if (!m_pRequest->load(stream, version, &reason)) {
        if (error)
            *error = QCoreApplication::translate("QvoClientTraceModel", "its request: %1").arg(reason);
        return false;
    }
    if (!m_pResponse->load(stream, version, &reason)) {
        if (error)
            *error = QCoreApplication::translate("QvoClientTraceModel", "its response: %1").arg(reason);
        return false;
    }
    // Set even when the file marks the response absent.
    m_bResponseRecorded = true;
    return true;
}
