/*
 * Builds recorded calls and takes them through the client trace model step by step, with no server
 * or timer involved. A record is created with its request, handed over with addRequest, given a
 * response, handed over again with addResponse, and becomes rows when moveNow runs. The rows can
 * then be read as text or saved as bytes. A test environment starts the stack before the first
 * test and stops it after the last, as the records and the raw WriteRequest rely on it. Helpers
 * report a failed step through EXPECT and carry on.
 */
#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoservicedata.h"
#include "stackruntime.h"
#include "uabrowserequestclass.h"
#include "uareadrequestclass.h"
#include "uareadresponseclass.h"
#include "uaresponseheaderclass.h"
#include "uascriptregistry.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_types.h"

#include <QDataStream>
#include <QScriptEngine>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TraceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A failed start leaves SetUp here, so no class is registered without a running stack.
        ASSERT_TRUE(m_stack.start());
        // The engine is only needed to make the registrations. Meta-type registration is
        // process-wide, so it outlasts this local engine.
        QScriptEngine engine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(&engine);
    }
    void TearDown() override { m_stack.stop(); }

private:
    QvoStackRuntime m_stack;
};

// The initialiser does the work: it registers the environment before main runs the tests. Google
// Test owns the object from then on, so it must not be deleted here.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);
} // namespace

QvoServiceData* newReadCall(double maxAge)
{
    auto* call = new QvoServiceData(ReadRequestId);
    UaReadRequestClass request;
    request.setMaxAge(maxAge);
    EXPECT_TRUE(call->m_pRequest->setObject(&request));
    return call;
}

QvoServiceData* newBrowseCall()
{
    auto* call = new QvoServiceData(BrowseRequestId);
    UaBrowseRequestClass request;
    EXPECT_TRUE(call->m_pRequest->setObject(&request));
    return call;
}

void setReadResponse(QvoServiceData* call, quint32 requestHandle)
{
    UaReadResponseClass response;
    // The caller owns the returned header wrapper. The handle must be set before setObject below
    // takes the response over.
    std::unique_ptr<UaResponseHeaderClass> header(response.getResponseHeader());
    header->setRequestHandle(requestHandle);
    EXPECT_TRUE(call->m_pResponse->setObject(&response));
}

// Adds two rows, but they show up only after the next moveNow.
void addCompleteRead(QvoClientTraceModel& model, double maxAge)
{
    QvoServiceData* call = newReadCall(maxAge);
    model.addRequest(call);
    setReadResponse(call);
    model.addResponse(call);
}

// Builds the request as the stack's own C structure. Each block comes from the stack's allocator,
// because the destructor frees the whole tree through the stack, and is initialised before use,
// since the allocator returns raw memory. count must not be negative: it is both the array length
// and, as size_t, a factor of the allocation size.
TinyValuesWrite::TinyValuesWrite(int count)
{
    auto* request = static_cast<OpcUa_WriteRequest*>(OpcUa_Memory_Alloc(sizeof(OpcUa_WriteRequest)));
    OpcUa_WriteRequest_Initialize(request);
    request->NoOfNodesToWrite = 1;
    request->NodesToWrite = static_cast<OpcUa_WriteValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_WriteValue)));
    OpcUa_WriteValue_Initialize(request->NodesToWrite);
    OpcUa_WriteValue& node = request->NodesToWrite[0];
    node.NodeId.Identifier.Numeric = 2258;
    node.AttributeId = 13;
    OpcUa_Variant& array = node.Value.Value;
    array.Datatype = OpcUaType_DataValue;
    array.ArrayType = OpcUa_VariantArrayType_Array;
    array.Value.Array.Length = count;
    array.Value.Array.Value.DataValueArray =
        static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * size_t(count)));
    for (int i = 0; i < count; ++i)
        OpcUa_DataValue_Initialize(&array.Value.Array.Value.DataValueArray[i]);
    m_pRequest = request;
}

TinyValuesWrite::~TinyValuesWrite()
{
    // Follows the type description through the request, freeing the node array and the DataValue
    // array inside it before the request itself.
    OpcUa_EncodeableObject_Delete(&OpcUa_WriteRequest_EncodeableType, &m_pRequest);
}

QvoServiceData* newTinyValuesWriteCall(const TinyValuesWrite& write)
{
    auto* call = new QvoServiceData(671);
    // value() is an untyped pointer, so the type passed beside it must be the one the structure
    // was built as.
    EXPECT_TRUE(call->m_pRequest->setMessage(write.value(), &OpcUa_WriteRequest_EncodeableType));
    return call;
}

void moveNow(QvoClientTraceModel& model)
{
    // The method is looked up by name at run time, so the text must match the model's method. A
    // direct connection runs it in the calling thread before returning, so the next line of a test
    // already sees the rows.
    QMetaObject::invokeMethod(&model, "internalAddData", Qt::DirectConnection);
}

QString rowsOf(const QvoClientTraceModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 1).data().toString();
    return rows.join(QLatin1Char('|'));
}

QByteArray saveToBytes(const QvoClientTraceModel& model)
{
    QByteArray bytes;
    TraceStream stream(&bytes);
    EXPECT_TRUE(model.save(stream));
    return bytes;
}

OpenCalls::~OpenCalls()
{
    // Gives back one reference per open call. A call kept here must therefore not get addResponse
    // too, or its reference would be given back twice.
    for (QvoServiceData* call : qAsConst(m_calls))
        call->release();
}

QvoServiceData* OpenCalls::request(QvoClientTraceModel& model, QvoServiceData* call)
{
    model.addRequest(call);
    m_calls.append(call);
    return call;
}
