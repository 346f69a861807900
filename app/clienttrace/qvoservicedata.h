#ifndef QVOSERVICEDATA_H
#define QVOSERVICEDATA_H

#include "qvomessagedata.h"

#include <QAtomicInt>

#include <atomic>

class QDataStream;
class QString;

// One recorded service call of the client trace: a copy of its request and,
// once it came back, of its response, shared by the rows that show it and,
// while the call is in flight, by the trace model. The last release deletes
// it with both messages.
//
// The request side is written by the receiving thread before addRequest and
// stays as it is, the response side and the hook flag by the completing
// thread before addResponse; the row fields belong to the GUI thread. The
// trace lets go of both messages, from whatever thread, once its budget
// has no room for the call any more and the call is no longer in flight.
class QvoServiceData
{
public:
    explicit QvoServiceData(unsigned int requestTypeId);
    ~QvoServiceData();

    // Atomic; release deletes the record with the last reference and then
    // returns 0.
    int addRef();
    int release();

    // The five fields, the request record and, when that saved or loaded,
    // the response record; true when both did. Without the response, an
    // empty response record stands in for it: a response that has not been
    // handed over may still be being written by its stack thread.
    bool save(QDataStream& stream, bool withResponse = true) const;
    // The same with the messages as they were taken before.
    bool save(QDataStream& stream, const QvoMessageData::Content& request,
              const QvoMessageData::Content& response) const;
    // With error given, the reason a load failed.
    bool load(QDataStream& stream, int version, QString* error = nullptr);

    // What the record keeps in memory: itself and its messages. The
    // response counts only with withResponse, once it has been handed over.
    qint64 memoryCost(bool withResponse) const;

    // Row of the request row, -1 without one.
    int m_iRequestRow = -1;
    // Response row minus request row, -1 without a response row; in a trace
    // file whose record has no request row, the absolute response row.
    int m_iResponseOffset = -1;
    // The request's type id (629 for Read); both rows carry it.
    unsigned int m_uTypeId;
    QvoRequestData* m_pRequest;
    QvoResponseData* m_pResponse;
    // A script hook ran on the response. Atomic: the view reads it for the
    // request row while the completing thread may be setting it.
    std::atomic<bool> m_bHookApplied{false};
    // The response side has been handed over (addResponse, or read from a
    // file): only then may another thread than the completing one read it.
    std::atomic<bool> m_bResponseRecorded{false};
    unsigned int m_uSecureChannelId = 0;
    QAtomicInt m_iRefCount{0};

    // The trace model's count of this record's rows that it keeps or that
    // wait for the GUI thread, the bytes it counts for the record while it
    // has any, and whether the call is still in flight (its request handed
    // over, its response not yet): under the model's pending lock.
    int m_iTraceRows = 0;
    qint64 m_iCountedBytes = 0;
    bool m_bInFlight = false;
    // What its response held while the trace counted it before the call's
    // outcome was known (holdResponse), 0 when not held.
    qint64 m_iHeldBytes = 0;
    // The trace's save that last wrote the record, and whether the trace
    // file holds it: under the same lock.
    int m_iSavedIn = 0;
    bool m_bInFile = false;
    // The trace let go of both messages: set before they go, so that a
    // reader that took them and then finds it unset has them whole.
    std::atomic<bool> m_bLetGo{false};

private:
    QvoServiceData(const QvoServiceData&) = delete;
    QvoServiceData& operator=(const QvoServiceData&) = delete;
};

#endif // QVOSERVICEDATA_H
