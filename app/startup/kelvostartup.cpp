#include "kelvostartup.h"

#include "apptranslator.h"
#include "processarguments.h"
#include "qvomainwindow.h"
#include "qvoterminationsignals.h"
#include "stackruntime.h"
#include "uaserver.h"

#include <QApplication>
#include <QTextStream>

void registerKelvoResources()
{
    Q_INIT_RESOURCE(kelvo);
}

int runKelvo(QApplication& application, const QStringList& arguments)
{
    // A missing translation leaves the built-in English texts.
    g_myappTranslator.load(QStringLiteral("uakelvo_en"));
    application.installTranslator(&g_myappTranslator);
    registerKelvoResources();

    QvoStackRuntime stack;
    if (!stack.start())
        return -1;

    QvoMainWindow::setProxyServerFactory([](QvoMainWindow* window) -> QvoProxyServerControl* {
        return new UaServer(window);
    });
    int exitCode = -1;
    ApplicationCfg cfg;
    ProjectInfo info;
    if (processArguments(arguments, cfg, info)) {
        auto* window = new QvoMainWindow(cfg, info, nullptr);
        if (!info.hidden)
            window->show();
        {
            // A CI job's time-out or a Ctrl+C keeps what the run did. Taken
            // until the window is gone: what its end still writes is given
            // up after a signal as any wait is, and a second one ends it.
            const QvoTerminationSignals termination([&window] {
                if (window)
                    window->closeOnSignal();
            });
            QObject::connect(window, &QvoMainWindow::sigSignalledCloseCancelled, &termination,
                             &QvoTerminationSignals::takeNextAsFirst);
            exitCode = application.exec();
            if (info.autorun)
                exitCode = window->getTestResult();
            delete window;
            window = nullptr;
        }
    } else {
        // Without a word a CI job would only see exit code 255.
        QTextStream(stderr) << "kelvo: invalid command line: "
                            << arguments.mid(1).join(QLatin1Char(' ')) << '\n'
                            << commandLineUsage();
    }
    // Every stack object the window and its scripts made is gone by now.
    stack.stop();
    return exitCode;
}
