// The proxy server in the real main window: the project it records into
// goes only after the server has stopped, also with a call in flight; a
// hook registered by a script of the window's engine is named where it
// failed.
#include "../projectops/projectopswindow.h"
#include "../window/windowtestsupport.h"

#include "freeport.h"
#include "proxyclient.h"
#include "qvoclienttracemodel.h"
#include "qvoscriptsource.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uaserver.h"
#include "underlyingserver.h"

#include <QAction>
#include <QDir>
#include <QScriptEngine>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace
{
const QString KeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString KeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");

QString freeEndpointUrl()
{
    return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(kelvo::freeListenPort());
}

class ProxyWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvoMainWindow::setProxyServerFactory([](QvoMainWindow* window) { return new UaServer(window); });
        m_underlying = std::make_unique<UnderlyingServer>();
        ASSERT_TRUE(m_underlying->isOpen());
        m_window = makeProjectWindow();
        // The project is saved with the proxy's URLs and opened again, so
        // that the server it makes reads them.
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        QvoSettingsModel* settings = m_window->project()->settingsModel();
        settings->writeSetting(KeyEndpointUrl, m_url, false);
        settings->writeSetting(KeyUnderlyingUrl, m_underlying->url(), false);
        ASSERT_TRUE(m_window->project()->saveToCurrentDir());
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        ASSERT_NE(g_pUaServer, nullptr);
    }
    void TearDown() override
    {
        m_window.reset();
        m_underlying.reset();
        QvoMainWindow::setProxyServerFactory(nullptr);
    }
    QvoClientTraceModel* trace() const
    {
        return qobject_cast<QvoClientTraceModel*>(m_window->clientTraceView()->model());
    }

    // A Read in flight through the proxy, recorded, while the project is
    // left: the proxy must have stopped when the project's trace goes, and
    // the client gets an answer.
    void leaveWithCallInFlight(const std::function<void()>& leave, size_t held)
    {
        ProxyClient client;
        ASSERT_EQ(client.connect(m_url), OpcUa_Good);
        ASSERT_EQ(client.sendRead(UnderlyingServer::Hold, 1), OpcUa_Good);
        ASSERT_TRUE(m_underlying->waitForHeld(held));
        QvoClientTraceModel* model = trace();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(turnEventsUntil([&] { return model->rowCount() == 1; }));
        bool traceWentFirst = true;
        QObject::connect(model, &QObject::destroyed, [&] {
            traceWentFirst = g_pUaServer != nullptr || m_window->proxyServer() != nullptr;
        });
        leave();
        EXPECT_FALSE(traceWentFirst);
        EXPECT_TRUE(client.waitForAnswer().arrived);
    }

    ProgramDirectory m_program;
    InstalledCopy m_copy{QStringLiteral("ClientProjects")};
    QString m_url = freeEndpointUrl();
    std::unique_ptr<UnderlyingServer> m_underlying;
    std::unique_ptr<QvoMainWindow> m_window;
};
} // namespace

TEST_F(ProxyWindow, OpeningAnotherProjectStopsTheProxyBeforeTheOldTraceGoes)
{
    leaveWithCallInFlight([this] { ASSERT_TRUE(m_window->loadProject(m_copy.info(), true)); }, 1);
    // The new project's server records into the new trace.
    ASSERT_NE(g_pUaServer, nullptr);
    leaveWithCallInFlight([this] { m_window->closeProject(); }, 2);
    EXPECT_EQ(g_pUaServer, nullptr);
}

TEST_F(ProxyWindow, ANewServerRecordsOnlyWhileTheRecordToggleIsOn)
{
    m_window->m_pActClientTraceRecord->trigger();
    ASSERT_FALSE(m_window->m_pActClientTraceRecord->isChecked());
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    auto* server = dynamic_cast<UaServer*>(m_window->proxyServer());
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(server->traceEnabled());
    m_window->m_pActClientTraceRecord->trigger();
    EXPECT_TRUE(server->traceEnabled());
}

// A hook that throws what is no Error (a text, a number) carries no place
// of its own: it is named by its file and the first line of the addHook
// call that registered it. An Error names the line it was thrown at.
TEST_F(ProxyWindow, AHookThatThrowsNoErrorIsNamedWhereItsScriptRegisteredIt)
{
    m_window->initializeScriptEngine();
    QScriptEngine* engine = m_window->scriptEngine();
    ASSERT_NE(engine, nullptr);
    const QString file = QDir::cleanPath(m_copy.path(QStringLiteral("hooks.js")));
    const struct
    {
        const char* thrown;
        int line;
        const char* reported;
    } cases[] = {
        {"\"no value for you\"", 2, "no value for you"},
        {"42", 2, "42"},
        {"new Error(\"no value\")", 4, "Error: no value"},
    };
    OpcUa_UInt32 handle = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thrown);
        qvoEvaluateScript(engine,
                          QStringLiteral("var registered = true;\n"
                                         "addHook(632 /* ReadResponse */,\n"
                                         "        function (request, response) {\n"
                                         "            throw %1;\n"
                                         "        });\n")
                              .arg(QLatin1String(c.thrown)),
                          file);
        ASSERT_FALSE(engine->hasUncaughtException()) << engine->uncaughtException().toString().toStdString();
        ProxyClient client;
        ASSERT_EQ(client.connect(m_url), OpcUa_Good);
        ASSERT_EQ(client.sendRead(UnderlyingServer::Answer, ++handle), OpcUa_Good);
        EXPECT_EQ(client.waitForAnswer().value, UnderlyingServer::ReadValue) << "the response as it came";
        const QString reported = QStringLiteral("UaServer::callHookFunction: The hook for ReadResponse (632) failed at "
                                                "%1:%2, so the client gets the response unchanged: %3")
                                     .arg(file)
                                     .arg(c.line)
                                     .arg(QLatin1String(c.reported));
        EXPECT_TRUE(turnEventsUntil([&] { return traceMessages(*m_window).contains(reported); }))
            << traceMessages(*m_window).join(QLatin1Char('\n')).toStdString();
    }
    m_window->cleanupScriptEngine();
}
