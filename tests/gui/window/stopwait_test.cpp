// Stop while the running script waits for the slow reader of a named pipe:
// in print() for the reader of Script Output, in writeFile() for the reader
// of the file it writes; in a run of script files and in a Debug Run of the
// project. The run ends at once; what Script Output queued goes on to its
// reader, and a close gives it up through the waiting box.
#include "../scripthost/scripthosttest.h"

#include "qvoreaderwait.h"
#include "qvoreaderwaitdialog.h"
#include "qvoresultmodel.h"
#include "qvowexproject.h"
#include "slowpipe.h"
#include "waituntil.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QScriptEngine>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{
// Lines of 256 KiB: what waits for the reader beyond the 8 MiB the window
// holds for it when the printing waits is more than the reader could take
// within the test.
const char* const s_printing = "var line = new Array(1 << 18).join('p');\nfor (;;)\n    print(line);\n";
const char* const s_writing = "writeFile('data.fifo', new Array(1 << 20).join('w'));\nprint('after');\n";

const QString s_scriptStopped = QStringLiteral(" Warning: The script run has been stopped by the user.");
const QString s_testCaseStopped = QStringLiteral("    Skipped: The test case has been stopped by the user.");
} // namespace

TEST(StopWhileWaitingForAReader, TheRunEndsWellBeforeTheReaderCouldTakeWhatWaits)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A busy machine may hold the reader's thread up for a while.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 20000);
    const struct
    {
        const char* name;
        bool scriptFiles;
        const char* script;
        // The named pipe: Script Output's (-o), or the script's own.
        const char* pipe;
        bool output;
        // A line of the run's results that says it was stopped.
        QString stopped;
    } cases[] = {
        {"print() in a run of script files", true, s_printing, "output.fifo", true, s_scriptStopped},
        {"print() in a Debug Run", false, s_printing, "output.fifo", true, s_testCaseStopped},
        {"writeFile() in a run of script files", true, s_writing, "data.fifo", false, s_scriptStopped},
        {"writeFile() in a Debug Run", false, s_writing, "data.fifo", false, s_testCaseStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        // 2 KB a second: the MiB waiting for it take over eight minutes.
        const QString pipe = project.path(QLatin1String(c.pipe));
        kelvo::SlowPipe reader(pipe);
        ASSERT_TRUE(reader.isOpen()) << std::strerror(errno);
        reader.readSlowly();
        ProjectInfo info = project.info();
        if (c.scriptFiles) {
            project.writeFile(QStringLiteral("script.js"), c.script);
            info.scriptFiles = QStringList{QStringLiteral("script.js")};
        } else {
            project.writeTestCase(QStringLiteral("A Group/A1"), QStringLiteral("t1.js"), QLatin1String(c.script));
        }
        // The close at the end gives up what still waits for the reader.
        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Discard;
        responder.dialogAnswer = [](QDialog* dialog) {
            if (auto* box = qobject_cast<QvoReaderWaitDialog*>(dialog))
                box->giveUpButton()->click();
            return int(QDialog::Rejected);
        };
        bool ended = false;
        bool late = false;
        ApplicationCfg cfg;
        cfg.scriptOutput = c.output;
        cfg.scriptOutputPath = c.output ? pipe : QString();
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        auto window = std::make_unique<QvoMainWindow>(cfg, info, nullptr);
        // Rows this long take the wrapping view a while to measure at each
        // scroll; nobody looks at them here.
        window->outputWidget()->autoScrollAction()->trigger();
        if (!c.scriptFiles)
            ASSERT_TRUE(window->loadProject(info, true));

        // Stop once the script waits for the reader. A run still going a
        // minute later was not reached: its waits are given up and its
        // script ended, so that the test goes on.
        actWhen(*window, [] { return !qvoReaderWaits().isEmpty(); },
                [&] {
                    window->m_pActStopRun->trigger();
                    QTimer::singleShot(60000, window.get(), [&] {
                        if (ended)
                            return;
                        late = true;
                        qvoGiveUpReaderWaits();
                        if (QScriptEngine* engine = window->scriptEngine())
                            engine->abortEvaluation();
                    });
                });
        invokeSlot(*window, c.scriptFiles ? "sltDoAutoRunTest" : "sltStartDebugRun");
        ended = true;

        EXPECT_FALSE(late) << "the run went on after Stop";
        EXPECT_EQ(window->runState(), int(QvoMainWindow::RunIdle));
        const QStringList results = resultDump(*window->project()->resultModel());
        EXPECT_TRUE(results.contains(c.stopped)) << results.join('\n').toStdString();
        EXPECT_FALSE(outputLines(*window).contains(QStringLiteral("N|after")));
        EXPECT_TRUE(qvoReaderWaits().isEmpty());
        // What Script Output queued goes on to its reader while the window stays.
        const qint64 taken = reader.bytesRead();
        if (c.output)
            EXPECT_TRUE(kelvo::waitUntil([&] { return reader.bytesRead() > taken + 1000; }));
        window->close();
        EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr) << "closed";
        qvoGiveUpReaderWaits(false);
    }
}
