// Opening, closing and saving projects in the window.
#include "scripthosttest.h"

#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"
#include "qvosettingsnode.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDockWidget>
#include <QTimer>
#include <QTest>
#include <QPushButton>
#include <QMenu>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// Gives the project something unsaved: a top-level result node, with no parent (nullptr), that is
// in the result model but not yet in the results file. The tests below count on both effects:
// closing has a change to ask about, and the text "a run" turns up in run.results.xml only if the
// project was saved.
void addRun(QvoWexProject& project)
{
    project.resultModel()->add(new QvoResultNode("a run", QString(), true, QvoResultNode::NoStatusCode), nullptr);
}
} // namespace

TEST(ProjectLifecycle, ALoadedProjectFillsTheDocksAndTheDescriptor)
{
    ProjectCopy project;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    QvoWexProject* open = window->project();
    // Stops the test here on failure, since the checks below go through this pointer.
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(window->guiState(), QvoMainWindow::GuiServerTest);
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("OPC Unified Architecture Kelvo - %1").arg(project.projectFile()));
    EXPECT_EQ(window->projectInfo().projectDir, project.path());
    EXPECT_TRUE(window->projectInfo().isServer);
    EXPECT_EQ(window->recentProjects().list().first().projectFile, project.projectFile());
    // Compares pointers, so the view must show this project's own model and not one with equal
    // content.
    EXPECT_EQ(window->findChild<QvoResultView*>()->model(), open->resultModel());
    // The selection is read, and reading it is no change.
    EXPECT_TRUE(open->conformanceGroups().value("A Group")->activeState());
    // Both flags are checked after the group was found active, so the ticks did come from the
    // selection file without counting as the user's edits.
    EXPECT_FALSE(open->conformanceModel()->m_bModified);
    EXPECT_FALSE(open->isModified());
}

// Unlike a file that exists but cannot be parsed, a missing one costs the window its open project.
// A good project is loaded first so that there is something to lose.
TEST(ProjectLifecycle, AMissingProjectFileLeavesNoProjectOpen)
{
    ProjectCopy good;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(good.info(), true));
    ProjectInfo info = good.info();
    // Only the project file's path is changed; the rest of the info still describes the good
    // project, so the missing file is the one reason to fail.
    info.projectFile = good.path("missing.zel.xml");
    EXPECT_FALSE(window->loadProject(info, true));
    EXPECT_EQ(window->project(), nullptr) << "the project that was open is closed";
    EXPECT_EQ(window->guiState(), QvoMainWindow::GuiNoProject);
    // The info keeps the last project that did load, although project() is already null: a null
    // project does not mean empty info.
    EXPECT_EQ(window->projectInfo().projectFile, good.projectFile());
    EXPECT_TRUE(traceMessages(*window).contains("QvoMainWindow::loadProject(): Project file does not exist: \"" +
                                                good.path("missing.zel.xml") + "\""));
    // The run commands do nothing without a project.
    invokeSlot(*window, "sltStartDebugRun");
    // No engine was made, so the slot returned before it began a run.
    EXPECT_EQ(window->scriptEngine(), nullptr);
}

// A project whose files cannot be read whole is refused with a message that
// names the file and the reason; the window keeps what it had open, and the
// refused project's files stay as they were.
TEST(ProjectLifecycle, AProjectThatCannotBeReadKeepsTheOpenOne)
{
    // One file is damaged per round, in a fresh copy, so each kind of file has to cause the
    // refusal by itself.
    for (const char* file : {"run.zel.xml", "uaprofiles.xml", "libmodel.xml"}) {
        SCOPED_TRACE(file);
        ProjectCopy broken;
        const QByteArray whole = broken.readFile(file);
        broken.writeFile(file, whole.left(whole.size() / 2));
        // Read after the cut on purpose: in the round that damages run.zel.xml itself, this holds
        // the cut text, and the comparison at the end must expect that.
        const QByteArray settings = broken.readFile("run.zel.xml");

        ProjectCopy good;
        ScriptedResponder responder;
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(good.info(), true));
        QvoWexProject* open = window->project();
        // The answer to the file dialog that the Open action brings up. It has to be set before
        // the trigger, which asks for it at once.
        responder.fileAnswer = broken.projectFile();
        window->m_pActOpen->trigger();
        // The same pointer as before the attempt: the open project was neither closed nor loaded
        // again.
        EXPECT_EQ(window->project(), open);
        // The settings dialog of the open project still reads and writes its values.
        EXPECT_EQ(QvoSettingsNode::m_pModel, open->settingsModel());
        EXPECT_EQ(window->guiState(), QvoMainWindow::GuiServerTest);
        EXPECT_EQ(window->projectInfo().projectFile, good.projectFile());
        // Exactly one message, and a hard stop if there is none, because first() needs an element.
        ASSERT_EQ(responder.messages.size(), 1);
        const QString message = responder.messages.first();
        // The responder records a message box as its title and its text joined by "|", so this
        // checks the title and the next line the text.
        EXPECT_TRUE(message.startsWith("Could not load project|")) << message.toStdString();
        EXPECT_TRUE(message.contains("Cannot read \"" + broken.path(file) + "\": ")) << message.toStdString();
        // A column can only come from the parser's own error position, so the box passes on the
        // real reason and not just a general failure.
        EXPECT_TRUE(message.contains(", column ")) << "the reason: " << message.toStdString();
        EXPECT_TRUE(traceMessages(*window).contains("QvoMainWindow::loadProject(): Could not load project: \"" +
                                                    broken.projectFile() + "\""));

        window->m_pActSaveAll->trigger();
        // Destroyed before the files are compared: saving and tearing down the window are both
        // moments at which something could still be written.
        window.reset();
        EXPECT_EQ(broken.readFile(file), whole.left(whole.size() / 2));
        EXPECT_EQ(broken.readFile("run.zel.xml"), settings);
    }
}

// Files of the project that cannot be read whole are told in a message box
// naming them; the project opens, and nothing is written over them.
TEST(ProjectLifecycle, DamagedFilesOfAnOpenedProjectAreToldAndKept)
{
    ProjectCopy project;
    // Ends inside a start tag, so the XML cannot be read to its end.
    project.writeFile("run.results.xml", "<UaZelResults><ResultNode name=\"Debug Run1\"");
    // The first 100 bytes are held in a variable because the copy kept at the end is compared with
    // them byte for byte.
    const QByteArray selection = project.readFile("run.selection.xml").left(100);
    project.writeFile("run.selection.xml", selection);
    ScriptedResponder responder;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    // What follows "damaged-" is not known to the test, so the kept file is found by pattern and
    // its name is then expected in the message.
    const QStringList kept = QDir(project.path()).entryList({"run.results.xml.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    // The order matters below: the results file is told first, at index 0, and the selection file
    // second, at index 1.
    ASSERT_EQ(responder.messages.size(), 2) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages[0].startsWith("Project files|\"" + project.resultsFile() + "\" cannot be read whole ("))
        << responder.messages[0].toStdString();
    EXPECT_TRUE(responder.messages[0].contains("It is kept as \"" + project.path(kept.first()) + "\""));
    EXPECT_TRUE(responder.messages[1].startsWith("Project files|The selection file \"" + project.selectionFile()
                                                 + "\" cannot be read: line "))
        << responder.messages[1].toStdString();
    // A selection that cannot be read counts as nothing selected; no part of the damaged file is
    // applied.
    EXPECT_EQ(window->project()->countSelectedTestCases(), 0);
    EXPECT_EQ(window->getTestResult(), -1) << "as a run of the command line would end";

    // Saving puts a new selection in place of the damaged one, kept first.
    window->project()->conformanceModel()->m_bModified = true;
    // Set by hand to stand for a change by the user, so that Save All has a selection to write.
    window->m_pActSaveAll->trigger();
    const QStringList keptSelection = QDir(project.path()).entryList({"run.selection.xml.damaged-*"}, QDir::Files);
    ASSERT_EQ(keptSelection.size(), 1);
    EXPECT_EQ(project.readFile(keptSelection.first()), selection);
}

// Opening a project over an open one: the settings dialog shows and edits
// the values of the project now open, not of none.
TEST(ProjectLifecycle, TheSettingsOfAProjectOpenedOverAnotherAreTheOnesShown)
{
    // QvoSettingsNode::m_pModel is static, one pointer for whichever project is open. When one
    // project replaces another, it must end up at the new project's model, whatever closing the
    // old one does to it.
    ProjectCopy first;
    ProjectCopy second;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(first.info(), true));
    ASSERT_TRUE(window->loadProject(second.info(), true));
    EXPECT_EQ(QvoSettingsNode::m_pModel, window->project()->settingsModel());
    ASSERT_TRUE(window->loadProject(second.info(), true)) << "the same project again";
    // settingsModel() is asked again rather than compared with an earlier value, since loading may
    // have replaced the project object.
    EXPECT_EQ(QvoSettingsNode::m_pModel, window->project()->settingsModel());
}

TEST(ProjectLifecycle, OpeningAskedForByTheUser)
{
    ProjectCopy project;
    ScriptedResponder responder;
    auto window = makeHostWindow();

    // Inside the folder of the installed projects (here the program's own
    // folder stands in): refused.
    responder.fileAnswer = QCoreApplication::applicationDirPath() + QStringLiteral("/x.zel.xml");
    window->m_pActOpen->trigger();
    EXPECT_EQ(responder.messages, QStringList{"Invalid Path|It is not allowed to open the default project. Please select "
                                              "an existing project you created before or create a new project."});
    EXPECT_EQ(window->project(), nullptr);

    responder.fileAnswer = project.projectFile();
    window->m_pActOpen->trigger();
    ASSERT_NE(window->project(), nullptr);
    // The dialog gave only the project file, so the selection and results paths were derived from
    // it: run.zel.xml leads to run.selection.xml and run.results.xml.
    EXPECT_EQ(window->project()->selectionFile(), project.selectionFile());
    EXPECT_EQ(window->project()->resultsFile(), project.resultsFile());
    // The last request belongs to the second Open; the refused one had asked for a file too. Entry
    // 1 of a request is the dialog's title.
    EXPECT_EQ(responder.fileRequests.last().at(1), QStringLiteral("Open Project"));
}

TEST(ProjectLifecycle, AModifiedProjectIsSavedOnlyWhenTheUserSaysSo)
{
    // One row for each answer to the question. Only Cancel keeps the project open, and only Save
    // writes the results, so Discard is the row where both are false.
    const struct
    {
        QMessageBox::StandardButton answer;
        bool stillOpen;
        bool saved;
    } cases[] = {
        {QMessageBox::Cancel, true, false},
        {QMessageBox::Discard, false, false},
        {QMessageBox::Save, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ProjectCopy project;
        ScriptedResponder responder;
        responder.messageAnswer = c.answer;
        auto window = makeHostWindow();
        ASSERT_TRUE(window->loadProject(project.info(), true));
        addRun(*window->project());
        // closeFile() returns whether the project was closed. For Cancel, stillOpen is true and
        // false is expected; for Discard and Save, true is expected.
        EXPECT_EQ(window->closeFile(), !c.stillOpen);
        EXPECT_EQ(responder.messages, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        EXPECT_EQ(window->project() != nullptr, c.stillOpen);
        // Read from disk after the close: the added run is there for Save and absent for Cancel
        // and Discard.
        EXPECT_EQ(project.readFile("run.results.xml").contains("a run"), c.saved);
    }
}

TEST(ProjectLifecycle, AHiddenWindowAsksNothingWhenItCloses)
{
    ProjectCopy project;
    ScriptedResponder responder;
    ProjectInfo info = project.info();
    // Set in the info before loading, which is how the window learns that nobody sees it.
    info.hidden = true;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(info, true));
    // Without a change there would be no question to leave out, and the test would prove nothing.
    addRun(*window->project());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(responder.messages.isEmpty());
    // The static pointer is cleared by the close itself, not only when the test's window goes out
    // of scope.
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr);
}

TEST(ProjectLifecycle, SelectionFilesOfTheUsersChoice)
{
    ProjectCopy project;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    const QString copy = project.path("copy.selection.xml");
    // Saving under another name works as an export, while loading from another name, further down,
    // makes that file the project's own.
    window->saveSelection(copy);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(window->project()->selectionFile(), project.selectionFile()) << "the project keeps its own file";

    // Changes the selection file on disk only; the open project takes it over with the
    // loadSelection() that follows. The copy saved before still has the group selected, so the two
    // files can be told apart.
    project.selectNothing();
    window->loadSelection(project.selectionFile());
    EXPECT_FALSE(window->project()->conformanceGroups().value("A Group")->activeState());
    window->loadSelection(copy);
    EXPECT_TRUE(window->project()->conformanceGroups().value("A Group")->activeState());
    EXPECT_EQ(window->project()->selectionFile(), copy) << "later saves go to the loaded file";

    // A selection the command line gave as input is written when the user
    // saves it by name.
    project.writeFile("copy.selection.xml", "<!-- mine -->");
    // From here the file counts as input from the command line. Its content was just replaced by a
    // bare comment, so the check for the root element passes only if saving really wrote over it.
    window->project()->setInputSelectionFile(copy);
    window->saveSelection(copy);
    const QByteArray saved = project.readFile("copy.selection.xml");
    EXPECT_TRUE(saved.startsWith("<UaTestCaseSelection")) << saved.toStdString();
}

namespace
{
// Opens the conformance view's context menu on the row and triggers the
// menu entry of the action, as a user would.
void triggerFromContextMenu(QvoMainWindow& window, const QModelIndex& index, QAction* action)
{
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("Conformance Units Dock Widget"));
    ASSERT_NE(dock, nullptr);
    auto* view = qobject_cast<QTreeView*>(dock->widget());
    ASSERT_NE(view, nullptr);
    // A row under a collapsed parent has no rectangle. The rows are expanded, laid out at once
    // instead of at the next event, and scrolled into view, so that the centre of the row is a
    // point the view can map back.
    view->expandAll();
    view->doItemsLayout();
    view->scrollTo(index);
    // The slot is given a position, not an index. If the point hit another row, the menu would be
    // that row's.
    ASSERT_EQ(view->indexAt(view->visualRect(index).center()), index);
    bool offered = false;
    // Queued before the menu opens, because the slot does not return while the menu is up. The
    // timer fires in the menu's own event loop, looks through the entries and closes it; without
    // that the test would hang. If no menu appears, offered stays false.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // In the menu or one of its submenus.
            for (QAction* entry : menu->actions())
                offered = offered || entry == action || (entry->menu() && entry->menu()->actions().contains(action));
            menu->close();
        }
    });
    // A direct call, so it returns only after the menu has closed and offered has its final value.
    QMetaObject::invokeMethod(&window, "sltConformanceContextMenuRequested", Qt::DirectConnection,
                              Q_ARG(QPoint, view->visualRect(index).center()));
    ASSERT_TRUE(offered);
    // Triggered only after the menu is gone, so the dialog it opens does not run inside the
    // timer's callback.
    action->trigger();
}

// Finds the first child whose text in column 0 equals the name, or returns an invalid index. An
// invalid parent means the top level, so in nested calls an inner lookup that finds nothing makes
// the outer one search the top level.
QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        if (model.index(row, 0, parent).data().toString() == name)
            return model.index(row, 0, parent);
    }
    return QModelIndex();
}

// Fills in a name dialog as a user would and returns its result. A dialog without a nameEdit field
// is rejected. If OK does not accept the name, the result stays Rejected, so the caller sees a
// refusal.
int typeName(QDialog* dialog, const QString& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    if (!edit)
        return QDialog::Rejected;
    // Selected first so that typing replaces any text already in the field instead of adding to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, name);
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    return dialog->result();
}
} // namespace

// A unit made from the context menu, with an empty test case, runs green:
// its init and cleanup test cases exist from the start.
TEST(ProjectLifecycle, AUnitAddedFromTheContextMenuRunsGreen)
{
    ProjectCopy project;
    QByteArray catalogue = project.readFile("uaprofiles.xml");
    // Puts an empty, editable group before the closing tag of the catalogue, to be the row the new
    // unit is added under. This has to happen before the project is loaded.
    catalogue.replace("</ConformanceGroups>", "<ConformanceGroup name=\"User Defined\" description=\"mine\" "
                                              "editable=\"true\"><ConformanceUnits/></ConformanceGroup></ConformanceGroups>");
    project.writeFile("uaprofiles.xml", catalogue);
    // Nothing else is selected, so the run holds just the new unit and the expected dump can be
    // complete.
    project.selectNothing();
    ScriptedResponder responder;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    // The helper finds rows by their place in the view and needs a real popup menu, so the window
    // has to be on screen.
    window->show();
    QvoConformanceModel* model = window->project()->conformanceModel();

    // Set before the action is triggered, because the dialog asks for its answer during the
    // trigger.
    responder.dialogAnswer = [](QDialog* dialog) { return typeName(dialog, QStringLiteral("Mine")); };
    triggerFromContextMenu(*window, childNamed(*model, QModelIndex(), "User Defined"), window->m_pActAddConformanceUnit);
    const QModelIndex unit = childNamed(*model, childNamed(*model, QModelIndex(), "User Defined"), "Mine");
    ASSERT_TRUE(unit.isValid());
    responder.dialogAnswer = [](QDialog* dialog) { return typeName(dialog, QStringLiteral("empty")); };
    triggerFromContextMenu(*window, childNamed(*model, unit, "Test Cases"), window->m_pActAddConformanceScript);
    // The name typed was "empty"; the extension was added by the program.
    const QModelIndex testCase = childNamed(*model, childNamed(*model, unit, "Test Cases"), "empty.js");
    ASSERT_TRUE(testCase.isValid());
    // Ticks the new test case through the model, as a click on its box would; the run takes only
    // what is selected.
    model->setData(testCase, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(responder.messages.isEmpty()) << responder.messages.join('\n').toStdString();

    invokeSlot(*window, "sltStartDebugRun");
    const QStringList dump = resultDump(*window->project()->resultModel());
    // Each leading space is one level of depth: the unit "Mine" is at two, its scripts at three.
    // initialize.js and cleanup.js stand around empty.js although the test made neither, and no
    // error lines appear under them.
    EXPECT_EQ(dump, (QStringList{"Debug Run1", " beforeTest.js", "  Log: before", " User Defined", "  Mine", "   initialize.js",
                                 "   empty.js", "   cleanup.js", " afterTest.js", "  Log: after"}))
        << dump.join('\n').toStdString();
    // A test case that reports nothing still counts as passed.
    EXPECT_EQ(window->project()->resultModel()->getOverallResult(), QvoTestResult::Passed);
}
