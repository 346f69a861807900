#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoservicedata.h"
#include "stackruntime.h"
#include "uabrowserequestclass.h"
#include "uareadrequestclass.h"
#include "uareadresponseclass.h"
#include "uaresponseheaderclass.h"
#include "uascriptregistry.h"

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
        ASSERT_TRUE(m_stack.start());
        QScriptEngine engine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(&engine);
    }
    void TearDown() override { m_stack.stop(); }

private:
    QvoStackRuntime m_stack;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);
} // namespace

QvoServiceData* newReadCall(double maxAge)
{
    auto* call = new QvoServiceData(ReadRequestId);
    auto* request = new UaReadRequestClass;
    request->setMaxAge(maxAge);
    call->m_pRequest->m_pObject = request;
    return call;
}

QvoServiceData* newBrowseCall()
{
    auto* call = new QvoServiceData(BrowseRequestId);
    call->m_pRequest->m_pObject = new UaBrowseRequestClass;
    return call;
}

void setReadResponse(QvoServiceData* call, quint32 requestHandle)
{
    auto* response = new UaReadResponseClass;
    std::unique_ptr<UaResponseHeaderClass> header(response->getResponseHeader());
    header->setRequestHandle(requestHandle);
    call->m_pResponse->m_pObject = response;
}

void addCompleteRead(QvoClientTraceModel& model, double maxAge)
{
    QvoServiceData* call = newReadCall(maxAge);
    model.addRequest(call);
    setReadResponse(call);
    model.addResponse(call);
}

void moveNow(QvoClientTraceModel& model)
{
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
    for (QvoServiceData* call : qAsConst(m_calls))
        call->release();
}

QvoServiceData* OpenCalls::request(QvoClientTraceModel& model, QvoServiceData* call)
{
    model.addRequest(call);
    m_calls.append(call);
    return call;
}
