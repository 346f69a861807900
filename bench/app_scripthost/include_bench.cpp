// A script that includes N distinct files, each once, in the main window's
// engine with the installed default server project open: the engine keeps
// every included text, so keeping one more must not cost more with each
// file kept before. The time per include stays flat as N grows.
#include "projectinfo.h"
#include "qvomainwindow.h"
#include "applicationcfg.h"
#include "folderfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScriptEngine>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void BM_IncludeDistinctFiles(benchmark::State& state)
{
    const int files = int(state.range(0));
    QTemporaryDir dir;
    if (!dir.isValid() || !kelvo::copyFolder(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"), dir.path())) {
        state.SkipWithError("the default project could not be copied");
        return;
    }
    QString program;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("included/file%1.js").arg(i);
        writeFile(dir.filePath(name), QStringLiteral("var included%1 = %1;\n").arg(i).toLatin1());
        program += QStringLiteral("include(\"%1\");\n").arg(name);
    }
    ProjectInfo info;
    info.projectFile = dir.filePath(QStringLiteral("default.zel.xml"));
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    for (auto _ : state) {
        // A new engine each time: it starts without kept texts.
        state.PauseTiming();
        auto window = std::make_unique<QvoMainWindow>(ApplicationCfg(), ProjectInfo(), nullptr);
        if (!window->loadProject(info, true)) {
            state.SkipWithError("the project did not open");
            break;
        }
        window->initializeScriptEngine();
        QScriptEngine* engine = window->scriptEngine();
        state.ResumeTiming();
        engine->evaluate(program, QStringLiteral("includes.js"), 1);
        state.PauseTiming();
        if (engine->hasUncaughtException()) {
            state.SkipWithError(engine->uncaughtException().toString().toUtf8().constData());
            break;
        }
        window.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(files);
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_IncludeDistinctFiles)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
