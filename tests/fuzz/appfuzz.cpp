/*
 * Sets up one process-wide environment for the fuzz targets and gives them two fixed paths in a
 * temporary folder. start() fills s_pFolder and s_pEngine, which the path and engine functions use
 * unchecked, so it must run before them. Failures end in fail(), whose abort makes libFuzzer
 * report the current input.
 */
#include "appfuzz.h"

#include "kelvostartup.h"
#include "qvopluginloader.h"
#include "qvostorageengineinterface.h"
#include "stackruntime.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace appfuzz {
namespace {

QTemporaryDir* s_pFolder = nullptr;
QvoStorageEngineInterface* s_pEngine = nullptr;

} // namespace

void start()
{
    // QApplication keeps references to argc and argv, so both must outlive this function.
    static int argc = 1;
    static char name[] = "kelvo-fuzz";
    static char* argv[] = {name, nullptr};
    // Read when QApplication is constructed, so it must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The readers report through the log; its lines would drown libFuzzer's.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    new QApplication(argc, argv);
    registerKelvoResources();
    static QvoStackRuntime stack;
    if (!stack.start())
        fail("the stack does not start");

    static QvoPluginLoader loader;
    loader.loadPlugins(QStringLiteral(KELVO_BIN_DIR));
    s_pEngine = loader.storageEngines().value(QStringLiteral("QArbelPlugin"), nullptr);
    if (!s_pEngine)
        fail("no XML storage engine in " KELVO_BIN_DIR "/plugins");

    s_pFolder = new QTemporaryDir;
    if (!s_pFolder->isValid())
        fail("no temporary folder");
}

QString writeInput(const uint8_t* data, size_t size)
{
    const QString path = s_pFolder->filePath(QStringLiteral("input"));
    QFile file(path);
    // Truncating keeps a 4-byte input from ending in the tail of an earlier 10-byte one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fail("the input cannot be written");
    return path;
}

QString scratchPath()
{
    return s_pFolder->filePath(QStringLiteral("written"));
}

QvoStorageEngineInterface* xmlEngine()
{
    return s_pEngine;
}

void fail(const char* what)
{
    fprintf(stderr, "fuzz target: %s\n", what);
    abort();
}

} // namespace appfuzz
