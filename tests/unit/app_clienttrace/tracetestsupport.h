#ifndef TRACETESTSUPPORT_H
#define TRACETESTSUPPORT_H

// The client trace's tests: the stack runs and every wrapper class is known
// to the meta-type system, as in the program once the main window has set
// up its first script engine. Records are made as the proxy server makes
// them.

#include <QByteArray>
#include <QList>
#include <QDataStream>
#include <QString>

class QvoClientTraceModel;
class QvoServiceData;

// A stream as the project opens one on "trace.dat": Qt 4.8's form.
class TraceStream : public QDataStream
{
public:
    explicit TraceStream(const QByteArray& bytes)
        : QDataStream(bytes)
    {
        setVersion(QDataStream::Qt_4_8);
    }
    explicit TraceStream(QByteArray* bytes)
        : QDataStream(bytes, QIODevice::WriteOnly)
    {
        setVersion(QDataStream::Qt_4_8);
    }
};

const unsigned int ReadRequestId = 629;
const unsigned int BrowseRequestId = 525;

// A recorded call with a request wrapper of its service (Read or Browse);
// maxAge marks a Read request so that a copy can be told apart.
QvoServiceData* newReadCall(double maxAge = 0);
QvoServiceData* newBrowseCall();
// The response side as the completing thread fills it: Read's response
// wrapper with the request handle in its header.
void setReadResponse(QvoServiceData* call, quint32 requestHandle = 0);

// A complete Read call handed to the model: request, then response.
void addCompleteRead(QvoClientTraceModel& model, double maxAge = 0);

// A WriteRequest of one node whose value is a Variant array of count empty
// DataValues: a byte each on the wire, far more as wrapper objects.
class TinyValuesWrite
{
public:
    explicit TinyValuesWrite(int count);
    ~TinyValuesWrite();
    TinyValuesWrite(const TinyValuesWrite&) = delete;
    TinyValuesWrite& operator=(const TinyValuesWrite&) = delete;
    const void* value() const { return m_pRequest; }

private:
    void* m_pRequest = nullptr;
};

// A call recorded as the proxy records it: its request from the stack's value.
QvoServiceData* newTinyValuesWriteCall(const TinyValuesWrite& write);

// Runs the model's move step now.
void moveNow(QvoClientTraceModel& model);

// The display texts of every row, "time|service" without the time.
QString rowsOf(const QvoClientTraceModel& model);

QByteArray saveToBytes(const QvoClientTraceModel& model);

// The calls a test leaves without a response. addRequest takes a reference
// for the call in flight, which addResponse gives back; the proxy gives it
// back itself for a call that ends without one, and so does this at its end.
class OpenCalls
{
public:
    OpenCalls() = default;
    OpenCalls(const OpenCalls&) = delete;
    OpenCalls& operator=(const OpenCalls&) = delete;
    ~OpenCalls();
    // Hands call's request to model; the call stays open.
    QvoServiceData* request(QvoClientTraceModel& model, QvoServiceData* call);

private:
    QList<QvoServiceData*> m_calls;
};

#endif // TRACETESTSUPPORT_H
