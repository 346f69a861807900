// Drives the real window on an X display through what a new user meets
// first and saves a screenshot of the whole screen at each step: the main
// window with a dock dragged and again after a restart, the server project
// after a run and after a failing one, the settings' Help page, the settings
// dialog with the server browser, the script debugger, and the client trace
// with details.
// Run by scripts/screenshots.sh, which starts the peer and prepares copies
// of the installed projects; not part of the tests.
#include "eventwait.h"
#include "kelvostartup.h"
#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvoinstalledprojects.h"
#include "qvomainwindow.h"
#include "qvosettingsdialog.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "stackruntime.h"
#include "uaserver.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScriptEngineDebugger>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
QString s_strOutDir;
int s_failures = 0;

void note(const QString& text)
{
    std::printf("screenshots: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void fail(const QString& text)
{
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(text));
    ++s_failures;
}

void grab(const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = QDir(s_strOutDir).filePath(name);
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path, "PNG"))
        fail(QStringLiteral("could not save %1").arg(path));
    else
        note(QStringLiteral("saved %1").arg(path));
}

// Nobody is there to answer: questions get "No", dialogs are cancelled.
class NoAnswers : public QvoDialogResponder
{
public:
    QString fileName(FileRequest, const QString&, const QString&, const QString&) override { return QString(); }
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        note(QStringLiteral("answered \"No\" to: %1: %2").arg(title, text));
        return QMessageBox::No;
    }
    int exec(QDialog*) override { return QDialog::Rejected; }
};

ProjectInfo projectAt(const QString& file)
{
    ProjectInfo info;
    info.projectFile = QFileInfo(file).absoluteFilePath();
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    return info;
}

// Loads the project, gives it the settings and loads it again, so that what
// starts with a project (the proxy server) starts with them.
bool openWithSettings(QvoMainWindow& window, const ProjectInfo& info, const QMap<QString, QString>& settings)
{
    if (!window.loadProject(info, true))
        return false;
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        window.project()->settingsModel()->writeSetting(it.key(), it.value(), false);
    window.project()->saveSettingsToCurrentDir();
    return window.loadProject(info, true);
}

QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // A browse name may show with its namespace index ("1:Kelvo").
        const QString text = index.data().toString();
        if (text == name || text.endsWith(QLatin1Char(':') + name))
            return index;
    }
    return QModelIndex();
}

// Opens the folders of a path in a tree ("Objects/Kelvo") and makes the
// last one current; false when a part is not found in time.
bool openPath(QTreeView& tree, const QStringList& names)
{
    QModelIndex current;
    for (const QString& name : names) {
        QModelIndex found;
        if (current.isValid())
            tree.expand(current);
        kelvo::waitTurningEvents([&]() {
            if (tree.model()->canFetchMore(current))
                tree.model()->fetchMore(current);
            found = childNamed(*tree.model(), current, name);
            return found.isValid();
        });
        if (!found.isValid())
            return false;
        current = found;
    }
    tree.setCurrentIndex(current);
    tree.scrollTo(current);
    return true;
}

void runAndWait(QvoMainWindow& window)
{
    window.m_pActStartDebugRun->trigger();
    if (!kelvo::waitTurningEvents([&]() { return window.runState() == QvoMainWindow::RunIdle; }, std::chrono::minutes(2)))
        fail(QStringLiteral("the run did not end"));
    QTest::qWait(1000);
}

void mainWindowAfterARun(QvoMainWindow& window)
{
    runAndWait(window);
    grab(QStringLiteral("main-window.png"));
}

// A second run that fails: the results come to the front at its error.
void resultsAfterAFailingRun(QvoMainWindow& window, const QString& script)
{
    QFile file(script);
    if (!file.open(QIODevice::Append | QIODevice::Text)) {
        fail(QStringLiteral("cannot change %1").arg(script));
        return;
    }
    file.write("\naddError(\"The value read differs from the value written (shown for the screenshot)\");\n");
    file.close();
    window.findChild<QDockWidget*>(QStringLiteral("Trace Dock Widget"))->raise();
    runAndWait(window);
    grab(QStringLiteral("results-after-failing-run.png"));
}

// A mouse event at a point of the window, the left button held or not.
void mouse(QWidget& window, QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
    QCoreApplication::processEvents();
}

// Drags the separator right of the Library dock by the distance, as a user
// does with the mouse; returns the dock's width afterwards.
int dragLibraryEdge(QvoMainWindow& window, int distance)
{
    auto* library = window.findChild<QDockWidget*>(QStringLiteral("Library Dock Widget"));
    QDockWidget* shown = library;
    for (QDockWidget* tab : window.tabifiedDockWidgets(library)) {
        if (window.rect().contains(tab->geometry()))
            shown = tab;
    }
    const QRect dock = shown->geometry();
    const QPoint edge(dock.right() + 1 + window.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) / 2,
                      dock.center().y());
    mouse(window, QEvent::MouseButtonPress, edge, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step)
        mouse(window, QEvent::MouseMove, edge + QPoint(distance * step / 10, 0), Qt::LeftButton);
    mouse(window, QEvent::MouseButtonRelease, edge + QPoint(distance, 0), Qt::NoButton);
    return shown->width();
}

QString iniEntry(const char* key)
{
    const QByteArray value = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                                       QStringLiteral("OPC Unified Architecture Kelvo"))
                                 .value(QLatin1String(key))
                                 .toByteArray();
    return QString::number(value.size()) + QStringLiteral(" bytes");
}

// The desktop's browser as far as the screenshots go: the page in a window.
class PageViewer : public QObject
{
    Q_OBJECT

public:
    PageViewer() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~PageViewer() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QTextBrowser browser;

public slots:
    void open(const QUrl& url)
    {
        browser.setSource(url);
        browser.setWindowTitle(url.toLocalFile());
        browser.resize(1100, 800);
        browser.show();
    }
};

void settingsHelpPage(QvoMainWindow& window)
{
    QvoWexProject* project = window.project();
    QvoSettingsDialog dialog(project->settingsModel(), project, &window);
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
    PageViewer viewer;
    dialog.findChild<QPushButton*>(QStringLiteral("btn_Help"))->click();
    if (!kelvo::waitTurningEvents(
            [&]() { return viewer.browser.isVisible() && !viewer.browser.toPlainText().isEmpty(); }))
        fail(QStringLiteral("the settings' Help page did not open: %1")
                 .arg(dialog.findChild<QLabel*>(QStringLiteral("lb_Description"))->text()));
    QTest::qWait(1000);
    grab(QStringLiteral("settings-help.png"));
    dialog.findChild<QPushButton*>(QStringLiteral("btn_Cancel"))->click();
}

void settingsWithBrowser(QvoMainWindow& window)
{
    QvoWexProject* project = window.project();
    QvoSettingsDialog dialog(project->settingsModel(), project, &window);
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
    auto* navigation = dialog.findChild<QTreeView*>(QStringLiteral("tv_Navigate"));
    if (!openPath(*navigation, {QStringLiteral("Server Test"), QStringLiteral("Session")}))
        fail(QStringLiteral("no Session folder in the settings"));
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btn_Browse"));
    button->click();
    auto* browse = dialog.findChild<QTreeView*>(QStringLiteral("tv_Browse"));
    // The browser connects while the dialog runs on.
    kelvo::waitTurningEvents([&]() { return browse->model() || button->text() == QLatin1String("Open Browser"); });
    if (!browse->model()
        || !openPath(*browse, {QStringLiteral("Objects"), QStringLiteral("Kelvo"), QStringLiteral("Int32")}))
        fail(QStringLiteral("the browser shows no Objects/Kelvo/Int32"));
    QTest::qWait(1500);
    grab(QStringLiteral("settings-browser.png"));
    dialog.findChild<QPushButton*>(QStringLiteral("btn_Cancel"))->click();
    kelvo::waitTurningEvents([&]() { return !dialog.isVisible(); });
}

void debuggerOnAScript(QvoMainWindow& window, const QString& script)
{
    QMetaObject::invokeMethod(&window, "sltOpenScriptFile", Q_ARG(QString, script), Q_ARG(int, 1));
    QCoreApplication::processEvents();
    // The run stops in the debugger at its first line and waits there.
    bool grabbed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QScriptEngineDebugger* debugger = window.scriptDebugger();
        if (grabbed || !debugger || !debugger->standardWindow()->isVisible())
            return;
        grabbed = true;
        QTest::qWait(1500);
        grab(QStringLiteral("debugger.png"));
        debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
    });
    poll.start(200);
    window.m_pActStartCurrentDebug->trigger();
    kelvo::waitTurningEvents([&]() { return grabbed && window.runState() == QvoMainWindow::RunIdle; },
                            std::chrono::minutes(1));
    poll.stop();
    if (!grabbed)
        fail(QStringLiteral("the debugger never showed"));
    if (QScriptEngineDebugger* debugger = window.scriptDebugger())
        debugger->standardWindow()->hide();
}

void clientTraceWithDetails(QvoMainWindow& window, const QString& node, const QString& client,
                            const QString& proxyUrl)
{
    QTemporaryDir state;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(node, {client, proxyUrl, state.path(), QStringLiteral("services")});
    // The proxy answers on this thread: events go on while the client runs.
    if (!kelvo::waitTurningEvents([&]() { return process.state() == QProcess::NotRunning; }, std::chrono::minutes(1)))
        fail(QStringLiteral("the node client did not finish"));
    note(QStringLiteral("client: %1").arg(QString::fromUtf8(process.readAllStandardOutput()).simplified()));

    QTreeView* trace = window.clientTraceView();
    QAbstractItemModel* model = trace->model();
    // The trace moves its rows in by timer, after the client has its answers.
    kelvo::waitTurningEvents([&]() {
        for (int row = 0; model && row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                if (model->index(row, column).data().toString().endsWith(QLatin1String("<--- Read")))
                    return true;
        return false;
    });
    QModelIndex chosen;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data().toString().endsWith(QLatin1String("<--- Read")))
                chosen = model->index(row, 0);
        }
    }
    if (!chosen.isValid() && model && model->rowCount() > 0)
        chosen = model->index(model->rowCount() - 1, 0);
    if (!chosen.isValid()) {
        fail(QStringLiteral("the client trace stayed empty"));
    } else {
        trace->setCurrentIndex(chosen);
        trace->scrollTo(chosen);
        window.expandDepthSpinBox()->setValue(2);
    }
    QTest::qWait(1000);
    grab(QStringLiteral("client-trace.png"));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s <out dir> <server project file> <server script> <client project file> "
                     "<peer url> <proxy url> <node client script>\n",
                     argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    registerKelvoResources();
    const QStringList arguments = QCoreApplication::arguments();
    s_strOutDir = arguments.at(1);
    QDir().mkpath(s_strOutDir);

    NoAnswers noAnswers;
    QvoDialogs::setResponder(&noAnswers);
    QvoStackRuntime stack;
    if (!stack.start())
        return 1;
    QvoInstalledProjects::setProgramDirectory(QStringLiteral(KELVO_BIN_DIR));
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    QvoMainWindow::setProxyServerFactory(
        [](QvoMainWindow* window) -> QvoProxyServerControl* { return new UaServer(window); });
    // Nobody answers the startup wizard here.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/ShowStartupDialog"), false);

    auto* window = new QvoMainWindow(ApplicationCfg(), ProjectInfo(), nullptr);
    window->show();
    QTest::qWaitForWindowExposed(window, 30000);
    QTest::qWait(1500);

    const QString peerUrl = arguments.at(5);
    if (!openWithSettings(*window, projectAt(arguments.at(2)), {{g_strKeyServerUrl, peerUrl}})) {
        fail(QStringLiteral("the server project did not open"));
    } else {
        // The first start's window, its Library dock dragged wider, then
        // quit and started again: the layout left comes back.
        QTest::qWait(1000);
        const int dragged = dragLibraryEdge(*window, 140);
        const QSize size = window->size();
        QTest::qWait(500);
        grab(QStringLiteral("dock-dragged.png"));
        window->close();
        // What the window manager does to a closed window reaches it before
        // the program ends.
        QTest::qWait(1000);
        delete window;
        note(QStringLiteral("saved at quit: geometry %1, server layout %2")
                 .arg(iniEntry("MainWindow/windowGeometry"), iniEntry("MainWindow/windowStateServerTest")));
        window = new QvoMainWindow(ApplicationCfg(), ProjectInfo(), nullptr);
        window->show();
        QTest::qWaitForWindowExposed(window, 30000);
        QTest::qWait(1500);
        if (!window->loadProject(projectAt(arguments.at(2)), true))
            fail(QStringLiteral("the server project did not open again"));
        QTest::qWait(1500);
        grab(QStringLiteral("main-window-restarted.png"));
        const int restored = dragLibraryEdge(*window, 0);
        note(QStringLiteral("window %1x%2 -> %3x%4, Library dock %5 px wide -> %6 px")
                 .arg(size.width()).arg(size.height()).arg(window->width()).arg(window->height())
                 .arg(dragged).arg(restored));
        if (window->size() != size || qAbs(restored - dragged) > 2)
            fail(QStringLiteral("the layout left at quit did not come back"));
        mainWindowAfterARun(*window);
        resultsAfterAFailingRun(*window, arguments.at(3));
        settingsHelpPage(*window);
        settingsWithBrowser(*window);
        debuggerOnAScript(*window, arguments.at(3));
    }

    const QMap<QString, QString> clientSettings{{QStringLiteral("/Client Test/Endpoint URL"), arguments.at(6)},
                                                {QStringLiteral("/Client Test/Underlying Server URL"), peerUrl}};
    if (!openWithSettings(*window, projectAt(arguments.at(4)), clientSettings)) {
        fail(QStringLiteral("the client project did not open"));
    } else {
        QTest::qWait(1500);
        clientTraceWithDetails(*window, QStringLiteral("node"), arguments.at(7), arguments.at(6));
    }

    window->close();
    delete window;
    stack.stop();
    return s_failures == 0 ? 0 : 1;
}

#include "screenshots.moc"
