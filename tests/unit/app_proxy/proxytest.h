#ifndef PROXYTEST_H
#define PROXYTEST_H

#include <memory>

#include "clienttest.h"
#include "freeport.h"
#include "proxyclient.h"
#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uaserver.h"

// A script engine, a recorded application with an open project whose
// settings the test writes and whose client trace the proxy records into,
// and the proxy server the test makes.
class ProxyTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        QvoWexProject::setClientTraceFactory(
            [](int capacity, QObject* parent) -> QvoClientTraceInterface* { return new QvoClientTraceModel(capacity, parent); });
        m_project = std::make_unique<QvoWexProject>();
        m_application.m_pProject = m_project.get();
    }
    void TearDown() override
    {
        m_server.reset();
        m_application.m_pProject = nullptr;
        m_project.reset();
        QvoWexProject::setClientTraceFactory(nullptr);
        ClientTest::TearDown();
    }
    QvoClientTraceModel& trace() const
    {
        return *dynamic_cast<QvoClientTraceModel*>(m_project->clientTraceModel());
    }
    // The trace's rows once it shows that many (its move step runs in the
    // event loop), as "---> Read|<--- Read".
    QString traceRows(int count) const
    {
        QvoClientTraceModel& model = trace();
        turnEventsUntil([&] { return model.rowCount() >= count; });
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows << model.index(row, 1).data().toString();
        return rows.join(QLatin1Char('|'));
    }
    QvoServiceData* traceRecord(int row) const
    {
        return static_cast<QvoIndexData*>(trace().index(row, 0).internalPointer())->m_pServiceData;
    }
    void setSetting(const QString& key, const QString& value)
    {
        m_project->settingsModel()->writeSetting(key, value, false);
    }
    UaServer& makeServer()
    {
        m_server = std::make_unique<UaServer>(&m_application);
        return *m_server;
    }
    // An opc.tcp URL on 127.0.0.1 with a port that was free a moment ago.
    static QString freeEndpointUrl()
    {
        return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(kelvo::freeListenPort());
    }

    std::unique_ptr<QvoWexProject> m_project;
    std::unique_ptr<UaServer> m_server;
};

#endif // PROXYTEST_H
