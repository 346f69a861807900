// What the window shows when a run or a script has ended: the Results dock
// in front and the new run open at its first error, even behind an earlier
// run, whose double-click opens the script there; the status bar back at
// "Ready". And a script opened from the tree
// takes the keyboard.
#include "../scripthost/scripthosttest.h"

#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"
#include "qvoconformancemodel.h"
#include "qvooutputmodel.h"
#include "qvowexproject.h"
#include "scriptedit.h"

#include <QDockWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The run (top-level row) an index lies in.
QModelIndex runOf(QModelIndex index)
{
    while (index.parent().isValid())
        index = index.parent();
    return index;
}

// Shown in its tab group: the tabs behind it lie outside the window.
bool inFront(QvoMainWindow& window, const char* dock)
{
    const QDockWidget* widget = window.findChild<QDockWidget*>(QLatin1String(dock));
    return widget->isVisible() && window.rect().contains(widget->geometry());
}
} // namespace

TEST(RunResults, AFailingSecondRunIsShownAtItsFirstError)
{
    ProjectCopy project;
    ASSERT_TRUE(project.isValid());
    auto window = makeHostWindow();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->loadProject(project.info(), true));
    auto* results = window->findChild<QvoResultView*>();
    QvoResultModel* model = window->project()->resultModel();

    // The user looks at the Trace while the first, passing run goes.
    window->findChild<QDockWidget*>("Trace Dock Widget")->raise();
    QCoreApplication::processEvents();
    ASSERT_TRUE(inFront(*window, "Trace Dock Widget"));
    invokeSlot(*window, "sltStartDebugRun");
    QCoreApplication::processEvents();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(inFront(*window, "Results Dock Widget")) << "the results come to the front";
    EXPECT_EQ(runOf(results->currentIndex()).row(), 0);
    EXPECT_TRUE(results->isExpanded(model->index(0, 0)));

    window->findChild<QDockWidget*>("Trace Dock Widget")->raise();
    project.writeTestCase("A Group/A2", "t1.js", "addLog('first');\naddError('the value read differs');");
    invokeSlot(*window, "sltStartDebugRun");
    QCoreApplication::processEvents();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(inFront(*window, "Results Dock Widget"));
    EXPECT_FALSE(inFront(*window, "Trace Dock Widget"));

    const QModelIndex current = results->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(runOf(current).row(), 1) << "inside the second run";
    const QvoResultNode* finding = model->nodeFromIndex(current);
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(finding->result(), QvoTestResult::Error);
    EXPECT_EQ(model->index(current.row(), 2, current.parent()).data().toString(), "the value read differs");
    // Open down to it, and in view.
    for (QModelIndex open = current.parent(); open.isValid(); open = open.parent())
        EXPECT_TRUE(results->isExpanded(open));
    EXPECT_TRUE(results->viewport()->rect().intersects(results->visualRect(current)));

    // A double-click on it opens the script at the line that recorded it.
    ASSERT_EQ(window->currentEditor(), nullptr);
    // As a mouse gives it: a click, then the double-click.
    const QPoint row = results->visualRect(current).center();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    ScriptEdit* editor = window->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->fileName(), project.path("maintree/A Group/A2/Test Cases/t1.js"));
    EXPECT_EQ(editor->textCursor().blockNumber(), 1);
    EXPECT_EQ(window->focusWidget(), editor);
}

TEST(ScriptEnd, TheStatusBarIsReadyAgainAndAnOpenedScriptHasTheKeyboard)
{
    ProjectCopy project;
    ASSERT_TRUE(project.isValid());
    auto window = makeHostWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->loadProject(project.info(), true));

    // Opened from the tree (a double-click there): typing goes to the script.
    auto* tree = window->findChild<QDockWidget*>("Conformance Units Dock Widget")->widget();
    tree->setFocus();
    window->viewTestScript(
        window->project()->conformanceModel()->getNodeByRelativeFilePath("A Group/A1/Test Cases/t1.js"), false, 0);
    ScriptEdit* editor = window->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->focusWidget(), editor);

    // A script activated as a client test's hooks are: it ends at once.
    editor->setPlainText("var hooked = 1;");
    invokeSlot(*window, "sltActivateCurrent");
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(window->progressBar()->value(), 0);
}

// A Script Output file (-o) that cannot be written fails the run: an Error
// of the run's results, as the exit code and Script Output say, in a run of
// script files and in a run of the project alike.
TEST(RunResults, AFailedOutputFileIsAnErrorOfTheRun)
{
    for (const bool scriptFiles : {true, false}) {
        SCOPED_TRACE(scriptFiles ? "script files" : "project run");
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        project.writeFile(QStringLiteral("print.js"), "print('printed');\n");
        ProjectInfo info = project.info();
        if (scriptFiles)
            info.scriptFiles = QStringList{QStringLiteral("print.js")};
        ApplicationCfg cfg;
        cfg.scriptOutput = true;
        cfg.scriptOutputPath = project.path(QStringLiteral("no such folder/output.txt"));
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        QvoMainWindow window(cfg, info, nullptr);
        invokeSlot(window, "sltDoAutoRunTest");
        ASSERT_NE(window.project(), nullptr);
        QvoResultModel& model = *window.project()->resultModel();
        const QString failure =
            QStringLiteral("Error: Cannot write the Script Output file \"%1\": ").arg(cfg.scriptOutputPath);
        const QStringList dump = resultDump(model);
        EXPECT_EQ(dump.filter(failure).size(), 1) << dump.join('\n').toStdString();
        EXPECT_EQ(resultNode(model, -1)->result(), QvoTestResult::Error);
        EXPECT_EQ(window.getTestResult(), -1);
        QvoOutputModel* output = window.outputWidget()->model();
        output->flushPending();
        int said = 0;
        for (int row = 0; row < output->rowCount(); ++row)
            said += output->index(row, 0).data().toString().startsWith(failure.mid(7)) ? 1 : 0;
        EXPECT_EQ(said, 1);
    }
}

// A warning or an error in Script Output is a finding of the run, which the
// test result is read from: of the run made for what happens between runs
// while none is under way. Normal lines make none.
TEST(RunResults, ScriptOutputWarningsAndErrorsAreFindingsOfTheRun)
{
    const struct
    {
        const char* name;
        QList<QvoOutputWidget::Severity> lines;
        int result;
        QStringList results;
    } cases[] = {
        {"normal lines only", {QvoOutputWidget::Normal, QvoOutputWidget::Normal}, 0, {}},
        {"a warning",
         {QvoOutputWidget::Normal, QvoOutputWidget::Warning},
         1,
         {"Between Runs1 (Warning)", " Warning: line 2"}},
        {"a warning after an error",
         {QvoOutputWidget::Error, QvoOutputWidget::Warning},
         -1,
         {"Between Runs1 (Error)", " Error: line 1", " Warning: line 2"}},
        {"an error after a warning",
         {QvoOutputWidget::Warning, QvoOutputWidget::Error},
         -1,
         {"Between Runs1 (Error)", " Warning: line 1", " Error: line 2"}},
        {"normal after an error",
         {QvoOutputWidget::Error, QvoOutputWidget::Normal},
         -1,
         {"Between Runs1 (Error)", " Error: line 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(project.info(), true));
        QvoResultModel& model = *window->project()->resultModel();
        ASSERT_EQ(model.rowCount(), 0);
        EXPECT_EQ(window->getTestResult(), 0);
        int number = 0;
        for (QvoOutputWidget::Severity severity : c.lines)
            window->output(QStringLiteral("line %1").arg(++number), severity);
        EXPECT_EQ(window->getTestResult(), c.result);
        EXPECT_EQ(model.rowCount() > 0 ? resultDump(model) : QStringList(), c.results);
        window->outputWidget()->model()->flushPending();
        EXPECT_EQ(window->outputWidget()->model()->rowCount(), c.lines.size());
    }
}
