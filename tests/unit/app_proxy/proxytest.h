#ifndef PROXYTEST_H
#define PROXYTEST_H

#include <QTcpServer>

#include <memory>

#include "clienttest.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uaserver.h"

// A script engine, a recorded application with an open project whose
// settings the test writes, and the proxy server the test makes.
class ProxyTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        m_project = std::make_unique<QvoWexProject>();
        m_application.m_pProject = m_project.get();
    }
    void TearDown() override
    {
        m_server.reset();
        m_application.m_pProject = nullptr;
        m_project.reset();
        ClientTest::TearDown();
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
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(probe.serverPort());
    }

    std::unique_ptr<QvoWexProject> m_project;
    std::unique_ptr<UaServer> m_server;
};

#endif // PROXYTEST_H
