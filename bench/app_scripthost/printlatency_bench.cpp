// The main window shown (offscreen) with the installed default server
// project, its Script Output tab shown or behind another, while a script in
// its engine prints lines of 1 MB: how late the window's thread takes input.
// Another thread posts an event to the window's thread every 20 ms, as the
// platform does with a key or a click; the time reported is the longest any
// of them waited (the window answers within 1 s), the median beside it.
//   bench/app_scripthost_printlatency_bench --benchmark_filter=BM_InputWhilePrinting
#include "projectinfo.h"
#include "qvomainwindow.h"
#include "qvooutputwidget.h"
#include "applicationcfg.h"
#include "folderfiles.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QScriptEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// What the platform's input thread would post, stamped when posted.
class StampedEvent : public QEvent
{
public:
    explicit StampedEvent(qint64 posted)
        : QEvent(type())
        , m_posted(posted)
    {
    }
    static QEvent::Type type()
    {
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }
    qint64 posted() const { return m_posted; }

private:
    qint64 m_posted;
};

// On the window's thread: how long each stamped event waited.
class Receiver : public QObject
{
public:
    explicit Receiver(const QElapsedTimer& clock)
        : m_clock(clock)
    {
    }
    bool event(QEvent* event) override
    {
        if (event->type() != StampedEvent::type())
            return QObject::event(event);
        m_waits.push_back(m_clock.nsecsElapsed() - static_cast<StampedEvent*>(event)->posted());
        return true;
    }
    std::vector<qint64> m_waits;

private:
    const QElapsedTimer& m_clock;
};

void turnEvents(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_InputWhilePrinting(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const bool outputShown = state.range(1) != 0;
    QTemporaryDir dir;
    if (!dir.isValid() || !kelvo::copyFolder(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"), dir.path())) {
        state.SkipWithError("the default project could not be copied");
        return;
    }
    ProjectInfo info;
    info.projectFile = dir.filePath(QStringLiteral("default.zel.xml"));
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    const QString program = QStringLiteral("var s = 'x'; while (s.length < 1048576) s += s;\n"
                                           "for (var i = 0; i < %1; ++i)\n    print(s);\n")
                                .arg(lines);
    for (auto _ : state) {
        auto window = std::make_unique<QvoMainWindow>(ApplicationCfg(), ProjectInfo(), nullptr);
        if (!window->loadProject(info, true)) {
            state.SkipWithError("the project did not open");
            break;
        }
        window->resize(1280, 1000);
        window->show();
        // The docks are laid out once the window has its size.
        turnEvents(300);
        auto* outputDock = window->findChild<QDockWidget*>(QStringLiteral("Debug Output Dock Widget"));
        auto* resultsDock = window->findChild<QDockWidget*>(QStringLiteral("Results Dock Widget"));
        (outputShown ? outputDock : resultsDock)->raise();
        turnEvents(100);
        // A dock behind another's tab is visible to Qt, but not on screen.
        if (window->outputWidget()->visibleRegion().isEmpty() == outputShown) {
            state.SkipWithError("the Script Output tab is not as asked");
            break;
        }
        window->initializeScriptEngine();

        QElapsedTimer clock;
        clock.start();
        Receiver receiver(clock);
        std::atomic<bool> done{false};
        std::thread input([&] {
            while (!done) {
                QCoreApplication::postEvent(&receiver, new StampedEvent(clock.nsecsElapsed()));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        window->scriptEngine()->evaluate(program, QStringLiteral("print.js"), 1);
        const bool failed = window->scriptEngine()->hasUncaughtException();
        done = true;
        input.join();
        // What was posted during the script's last steps.
        QCoreApplication::processEvents();
        if (failed || receiver.m_waits.empty()) {
            state.SkipWithError("the script failed or no input was posted");
            break;
        }
        std::vector<qint64>& waits = receiver.m_waits;
        std::sort(waits.begin(), waits.end());
        state.SetIterationTime(waits.back() / 1e9);
        state.counters["median_ms"] = waits[waits.size() / 2] / 1e6;
        state.counters["script_s"] = clock.nsecsElapsed() / 1e9;
        window->cleanupScriptEngine();
        window.reset();
    }
}
// Lines printed, and 1 with the Script Output tab shown.
BENCHMARK(BM_InputWhilePrinting)
    ->Args({400, 1})
    ->Args({400, 0})
    ->Args({2000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The window's settings of the user stay as they are.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // No startup wizard waiting for an answer in the middle of a script.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/ShowStartupDialog"), false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
