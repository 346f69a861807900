// The project's run loops, driven through the window's run slots.
#include "scripthosttest.h"

#include "qvobacktraceresultnode.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvowexproject.h"
#include "eventwait.h"

#include <QAction>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Expected dump of an ordinary run in which every script passes. Each leading space is one level
// down: the run, then a group or library script, then the unit, its script and the script's log.
// A2 has neither an initialize.js nor a cleanup.js, so t1.js stands alone there. No line has a
// result suffix, because the dump leaves it out for a passed node. The first line holds the run's
// number, so tests that make a later run compare from mid(1).
const QStringList s_fullRun = {
    "Debug Run1",
    " beforeTest.js",
    "  Log: before",
    " A Group",
    "  A1",
    "   initialize.js",
    "    Log: A1/initialize.js",
    "   t1.js",
    "    Log: A1/t1.js",
    "   t2.js",
    "    Log: A1/t2.js",
    "   cleanup.js",
    "    Log: A1/cleanup.js",
    "  A2",
    "   t1.js",
    "    Log: A2/t1.js",
    " B Group",
    "  B1",
    "   initialize.js",
    "    Log: B1/initialize.js",
    "   t1.js",
    "    Log: B1/t1.js",
    "   cleanup.js",
    "    Log: B1/cleanup.js",
    " afterTest.js",
    "  Log: after",
};

// What is left after one run. The lists are copies taken as soon as the run slot returned; the
// window is kept alive so that a test can still ask it for its state, its test result and the
// nodes of its result model.
struct RunOutcome
{
    std::unique_ptr<QvoMainWindow> window;
    QStringList results;
    QStringList trace;
};

// Loads the project into a new window and calls one of its run slots by name. The call is direct,
// so the run is over when the results are read. If the project does not load, both lists stay
// empty, so an empty result list alone does not show that a run was tried; a test expecting one
// has to check the trace as well.
RunOutcome runProject(const ProjectCopy& project, const char* slot = "sltStartDebugRun")
{
    RunOutcome run;
    run.window = makeHostWindow();
    if (!run.window->loadProject(project.info(), true))
        return run;
    invokeSlot(*run.window, slot);
    run.results = resultDump(*run.window->project()->resultModel());
    run.trace = traceMessages(*run.window);
    return run;
}
} // namespace

// The baseline for the other tests: the unchanged project must give exactly s_fullRun, so a
// difference elsewhere comes from the script that test replaced.
TEST(RunLoops, GroupsRunByNameWithEachUnitFramedByItsInitAndCleanup)
{
    ProjectCopy project;
    ASSERT_TRUE(project.isValid());
    const RunOutcome run = runProject(project);
    EXPECT_EQ(run.results, s_fullRun);
    EXPECT_TRUE(run.trace.contains("Project::startTest(): Debug test run has been started."));
    EXPECT_TRUE(run.trace.contains("Project::startTest(): Test run has been finished."));
    // The engine lives only for the run.
    EXPECT_EQ(run.window->scriptEngine(), nullptr);
    EXPECT_EQ(run.window->runState(), int(QvoMainWindow::RunIdle));
    // A run with no error gives 0. A result of -1 appears below only where a loaded run holds an
    // error.
    EXPECT_EQ(run.window->getTestResult(), 0);
}

TEST(RunLoops, RequestsFromScriptsTakeEffectBetweenTestCases)
{
    // Each case replaces one script of one unit and leaves the rest of the project as copied. In
    // the first, initialize.js asks for the skip and then logs 'still running': the request does
    // not cut the script short, it is acted on when the script has ended. So t1.js and t2.js of A1
    // are missing, its cleanup.js appears once, and A2 and B1 run as usual.
    const struct
    {
        const char* name;
        const char* unit;
        const char* script;
        const char* text;
        QStringList expected; // lines of the run after "beforeTest.js"
        const char* trace;
    } cases[] = {
        {"a skip in the init passes over the unit's tests and runs its cleanup once",
         "A Group/A1", "initialize.js", "addLog('init'); stopCurrentUnit(); addLog('still running');",
         {" A Group (Skipped)", "  A1 (Skipped)", "   initialize.js (Skipped)", "    Log: init", "    Log: still running", "   cleanup.js",
          "    Log: A1/cleanup.js", "  A2", "   t1.js", "    Log: A2/t1.js", " B Group", "  B1", "   initialize.js",
          "    Log: B1/initialize.js", "   t1.js", "    Log: B1/t1.js", "   cleanup.js", "    Log: B1/cleanup.js",
          " afterTest.js", "  Log: after"},
         "Project::startTest(): Current conformance unit is skipped."},
        {"a skip in the cleanup ends the unit", "A Group/A1", "cleanup.js", "stopCurrentUnit();",
         {" A Group (Skipped)", "  A1 (Skipped)", "   initialize.js", "    Log: A1/initialize.js", "   t1.js",
          "    Log: A1/t1.js", "   t2.js", "    Log: A1/t2.js", "   cleanup.js (Skipped)", "  A2", "   t1.js", "    Log: A2/t1.js", " B Group", "  B1",
          "   initialize.js", "    Log: B1/initialize.js", "   t1.js", "    Log: B1/t1.js", "   cleanup.js",
          "    Log: B1/cleanup.js", " afterTest.js", "  Log: after"},
         "Project::startTest(): Current conformance unit is skipped."},
        {"a stop runs the unit's cleanup, then only afterTest.js", "A Group/A1", "t1.js", "stopTest();",
         {" A Group (Skipped)", "  A1 (Skipped)", "   initialize.js", "    Log: A1/initialize.js", "   t1.js (Skipped)",
          "   cleanup.js",
          "    Log: A1/cleanup.js", " afterTest.js", "  Log: after"},
         "Project::startTest(): Debug test has been stopped by the user."},
        {"an error does not end an ordinary run", "A Group/A2", "t1.js", "addError('bad');",
         {" A Group (Error)", "  A1", "   initialize.js", "    Log: A1/initialize.js", "   t1.js", "    Log: A1/t1.js",
          "   t2.js", "    Log: A1/t2.js", "   cleanup.js", "    Log: A1/cleanup.js", "  A2 (Error)", "   t1.js (Error)",
          "    Error: bad", " B Group", "  B1", "   initialize.js", "    Log: B1/initialize.js", "   t1.js",
          "    Log: B1/t1.js", "   cleanup.js", "    Log: B1/cleanup.js", " afterTest.js", "  Log: after"},
         "Project::startTest(): Test run has been finished."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        project.writeTestCase(QLatin1String(c.unit), QLatin1String(c.script), QLatin1String(c.text));
        const RunOutcome run = runProject(project);
        // The three lines left out are the run, " beforeTest.js" and "  Log: before". The run's
        // own line would carry a result suffix that differs between the cases, so the comparison
        // starts at " A Group".
        ASSERT_GE(run.results.size(), 3);
        EXPECT_EQ(run.results.mid(3), c.expected);
        EXPECT_TRUE(run.trace.contains(QLatin1String(c.trace))) << run.trace.join('\n').toStdString();
    }
}

// Stop from the user ends a test case that would never end on its own; the
// run goes on as after a stop between test cases, and the window is ready
// for the next run.
TEST(RunLoops, StopAbortsATestCaseThatNeverEnds)
{
    // Two ways of not ending: the first script never calls back into the host, the second does so
    // every 20 ms. Stop has to reach both, which needs events to be handled while the script is
    // still executing.
    const struct
    {
        const char* name;
        const char* script;
    } cases[] = {
        {"a loop", "addLog('looping'); while (true) {}"},
        {"a script polling a value", "addLog('looping'); while (true) wait(20);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        // The script logs before it starts to loop, and that log line is the sign that it is
        // running and can be stopped.
        project.writeTestCase("A Group/A1", "t1.js", QLatin1String(c.script));
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(project.info(), true));
        // The condition below reads this model during the run, so it is fetched beforehand and
        // must live until the slot returns.
        QvoResultModel& model = *window->project()->resultModel();
        // Set up before the run starts, because the slot does not return until the run has ended
        // and nothing after it could press Stop.
        actWhen(*window, [&] { return resultDump(model).contains("    Log: looping"); },
                [&] { window->m_pActStopRun->trigger(); });
        invokeSlot(*window, "sltStartDebugRun");
        const QStringList results = resultDump(*window->project()->resultModel());
        ASSERT_GE(results.size(), 3);
        // t2.js is missing and cleanup.js is there, as after stopTest() in a script. The
        // difference is the extra Skipped finding below t1.js, which tells that the script was cut
        // off rather than left to end.
        EXPECT_EQ(results.mid(3),
                  (QStringList{" A Group (Skipped)", "  A1 (Skipped)", "   initialize.js", "    Log: A1/initialize.js",
                               "   t1.js (Skipped)", "    Log: looping",
                               "    Skipped: The test case has been stopped by the user.", "   cleanup.js",
                               "    Log: A1/cleanup.js", " afterTest.js", "  Log: after"}));
        EXPECT_TRUE(traceMessages(*window).contains("Project::startTest(): Debug test has been stopped by the user."));
        EXPECT_EQ(window->runState(), int(QvoMainWindow::RunIdle));
        // The actions must be back in their idle state, or the user could not start the next run
        // from this window.
        EXPECT_FALSE(window->m_pActStopRun->isEnabled());
        EXPECT_TRUE(window->m_pActStartDebugRun->isEnabled());
        EXPECT_EQ(window->scriptEngine(), nullptr);

        // The next run, with a test case that ends, runs in full.
        project.writeTestCase("A Group/A1", "t1.js", "addLog('A1/t1.js');");
        // The same window is used again on purpose: a stop request left over from the first run
        // would show up here as a skipped or shortened run.
        invokeSlot(*window, "sltStartDebugRun");
        const QStringList next = resultDump(*window->project()->resultModel());
        ASSERT_FALSE(next.isEmpty());
        EXPECT_EQ(next.first(), QStringLiteral("Debug Run2"));
        // Only the first line differs from s_fullRun, as it now reads "Debug Run2".
        EXPECT_EQ(next.mid(1), s_fullRun.mid(1));
    }
}

// With init, test case and cleanup run together, the error must say which
// file is broken: its text and its back trace name the file and the line.
TEST(RunLoops, ASyntaxErrorNamesItsFileAndLine)
{
    // The file is given relative to the project folder, because the folder of the copy is known
    // only once the copy exists. A null unit means that the script is a library script and not a
    // unit's.
    const struct
    {
        const char* name;
        const char* unit;
        const char* script;
        QString file;
    } cases[] = {
        {"a test case", "A Group/A1", "t2.js", "maintree/A Group/A1/Test Cases/t2.js"},
        {"a unit's init", "A Group/A1", "initialize.js", "maintree/A Group/A1/Test Cases/initialize.js"},
        {"a library script", nullptr, "beforeTest.js", "library/RunOnce/beforeTest.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        // Only the third line is broken. With two good lines before it, the number 3 is right only
        // if lines are counted from the start of this file, and not from the start of the scripts
        // run together with it.
        const QString text = QStringLiteral("addLog('one');\naddLog('two');\nvar broken = ;\n");
        if (c.unit)
            project.writeTestCase(QLatin1String(c.unit), QLatin1String(c.script), text);
        else
            project.writeLibraryScript(QLatin1String(c.script), text);
        const RunOutcome run = runProject(project);
        // The expected place is the cleaned absolute path with the line number, for example
        // ".../Test Cases/t2.js:3". It is compared as text, so the path must have the same form as
        // in the message.
        const QString place = QDir::cleanPath(project.path(c.file)) + QStringLiteral(":3");
        // Exactly one line: the broken file must not be reported again for the other scripts of
        // its unit.
        EXPECT_EQ(run.results.filter("SyntaxError").size(), 1) << run.results.join('\n').toStdString();
        EXPECT_EQ(run.results.filter("Error: SyntaxError: Parse error at " + place).size(), 1)
            << run.results.join('\n').toStdString();
        // The back trace entry leads to the place as well.
        const QvoResultNode* node = resultNode(*run.window->project()->resultModel());
        QStringList places;
        // The dumps leave out back trace nodes, so the tree is walked here by hand. The type is
        // std::function and not auto because the lambda calls itself, and it captures by reference
        // to reach both itself and the list.
        std::function<void(const QvoResultNode*)> collect = [&](const QvoResultNode* n) {
            if (auto* trace = dynamic_cast<const QvoBackTraceResultNode*>(n))
                places << trace->fileName() + ':' + QString::number(trace->lineNumber());
            for (int i = 0; i < n->childrenCount(); ++i)
                collect(n->child(i));
        };
        // Checked before the walk, which uses the node without a test for null.
        ASSERT_NE(node, nullptr);
        collect(node);
        // One entry in the tree of the whole run, not just one below the broken script.
        EXPECT_EQ(places, QStringList{place});
    }
}

// A wrapper property given a value of the wrong type raises a TypeError that
// names the line of the write, at the top level of a script and in a function.
TEST(RunLoops, AWrongTypeWriteNamesItsLine)
{
    ProjectCopy project;
    project.writeTestCase("A Group/A1", "t1.js",
                          "var request = new UaActivateSessionRequest();\n\nrequest.UserIdentityToken = 5;\n");
    project.writeTestCase("A Group/A1", "t2.js",
                          "function write(request) {\n  request.UserIdentityToken = 5;\n}\n"
                          "write(new UaActivateSessionRequest());\n");
    const RunOutcome run = runProject(project);
    const QString folder = project.path("maintree/A Group/A1/Test Cases/");
    EXPECT_TRUE(run.results.contains("    Error: TypeError: <global>() at " + folder + "t1.js:3"))
        << run.results.join('\n').toStdString();
    // Inside a function the message is the caller's line, as for a call.
    EXPECT_TRUE(run.results.contains("    Error: TypeError: <global>() at " + folder + "t2.js:4"))
        << run.results.join('\n').toStdString();
}

// A skip belongs to the unit that asked for it: the one in A1 comes from a test case, the one in
// B1 from its init, and each must end only its own unit.
TEST(RunLoops, TwoSkipsInTwoUnitsRunEachCleanupOnce)
{
    ProjectCopy project;
    project.writeTestCase("A Group/A1", "t1.js", "stopCurrentUnit();");
    project.writeTestCase("B Group/B1", "initialize.js", "stopCurrentUnit();");
    const RunOutcome run = runProject(project);
    // The pattern is anchored with three spaces, the depth of a unit's script, so log lines that
    // mention cleanup.js do not count, while a node with a result suffix would. Only A1 and B1
    // have a cleanup.js, so two matches mean one for each.
    EXPECT_EQ(run.results.filter(QRegularExpression("^   cleanup\\.js")).size(), 2);
    // t2.js is what was left of A1 after the skip in t1.js. B1's t1.js is dropped by the skip in
    // its init, yet the cleanup of B1 still has to log.
    EXPECT_FALSE(run.results.contains("    Log: A1/t2.js"));
    EXPECT_FALSE(run.results.contains("    Log: B1/t1.js"));
    EXPECT_TRUE(run.results.contains("    Log: B1/cleanup.js"));
}

TEST(RunLoops, RunToFirstErrorStopsAfterTheFailingTestCase)
{
    // Whole dumps are compared here, including the first line, because the error has to show on
    // the run itself as "Debug Run1 (Error)". A null unit again stands for a library script.
    const struct
    {
        const char* name;
        const char* unit;
        const char* script;
        const char* text;
        QStringList expected;
    } cases[] = {
        {"addError in an init lets the unit's cleanup run", "A Group/A1", "initialize.js", "addError('init failed');",
         {"Debug Run1 (Error)", " beforeTest.js", "  Log: before", " A Group (Error)", "  A1 (Error)",
          "   initialize.js (Error)", "    Error: init failed", "   cleanup.js", "    Log: A1/cleanup.js",
          " afterTest.js", "  Log: after"}},
        {"an uncaught exception in a test case", "A Group/A2", "t1.js", "throw new Error('thrown');",
         {"Debug Run1 (Error)", " beforeTest.js", "  Log: before", " A Group (Error)", "  A1", "   initialize.js",
          "    Log: A1/initialize.js", "   t1.js", "    Log: A1/t1.js", "   t2.js", "    Log: A1/t2.js", "   cleanup.js",
          "    Log: A1/cleanup.js", "  A2 (Error)", "   t1.js (Error)", "    Error: Error: thrown", " afterTest.js",
          "  Log: after"}},
        {"an exception in beforeTest.js runs no group but afterTest.js", nullptr, "beforeTest.js", "undefinedFunction();",
         {"Debug Run1 (Error)", " beforeTest.js (Error)", "  Error: ReferenceError: Can't find variable: undefinedFunction",
          " afterTest.js", "  Log: after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        if (c.unit)
            project.writeTestCase(QLatin1String(c.unit), QLatin1String(c.script), QLatin1String(c.text));
        else
            project.writeLibraryScript(QLatin1String(c.script), QLatin1String(c.text));
        const RunOutcome run = runProject(project, "sltRunToFirstError");
        // B Group is in none of the expected lists: after the error only the cleanup of the
        // failing unit, if it has one, and afterTest.js still run. In the first case t1.js and
        // t2.js of A1 are left out as well, since the init failed before them.
        EXPECT_EQ(run.results, c.expected);
        EXPECT_TRUE(run.trace.contains("Project::startRunToError(): Run to first error run has been started."));
        // Asked only of the cases that fail inside a unit; the one failing in beforeTest.js has no
        // expectation for this message.
        if (c.unit)
            EXPECT_TRUE(run.trace.contains("Project::startRunToError(): Stopping on first error."));
        // A run to the first error started by hand leaves the test result alone.
        EXPECT_EQ(run.window->getTestResult(), 0);
    }
}

// The two run slots treat an empty selection differently: the debug run adds no run node at all,
// while the run to the first error adds a node with nothing below it.
TEST(RunLoops, NothingSelected)
{
    ProjectCopy project;
    project.selectNothing();
    const RunOutcome debug = runProject(project);
    EXPECT_TRUE(debug.results.isEmpty()) << "no run node";
    EXPECT_TRUE(debug.trace.contains("Project::startTest(): No test selected to run."));

    // runProject makes a new window and loads the project again, so the number starts at 1 here
    // too.
    const RunOutcome toError = runProject(project, "sltRunToFirstError");
    EXPECT_EQ(toError.results, QStringList{"Debug Run1"}) << "an empty run node, no library script";
    EXPECT_TRUE(toError.trace.contains("Project::startRunToError(): Test run has been finished."));
}

TEST(RunLoops, RunNodesAreNumberedAfterTheLoadedRunsWhichCountForTheTestResult)
{
    // The results file has to be in place before runProject, since it is read when the project is
    // loaded. It holds two runs, one with result 0, an error, and one with result 5, passed. The
    // new run therefore becomes number 3.
    ProjectCopy project;
    project.writeFile("run.results.xml",
                      "<UaZelResults>\n"
                      " <ResultNode name=\"Debug Run1\" timestamp=\"\" status=\"\" testresult=\"0\" description=\"\"/>\n"
                      " <ResultNode name=\"Debug Run2\" timestamp=\"\" status=\"\" testresult=\"5\" description=\"\"/>\n"
                      "</UaZelResults>\n");
    const RunOutcome run = runProject(project);
    ASSERT_FALSE(run.results.isEmpty());
    EXPECT_EQ(run.results.first(), QStringLiteral("Debug Run3"));
    // The new run itself is a full one without errors, so the -1 below can come only from the
    // loaded runs.
    EXPECT_EQ(run.results.mid(1), s_fullRun.mid(1));
    // The loaded error run is part of the results since the last clear.
    EXPECT_EQ(run.window->getTestResult(), -1);
}

TEST(RunLoops, DuringARunOnlyStopIsEnabledAndTheProgressCountsInitAndCleanup)
{
    ProjectCopy project;
    // The first script of the run waits, so the window's state can be seen.
    project.writeLibraryScript("beforeTest.js", "wait(1);");
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    // The start values are the opposite of what is expected. If the timer never fired during the
    // run, the checks below would fail instead of passing by chance.
    bool clearEnabled = true;
    bool stopEnabled = false;
    int maximum = -1;
    // A zero timer fires the next time events are handled. It is started just before the run, so
    // that moment lies inside the slot, while beforeTest.js waits.
    QTimer::singleShot(0, window.get(), [&] {
        clearEnabled = window->m_pActResultsClear->isEnabled();
        stopEnabled = window->m_pActStopRun->isEnabled();
        maximum = window->progressBar()->maximum();
    });
    invokeSlot(*window, "sltStartDebugRun");
    EXPECT_FALSE(clearEnabled) << "clearing would delete the running test case's node";
    EXPECT_TRUE(stopEnabled);
    // A1: 3 + 1, A2: 3, B1: 3.
    EXPECT_EQ(maximum, 10);
    EXPECT_TRUE(window->m_pActResultsClear->isEnabled());
    EXPECT_FALSE(window->m_pActStopRun->isEnabled());
}

TEST(RunLoops, AGlobalOfOneRunIsGoneInTheNext)
{
    ProjectCopy project;
    // Leaves two traces in the engine: a new global, and a host function replaced by one that
    // records an error. The check for leftOver comes first, so it can fail only through a value
    // from an earlier run.
    project.writeLibraryScript("beforeTest.js",
                               "if (typeof leftOver != 'undefined') addError('a global survived the run');\n"
                               "leftOver = 1;\n"
                               "print = function() { addError('print replaced'); };\n");
    // Calls the replaced print, which shows that scripts of the same run do share their globals.
    project.writeLibraryScript("afterTest.js", "print('after');");
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    invokeSlot(*window, "sltStartDebugRun");
    // The second run uses the same window without loading the project again, so only the run
    // itself can have reset the globals.
    invokeSlot(*window, "sltStartDebugRun");
    const QStringList second = resultDump(*window->project()->resultModel());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(second.first(), QStringLiteral("Debug Run2 (Error)"))
        << "the replaced print records an error in each run, nothing else";
    EXPECT_EQ(second.filter("survived").size(), 0);
    // One error, from this run's own replacement of print.
    EXPECT_EQ(second.filter("print replaced").size(), 1);
}

TEST(RunLoops, ClosingTheWindowDuringARunAbortsTheScriptAndClosesAfterTheRun)
{
    ProjectCopy project;
    // The wait is far longer than the test should take, so the run can go on only if closing the
    // window breaks it off. The log after it must then never appear.
    project.writeTestCase("A Group/A1", "t1.js", "addLog('waiting'); wait(60000); addLog('not reached');");
    auto window = makeHostWindow();
    ProjectInfo info = project.info();
    info.hidden = true; // no question
    ASSERT_TRUE(window->loadProject(info, true));
    QvoResultModel& model = *window->project()->resultModel();
    // The close comes while the slot is still running, as it would from a user, and not after it.
    actWhen(*window, [&] { return resultDump(model).contains("    Log: waiting"); }, [&] { window->close(); });
    invokeSlot(*window, "sltStartDebugRun");
    // The run went on to the unit's cleanup and afterTest.js, then the window closed.
    const QStringList results = resultDump(*window->project()->resultModel());
    // Read before the wait below, while the window and its project are still there. The missing B1
    // shows that closing ends the run in the way a stop does.
    EXPECT_FALSE(results.contains("    Log: not reached"));
    EXPECT_TRUE(results.contains("    Log: A1/cleanup.js"));
    EXPECT_FALSE(results.contains("    Log: B1/t1.js"));
    // The window may need more turns of the event loop to finish closing after the slot has
    // returned, so this is waited for and not checked at once.
    EXPECT_TRUE(kelvo::waitTurningEvents([] { return QvoMainWindow::m_pMainWindow == nullptr; }));
}
