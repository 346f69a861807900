// The records of the client trace: reference counting across threads and
// the serialised form of message and service records.
#include "tracetestsupport.h"

#include "qvocalldetails.h"
#include "qvodetailsnode.h"
#include "qvoindexdata.h"
#include "qvokeptarrays.h"
#include "qvoservicedata.h"
#include "uareadrequestclass.h"
#include "uareadresponseclass.h"
#include "uareadvalueids.h"
#include "uawriterequestclass.h"
#include "uaresponseheaderclass.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_p_memory.h"
#include "opcua_p_memorygiveback.h"
#include "opcua_types.h"

#include "heapbytes.h"
#include "largeanswer.h"
#include "waituntil.h"

#include <QDataStream>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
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

// Deleted exactly once, with both messages: a second delete or a leak is
// what the sanitizer tree reports.
TEST(TraceRecords, TheLastReleaseOnAnyThreadDeletesTheRecord)
{
    QvoServiceData* call = newReadCall(1);
    setReadResponse(call, 2);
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
}

// What the proxy records a message with: kept at about what it weighs on the
// wire, and read back whole when someone looks.
TEST(TraceRecords, AMessageOfTinyValuesIsKeptAtAboutItsEncodedSize)
{
    const int count = 60000;
    TinyValuesWrite write(count);
    QvoRequestData record;
    const std::int64_t before = kelvo::heapBytesInUse();
    ASSERT_TRUE(record.setMessage(write.value(), &OpcUa_WriteRequest_EncodeableType));
    const std::int64_t kept = kelvo::heapBytesInUse() - before;
    const qint64 size = record.encoded().size();
    EXPECT_GT(size, count);
    EXPECT_LT(size, count + 200);
    EXPECT_LE(kept, 2 * size) << kept << " bytes kept for " << size << " encoded";
    EXPECT_GE(record.memoryCost(), size);
    EXPECT_LE(record.memoryCost(), size + 64);

    const std::unique_ptr<QObject> wrapper = record.object();
    ASSERT_NE(qobject_cast<UaWriteRequestClass*>(wrapper.get()), nullptr);
    QvoRequestData again;
    ASSERT_TRUE(again.setObject(wrapper.get()));
    EXPECT_EQ(again.encoded(), record.encoded());
}

// A large answer is kept as the stack encodes it, in one block of its size:
// the bytes the trace shows and saves are those of the message.
TEST(TraceRecords, ALargeAnswerIsKeptAsTheStackEncodesIt)
{
    LargeAnswer answer(6 * 1024 * 1024 + 3, 4711);
    OpcUa_ReadResponse& response = answer.response;

    // What the stack writes into a stream of its own.
    OpcUa_OutputStream* stream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(64 * 1024, 0, &stream), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableObject_Encode(&OpcUa_ReadResponse_EncodeableType, &response, nullptr, stream),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    OpcUa_UInt32 length = 0;
    OpcUa_Byte* data = nullptr;
    OpcUa_UInt32 block = 0;
    ASSERT_EQ(OpcUa_Stream_GetPosition(stream, &length), OpcUa_Good);
    ASSERT_EQ(OpcUa_MemoryStream_GetBuffer(stream, &data, &block), OpcUa_Good);
    const QByteArray expected(reinterpret_cast<const char*>(data), int(length));
    OpcUa_Stream_Delete(&stream);

    QvoServiceData call(ReadRequestId);
    UaReadRequestClass request;
    ASSERT_TRUE(call.m_pRequest->setObject(&request));
    const std::int64_t before = kelvo::heapBytesInUse();
    ASSERT_TRUE(call.m_pResponse->setMessage(&response, &OpcUa_ReadResponse_EncodeableType));
    const std::int64_t kept = kelvo::heapBytesInUse() - before;
    EXPECT_EQ(call.m_pResponse->encoded(), expected);
    EXPECT_LE(call.m_pResponse->memoryCost(), qint64(expected.size()) + 64);
    EXPECT_LE(kept, kelvo::heapBlockBytes(expected.size()) + 64 * 1024);

    // The trace file holds the answer as it came, and reads back to the same bytes.
    call.m_bResponseRecorded = true;
    const QByteArray saved = bytesOf([&](QDataStream& out) { EXPECT_TRUE(call.save(out)); });
    QvoServiceData copy(0);
    TraceStream in(saved);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_EQ(copy.m_pResponse->encoded(), expected);
    const std::unique_ptr<QObject> object = copy.m_pResponse->object();
    EXPECT_NE(qobject_cast<UaReadResponseClass*>(object.get()), nullptr);
}

// A large answer the trace let go of serves the next of about its size as
// it is, with the next message's bytes; one shared by a copy, or far too
// large, is not spent on it, and what is kept stays within its bounds.
TEST(TraceRecords, ALargeAnswerLetGoOfServesTheNextOfItsSize)
{
    QvoKeptArrays::release();
    const int large = 6 * 1024 * 1024;
    LargeAnswer first(large, 1);
    LargeAnswer second(large - 1024 * 1024, 2);
    QvoResponseData fresh;
    ASSERT_TRUE(fresh.setMessage(&second.response, &OpcUa_ReadResponse_EncodeableType));
    const QByteArray expected = QByteArray(fresh.encoded().constData(), fresh.encoded().size());
    fresh.clear();
    QvoKeptArrays::release();

    QvoResponseData record;
    ASSERT_TRUE(record.setMessage(&first.response, &OpcUa_ReadResponse_EncodeableType));
    const char* block = record.encoded().constData();
    record.clear();
    QvoResponseData next;
    ASSERT_TRUE(next.setMessage(&second.response, &OpcUa_ReadResponse_EncodeableType));
    EXPECT_EQ(next.encoded().constData(), block);
    EXPECT_EQ(next.encoded(), expected);
    EXPECT_GE(next.memoryCost(), qint64(large));

    // Shared by a copy when let go of: the copy keeps its bytes.
    const QByteArray copy = next.encoded();
    next.clear();
    EXPECT_EQ(QvoKeptArrays::release(), 0);
    EXPECT_EQ(copy, expected);

    // Three times the size asked is not spent on it.
    LargeAnswer huge(3 * large, 3);
    ASSERT_TRUE(record.setMessage(&huge.response, &OpcUa_ReadResponse_EncodeableType));
    block = record.encoded().constData();
    record.clear();
    ASSERT_TRUE(next.setMessage(&first.response, &OpcUa_ReadResponse_EncodeableType));
    EXPECT_NE(next.encoded().constData(), block);
    next.clear();

    std::vector<std::unique_ptr<QvoResponseData>> records;
    for (int i = 0; i < 12; ++i) {
        records.push_back(std::make_unique<QvoResponseData>());
        ASSERT_TRUE(records.back()->setMessage(&first.response, &OpcUa_ReadResponse_EncodeableType));
    }
    for (const std::unique_ptr<QvoResponseData>& each : records)
        each->clear();
    // More than the process keeps idle: the oldest go once the heaps are
    // quiet.
    ASSERT_TRUE(kelvo::waitUntil([] { return !OpcUa_P_MemoryGiveBack_IsPending(); }));
    const qint64 kept = QvoKeptArrays::release();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, qint64(OPCUA_P_MEMORY_KEPT_MAPPED));
    EXPECT_LE(kept, qint64(OPCUA_P_MEMORY_KEPT_BLOCKS) * (large + 4096));
    EXPECT_EQ(QvoKeptArrays::release(), 0);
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
    UaResponseHeaderClass header;
    ASSERT_TRUE(read.setObject(&header));
    TraceStream in(bytes);
    EXPECT_TRUE(read.load(in, 0));
    EXPECT_FALSE(read.hasObject()) << "a loaded empty record drops what it held";
    EXPECT_TRUE(read.m_dateTime.isNull());
}

TEST(TraceRecords, AMessageRecordReadsBackItsObject)
{
    QvoRequestData request;
    request.m_dateTime = QDateTime(QDate(2024, 3, 1), QTime(12, 30, 15, 250));
    UaReadRequestClass wrapper;
    // The wrappers keep a Double field as a 32-bit integer in a trace.
    wrapper.setMaxAge(125);
    UaReadValueIdsClass nodes;
    ASSERT_TRUE(nodes.resize(3));
    wrapper.setNodesToRead(&nodes);
    ASSERT_TRUE(request.setObject(&wrapper));
    EXPECT_EQ(request.className(), QStringLiteral("UaReadRequestClass"));
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(request.save(stream)); });

    QvoRequestData copy;
    TraceStream in(bytes);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_EQ(copy.m_dateTime, request.m_dateTime);
    EXPECT_EQ(copy.encoded(), request.encoded());
    const std::unique_ptr<QObject> object = copy.object();
    auto* read = qobject_cast<UaReadRequestClass*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*read == wrapper) << read->toString().toStdString() << "\n" << wrapper.toString().toStdString();
    EXPECT_TRUE(in.atEnd());
}

// A file names the class to create: only the record kind's own classes
// are made, whatever else the program knows.
TEST(TraceRecords, EachRecordKindCreatesOnlyItsOwnClasses)
{
    const QByteArray header = bytesOf([](QDataStream& stream) {
        QvoResponseData fault;
        UaResponseHeaderClass wrapper;
        EXPECT_TRUE(fault.setObject(&wrapper));
        fault.save(stream);
    });
    {
        QvoResponseData response;
        TraceStream in(header);
        EXPECT_TRUE(response.load(in, 0)) << "a ServiceFault's header is a response";
        EXPECT_NE(qobject_cast<UaResponseHeaderClass*>(response.object().get()), nullptr);
    }
    {
        QvoRequestData request;
        TraceStream in(header);
        QString error;
        EXPECT_FALSE(request.load(in, 0, &error)) << "but never a request";
        EXPECT_FALSE(request.hasObject());
        EXPECT_TRUE(error.contains(QStringLiteral("UaResponseHeaderClass"))) << error.toStdString();
    }
    // The proxy's way in, a stack value with its type, and a wrapper alike.
    {
        QvoRequestData request;
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        EXPECT_FALSE(request.setMessage(&response, &OpcUa_ReadResponse_EncodeableType));
        UaReadResponseClass wrapper;
        EXPECT_FALSE(request.setObject(&wrapper));
        EXPECT_FALSE(request.hasObject());
        QvoResponseData kept;
        EXPECT_TRUE(kept.setMessage(&response, &OpcUa_ReadResponse_EncodeableType));
        EXPECT_EQ(kept.className(), QStringLiteral("UaReadResponseClass"));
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
        // Nothing follows the name: an accepted class gets as far as its
        // object's own bytes.
        const QString refused = QStringLiteral("cannot hold");
        QString error;
        QvoRequestData request;
        TraceStream requestStream(messageNamed(QLatin1String(c.className)));
        EXPECT_FALSE(request.load(requestStream, 0, &error));
        EXPECT_EQ(!error.contains(refused), c.inRequest) << error.toStdString();
        QvoResponseData response;
        TraceStream responseStream(messageNamed(QLatin1String(c.className)));
        EXPECT_FALSE(response.load(responseStream, 0, &error));
        EXPECT_EQ(!error.contains(refused), c.inResponse) << error.toStdString();
    }
}

// A response the stack writes but cannot read back (nested deeper than its
// decoder goes, as a hook may make it): no details, and the trace file holds
// it as absent, so that the rest of the file still reads.
TEST(TraceRecords, AMessageThatDoesNotReadBackIsSavedAsAbsent)
{
    OpcUa_ReadResponse deep;
    OpcUa_ReadResponse_Initialize(&deep);
    deep.NoOfResults = 1;
    deep.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
    OpcUa_DataValue_Initialize(deep.Results);
    OpcUa_DataValue* level = deep.Results;
    for (int i = 0; i < 150; ++i) {
        auto* inner = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
        OpcUa_DataValue_Initialize(inner);
        level->Value.Datatype = OpcUaType_DataValue;
        level->Value.ArrayType = OpcUa_VariantArrayType_Scalar;
        level->Value.Value.DataValue = inner;
        level = inner;
    }
    QvoServiceData call(ReadRequestId);
    UaReadRequestClass request;
    ASSERT_TRUE(call.m_pRequest->setObject(&request));
    ASSERT_TRUE(call.m_pResponse->setMessage(&deep, &OpcUa_ReadResponse_EncodeableType));
    OpcUa_ReadResponse_Clear(&deep);
    call.m_bResponseRecorded = true;
    EXPECT_EQ(call.m_pResponse->object(), nullptr);
    const std::unique_ptr<QvoDetailsNode> details(qvoCallDetails(call));
    ASSERT_EQ(details->numChildren(), 1);
    EXPECT_EQ(details->at(0)->name(), QStringLiteral("Request"));

    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(call.save(stream)); });
    EXPECT_EQ(bytes.right(10), QByteArray::fromHex("00000000FFFFFFFFFF00"));
    QvoServiceData copy(0);
    TraceStream in(bytes);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_TRUE(copy.m_pRequest->hasObject());
    EXPECT_FALSE(copy.m_pResponse->hasObject());
}

TEST(TraceRecords, AServiceRecordReadsBackItsFields)
{
    QvoServiceData call(ReadRequestId);
    call.m_iRequestRow = 3;
    call.m_iResponseOffset = 2;
    call.m_bHookApplied = true;
    call.m_uSecureChannelId = 0x80000001u;
    UaReadRequestClass request;
    UaResponseHeaderClass header;
    ASSERT_TRUE(call.m_pRequest->setObject(&request));
    ASSERT_TRUE(call.m_pResponse->setObject(&header));
    const QByteArray bytes = bytesOf([&](QDataStream& stream) { EXPECT_TRUE(call.save(stream)); });

    QvoServiceData copy(0);
    TraceStream in(bytes);
    ASSERT_TRUE(copy.load(in, 0));
    EXPECT_EQ(copy.m_iRequestRow, 3);
    EXPECT_EQ(copy.m_iResponseOffset, 2);
    EXPECT_EQ(copy.m_uTypeId, ReadRequestId);
    EXPECT_TRUE(copy.m_bHookApplied);
    EXPECT_EQ(copy.m_uSecureChannelId, 0x80000001u);
    EXPECT_NE(qobject_cast<UaReadRequestClass*>(copy.m_pRequest->object().get()), nullptr);
    EXPECT_NE(qobject_cast<UaResponseHeaderClass*>(copy.m_pResponse->object().get()), nullptr);

    // Every shorter stream is refused, never read past its end.
    for (int length = 0; length < bytes.size(); ++length) {
        QvoServiceData cut(0);
        TraceStream shortStream(bytes.left(length));
        EXPECT_FALSE(cut.load(shortStream, 0)) << length << " bytes";
    }
}
