// What the program wires itself when it starts: the client-test proxy server,
// the projects' client trace model and the script classes the global
// functions hand values to. Seen through the program's own start-up, with
// nothing installed by the test.
#include "scripthosttest.h"

#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvoclienttracemodel.h"
#include "qvowexproject.h"
#include "uaserver.h"

#include <QApplication>
#include <QScriptEngine>
#include <QTimer>

#include <gtest/gtest.h>

TEST(StartupWiring, TheProgramMakesItsProxyServerTraceModelAndScriptWrappers)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    bool windowSeen = false;
    bool realProxyServer = false;
    bool realTraceModel = false;
    QString wrappers;
    QTimer::singleShot(200, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        windowSeen = window != nullptr;
        if (!window) {
            qApp->exit(99);
            return;
        }
        if (window->loadProject(project.info(), true)) {
            realProxyServer = dynamic_cast<UaServer*>(window->proxyServer()) != nullptr;
            realTraceModel = dynamic_cast<QvoClientTraceModel*>(window->project()->clientTraceModel()) != nullptr;
        }
        window->initializeScriptEngine();
        wrappers = window->scriptEngine()
                       ->evaluate("var s = findSettings('x'); addLog('code', new UaStatusCode(0x80020000));"
                                  "s.__proto__ === new UaStrings(0).__proto__")
                       .toString();
        window->cleanupScriptEngine();
        window->closeProject();
        window->close();
    });
    // The window looks for the storage engines beside the built program.
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    EXPECT_EQ(runKelvo(*qApp, {"kelvo"}), 0);
    EXPECT_TRUE(windowSeen);
    EXPECT_TRUE(realProxyServer) << "client-test state brings the program's proxy server";
    EXPECT_TRUE(realTraceModel) << "a project records into the program's trace model";
    EXPECT_EQ(wrappers, QStringLiteral("true")) << "findSettings gives a UaStrings, addLog takes a UaStatusCode";
    // The factory the start-up installed would reach the next window of
    // this test program.
    QvoMainWindow::setProxyServerFactory(nullptr);
}
