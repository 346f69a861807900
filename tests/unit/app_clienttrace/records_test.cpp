// The records of the client trace: reference counting across threads and
// the serialised form of message and service records.
#include "tracetestsupport.h"

#include "qvoindexdata.h"
#include "qvoservicedata.h"
#include "uareadrequestclass.h"
#include "uaresponseheaderclass.h"

#include <QDataStream>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace
{
std::atomic<int> s_deletedObjects{0};

// A message object whose deletion the tests can see; it has no
// persistence of its own.
class WatchedObject : public QObject
{
public:
    ~WatchedObject() override { ++s_deletedObjects; }
};

QByteArray bytesOf(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    TraceStream stream(&bytes);
    write(stream);
    return bytes;
}

// A message record: date-time, presence, class name and nothing after.
QByteArray messageNamed(const QString& className)
{
    return bytesOf([&](QDataStream& stream) { stream << QDateTime() << true << className; });
}
} // namespace

TEST(TraceRecords, TheLastReleaseOnAnyThreadDeletesTheRecordWithItsObjects)
{
    s_deletedObjects = 0;
    auto* call = new QvoServiceData(ReadRequestId);
    call->m_pRequest->m_pObject = new WatchedObject;
    call->m_pResponse->m_pObject = new WatchedObject;
    const int threads = 8;
    const int rounds = 2000;
    // Each thread holds one reference and adds and drops many more.
    for (int i = 0; i < threads; ++i)
        call->addRef();
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back(QThread::create([call] {
            for (int r = 0; r < rounds; ++r) {
                QvoIndexData row(QvoIndexData::Request, call);
                call->addRef();
                call->release();
            }
            call->release();
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(s_deletedObjects, 2) << "deleted exactly once, with both messages";
}

TEST(TraceRecords, ReleaseReportsTheCountLeft)
{
    auto* call = new QvoServiceData(ReadRequestId);
    EXPECT_EQ(call->addRef(), 1);
    EXPECT_EQ(call->addRef(), 2);
    EXPECT_EQ(call->release(), 1);
    EXPECT_EQ(call->release(), 0);
}

TEST(TraceRecords, AMessageRecordWithoutObjectIsTenBytes)
{
    QvoResponseData empty;
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(empty.save(stream)); });
    EXPECT_EQ(bytes.size(), 10);
    EXPECT_EQ(bytes.right(1), QByteArray(1, '\0'));

    QvoResponseData read;
    read.m_pObject = new UaResponseHeaderClass;
    TraceStream in(bytes);
    EXPECT_TRUE(read.load(in, 0));
    EXPECT_EQ(read.m_pObject, nullptr) << "a loaded empty record drops what it held";
    EXPECT_TRUE(read.m_dateTime.isNull());
}

TEST(TraceRecords, AMessageRecordReadsBackItsObject)
{
    QvoRequestData request;
    request.m_dateTime = QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15, 250));
    auto* wrapper = new UaReadRequestClass;
    // The wrappers keep a Double field as a 32-bit integer in a trace.
    wrapper->setMaxAge(125);
    request.m_pObject = wrapper;
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(request.save(stream)); });

    QvoRequestData copy;
    TraceStream in(bytes);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_EQ(copy.m_dateTime, request.m_dateTime);
    auto* read = qobject_cast<UaReadRequestClass*>(copy.m_pObject);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*read == *wrapper) << read->toString().toStdString() << "\n" << wrapper->toString().toStdString();
    EXPECT_TRUE(in.atEnd());
}

// A file names the class to create: only the record kind's own classes
// are made, whatever else the program knows.
TEST(TraceRecords, EachRecordKindCreatesOnlyItsOwnClasses)
{
    const QByteArray header = bytesOf([](QDataStream& stream) {
        QvoResponseData fault;
        fault.m_pObject = new UaResponseHeaderClass;
        fault.save(stream);
    });
    {
        QvoResponseData response;
        TraceStream in(header);
        EXPECT_TRUE(response.load(in, 0)) << "a ServiceFault's header is a response";
        EXPECT_NE(qobject_cast<UaResponseHeaderClass*>(response.m_pObject), nullptr);
    }
    {
        QvoRequestData request;
        TraceStream in(header);
        EXPECT_FALSE(request.load(in, 0)) << "but never a request";
        EXPECT_EQ(request.m_pObject, nullptr);
    }
    const struct
    {
        const char* className;
        bool inRequest;
        bool inResponse;
    } cases[] = {
        {"UaReadRequestClass", true, false},
        {"UaReadResponseClass", false, true},
        {"UaOpenSecureChannelRequestClass", false, false},
        {"UaTestStackRequestClass", false, false},
        {"UaNodeIdClass", false, false},
        {"QObject", false, false},
        {"NoSuchClass", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        QvoRequestData request;
        TraceStream requestStream(messageNamed(QLatin1String(c.className)));
        request.load(requestStream, 0);
        EXPECT_EQ(request.m_pObject != nullptr, c.inRequest);
        QvoResponseData response;
        TraceStream responseStream(messageNamed(QLatin1String(c.className)));
        response.load(responseStream, 0);
        EXPECT_EQ(response.m_pObject != nullptr, c.inResponse);
    }
}

TEST(TraceRecords, AServiceRecordStopsAtTheFirstMessageThatCannotBeSaved)
{
    QvoServiceData call(ReadRequestId);
    call.m_pRequest->m_pObject = new QObject; // nothing that can be saved
    call.m_pResponse->m_pObject = new UaResponseHeaderClass;
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_FALSE(call.save(stream)); });
    // Five fields (4+4+4+1+4), a date-time, presence and the class name.
    const QByteArray requestOnly = bytesOf([](QDataStream& stream) {
        stream << qint32(-1) << qint32(-1) << qint32(ReadRequestId) << false << qint32(0) << QDateTime() << true
               << QStringLiteral("QObject");
    });
    EXPECT_EQ(bytes, requestOnly) << "no response record follows";
}

TEST(TraceRecords, AServiceRecordReadsBackItsFields)
{
    QvoServiceData call(ReadRequestId);
    call.m_iRequestRow = 3;
    call.m_iResponseOffset = 2;
    call.m_bHookApplied = true;
    call.m_uSecureChannelId = 0x80000001u;
    call.m_pRequest->m_pObject = new UaReadRequestClass;
    call.m_pResponse->m_pObject = new UaResponseHeaderClass;
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(call.save(stream)); });

    QvoServiceData copy(0);
    TraceStream in(bytes);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_EQ(copy.m_iRequestRow, 3);
    EXPECT_EQ(copy.m_iResponseOffset, 2);
    EXPECT_EQ(copy.m_uTypeId, ReadRequestId);
    EXPECT_TRUE(copy.m_bHookApplied);
    EXPECT_EQ(copy.m_uSecureChannelId, 0x80000001u);
    EXPECT_NE(qobject_cast<UaReadRequestClass*>(copy.m_pRequest->m_pObject), nullptr);
    EXPECT_NE(qobject_cast<UaResponseHeaderClass*>(copy.m_pResponse->m_pObject), nullptr);

    // Every shorter stream is refused, never read past its end.
    for (int length = 0; length < bytes.size(); ++length) {
        QvoServiceData cut(0);
        TraceStream shortStream(bytes.left(length));
        EXPECT_FALSE(cut.load(shortStream, 0)) << length << " bytes";
    }
}
