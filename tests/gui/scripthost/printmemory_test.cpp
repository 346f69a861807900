// What a script prints costs the real program what Script Output keeps, not
// what was printed: hidden or shown, with an -o file or without one. The
// script prints lines of 1 MB without ever letting the window's events
// turn, says it has printed them (a file it writes), then waits in a loop
// that turns no events either until the test lets it end (or five minutes
// have passed: a test that went leaves no program spinning).
#include "scripthosttest.h"

#include "kelvoenvironment.h"
#include "procmemory.h"
#include "waituntil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <memory>

#include <cstdio>

namespace
{
const int LineCharacters = 1000000;

// One run of the program, started at once; the runs of a test go on side by
// side, each process's memory its own.
struct PrintingRun
{
    PrintingRun(int lines, bool hidden, bool withOutput)
        : printedBytes(!withOutput ? 0 : lines == 1 ? qint64(sizeof "one line") : qint64(lines) * (LineCharacters + 1))
    {
        project.writeFile("go", "wait");
        project.writeFile("print.js", QStringLiteral("var line = new Array(%1).join('m');\n"
                                                     "for (var i = 0; i < %2; ++i)\n"
                                                     "    print(%3);\n"
                                                     "writeFile('printed', 'yes');\n"
                                                     "var end = Date.now() + 300000;\n"
                                                     "while (String(readFile('go')) != 'go' && Date.now() < end) {}\n")
                                          .arg(LineCharacters + 1)
                                          .arg(lines)
                                          .arg(lines == 1 ? QStringLiteral("'one line'") : QStringLiteral("line"))
                                          .toUtf8());
        QStringList arguments{"-c", "-s", project.projectFile(), "-f", "print.js"};
        if (hidden)
            arguments.prepend("-h");
        if (withOutput)
            arguments << "-o" << output;
        kelvo.setProcessEnvironment(kelvo::programEnvironment(config.path(), true));
        kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
    }

    // Looks once: the peak so far, and once the script has said it printed,
    // what the -o file holds while the script still runs; the script then
    // ends. True once the program has ended.
    bool look()
    {
        if (kelvo.state() == QProcess::NotRunning || kelvo.waitForFinished(1))
            return true;
        // Until the program has started, the child is a copy of this test's
        // own process, whose memory is not the program's.
        if (kelvo.state() != QProcess::Running)
            return false;
        peak = std::max(peak, kelvo::memoryOf(kelvo.processId(), "VmHWM"));
        if (!printed && QFileInfo::exists(project.path("printed"))) {
            printed = true;
            sincePrinted.start();
        }
        if (printed && !released) {
            // Written in blocks, what is left of one within a fraction of a
            // second: the script still waits meanwhile.
            outputWhilePrinting = QFileInfo(output).size();
            if (outputWhilePrinting < printedBytes && !sincePrinted.hasExpired(20000))
                return false;
            released = true;
            // Whole at once: the script never reads half of it.
            project.writeFile("go.new", "go");
            ::rename(QFile::encodeName(project.path("go.new")).constData(),
                     QFile::encodeName(project.path("go")).constData());
        }
        return false;
    }

    ProjectCopy project;
    QTemporaryDir config;
    const QString output = project.path("out.txt");
    QProcess kelvo;
    const qint64 printedBytes;
    bool printed = false;
    QElapsedTimer sincePrinted;
    bool released = false;
    qint64 peak = -1;
    qint64 outputWhilePrinting = -1;
};

struct Case
{
    const char* name;
    bool hidden;
    bool withOutput;
};
} // namespace

// 200 lines of 1 MB: a regular -o file holds every line as soon as the
// script has printed it, before the script ends, and the program holds
// little more than when its script prints one line.
TEST(PrintedLines, CostWhatScriptOutputKeepsNotWhatWasPrinted)
{
    const int lines = 200;
    const Case cases[] = {
        {"hidden, -o a file", true, true},
        {"hidden, no -o", true, false},
        {"shown, -o a file", false, true},
    };
    std::vector<std::unique_ptr<PrintingRun>> runs;
    // What a run that prints one line holds, hidden and shown.
    runs.push_back(std::make_unique<PrintingRun>(1, true, true));
    runs.push_back(std::make_unique<PrintingRun>(1, false, true));
    for (const Case& c : cases)
        runs.push_back(std::make_unique<PrintingRun>(lines, c.hidden, c.withOutput));
    EXPECT_TRUE(kelvo::waitUntil(
        [&] {
            bool ended = true;
            for (const auto& run : runs)
                ended = run->look() && ended;
            return ended;
        },
        std::chrono::seconds(150)));
    for (const auto& run : runs) {
        if (run->kelvo.state() != QProcess::NotRunning) {
            run->kelvo.kill();
            run->kelvo.waitForFinished();
        }
    }

    for (const auto& run : runs) {
        EXPECT_TRUE(run->printed);
        EXPECT_EQ(run->kelvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->kelvo.exitCode(), 0) << run->kelvo.readAllStandardError().toStdString();
    }
    const qint64 oneLineHidden = runs.at(0)->peak;
    const qint64 oneLineShown = runs.at(1)->peak;
    ASSERT_GT(oneLineHidden, 0);
    ASSERT_GT(oneLineShown, 0);
    EXPECT_EQ(runs.at(0)->outputWhilePrinting, qint64(sizeof "one line"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PrintingRun& run = *runs.at(i + 2);
        SCOPED_TRACE(c.name);
        const qint64 oneLine = c.hidden ? oneLineHidden : oneLineShown;
        EXPECT_LT(run.peak - oneLine, 160 * 1024 * 1024)
            << "one line: " << oneLine / 1024 << " KB, 200 MB printed: " << run.peak / 1024 << " KB";
        if (c.withOutput) {
            EXPECT_EQ(run.outputWhilePrinting, qint64(lines) * (LineCharacters + 1));
            EXPECT_EQ(QFileInfo(run.output).size(), qint64(lines) * (LineCharacters + 1));
        }
    }
}
