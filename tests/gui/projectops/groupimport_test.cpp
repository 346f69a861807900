// Importing conformance groups into a copy of the installed project, as the
// user does from the group's context menu: a file that is no export, or an
// export that would write into another unit's scripts, changes nothing; a
// genuine export of one group lands in the other group's folder and runs.
#include "folderfiles.h"
#include "projectopswindow.h"

#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvoresultmodel.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"
#include "qvowexproject.h"


#include <gtest/gtest.h>

namespace
{
// Imports group files into a freshly installed project copy and checks the outcome on disk, in the
// tree and in a run. Before each test, one unit with a single logging script is added below "User
// Defined", ticked alone and saved. The tests then go through import(), which lets the scripted
// responder answer the question and the file request. A refusal is judged by comparing the whole
// folder with a snapshot, a success by the new files, the nodes and the log lines of a run.
class GroupImport : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the responder is already in place when the window
    // is made and the project loads.
    void SetUp() override
    {
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
        // The user's own unit, ticked alone.
        QvoConformanceModel* model = this->model();
        for (int row = 0; row < model->rowCount(); ++row)
            model->setActiveState(QvoCheckTreeModel::nodeFromIndex(model->index(row, 0)), Qt::Unchecked);
        QvoConformanceUnit* unit = nullptr;
        QModelIndex unitIndex, testCases;
        // Hands back the unit's index and that of its test case folder, which the next steps need.
        // The last argument is true here and false in the client project's test, whose export must
        // carry no init scripts.
        ASSERT_TRUE(model->addConformanceUnit(findRow(model, {"User Defined"}), "Mine", "mine", &unit, unitIndex, testCases, true));
        // The node's file name is relative to maintree; the script itself is written separately
        // below, at that same path.
        ASSERT_TRUE(model->addScript(testCases, "mine.js", "User Defined/Mine/Test Cases/mine.js", "mine", 1));
        model->setActiveState(QvoCheckTreeModel::nodeFromIndex(unitIndex), Qt::Checked);
        writeFile(m_project.path("maintree/User Defined/Mine/Test Cases/mine.js"), "addLog('mine ran');\n");
        // Both frame scripts hold just a comment, so the log line can come from mine.js alone.
        for (const char* frame : {"initialize.js", "cleanup.js"})
            writeFile(m_project.path("maintree/User Defined/Mine/Test Cases/") + frame, "// frame\n");
        ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    }
    // Asks the window's project on each call, so a test need not keep a model pointer across an
    // import.
    QvoConformanceModel* model() const { return m_window->project()->conformanceModel(); }
    // Import into the group with the user's Yes and file choice.
    bool import(const QString& group, const QString& file)
    {
        // Old messages must go first: the tests count and index the messages of one import.
        m_responder.messages.clear();
        m_responder.messageAnswer = QMessageBox::Yes;
        m_responder.fileAnswer = file;
        return m_window->project()->importConformanceGroup(findRow(model(), {group}), QString(), false);
    }

    InstalledCopy m_project;
    std::unique_ptr<QvoMainWindow> m_window;
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(GroupImport, NoExportAndAnExportIntoAnotherUnitsScriptChangeNothing)
{
    // The unit's name is new, but its script's file name is that of an existing script of "Session
    // Base". An import that wrote before checking would replace 001.js and show up in the folder
    // comparison.
    writeFile(m_project.path("hostile.xml"),
              "<UaConformaceGroupExport><ConformanceUnits><ConformanceUnit name=\"Imported\" description=\"d\"><TestCases>"
              "<TestCase name=\"x.js\" filename=\"Session Services/Session Base/Test Cases/001.js\" scriptsource=\"// "
              "OVERWRITTEN BY IMPORT\"/></TestCases></ConformanceUnit></ConformanceUnits></UaConformaceGroupExport>");
    const struct
    {
        const char* name;
        QString file;
        QString refused;
    } cases[] = {
        {"the library file", m_project.path("libmodel.xml"), "It is no conformance group export."},
        {"an entry with another unit's script", m_project.path("hostile.xml"),
         "Test case \"x.js\" of conformance unit \"Imported\": its file \"Session Services/Session Base/Test Cases/001.js\" "
         "belongs to conformance unit \"Session Base\"."},
    };
    // Taken after hostile.xml is written, as that file would otherwise count as a change. One
    // snapshot serves both cases, so the second also shows that nothing was left over from the
    // first.
    const QMap<QString, QByteArray> before = kelvo::folderFiles(m_project.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(import("User Defined", c.file));
        // The first message is the question answered with Yes, the second the refusal. Stops here
        // on another count, because at(1) needs both.
        ASSERT_EQ(m_responder.messages.size(), 2);
        EXPECT_EQ(m_responder.messages.at(1),
                  "Import refused|The file \"" + c.file + "\" was not imported; nothing was changed.\n" + c.refused);
        EXPECT_EQ(kelvo::folderFiles(m_project.path()), before);
        // The disk alone would not show a changed tree: the unit that was in the group before must
        // still be there.
        EXPECT_TRUE(findRow(model(), {"User Defined", "Mine", "Test Cases", "mine.js"}).isValid());
    }
}

TEST_F(GroupImport, AnExportOfOneGroupLandsInTheOtherGroupsFolderAndRuns)
{
    const QString exported = m_project.path("user.xml");
    ASSERT_TRUE(m_window->project()->exportConformanceGroup(findRow(model(), {"User Defined"}), exported));
    EXPECT_TRUE(import("Session Services", exported)) << m_responder.messages.join('\n').toStdString();
    EXPECT_EQ(readFile(m_project.path("maintree/Session Services/Mine/Test Cases/mine.js")), "addLog('mine ran');\n");
    const QModelIndex imported = findRow(model(), {"Session Services", "Mine", "Test Cases", "mine.js"});
    ASSERT_TRUE(imported.isValid());
    // The node's path must change from "User Defined/Mine/..." to "Session Services/Mine/...". The
    // old script still exists and logs the same line, so a run alone would not reveal a node
    // pointing to it.
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(imported)->dataNodeAs<QvoTestCaseNode>()->fileName(),
              "Session Services/Mine/Test Cases/mine.js");
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(imported)->checkedState(), Qt::Checked) << "the tick came along";

    // Only the imported unit runs, and green.
    model()->setActiveState(QvoCheckTreeModel::nodeFromIndex(findRow(model(), {"User Defined"})), Qt::Unchecked);
    // A direct connection runs the slot inside this call, so the results can be read on the next
    // line.
    QMetaObject::invokeMethod(m_window.get(), "sltStartDebugRun", Qt::DirectConnection);
    const QStringList lines = lastRunLines(*m_window->project()->resultModel());
    const int unit = lines.indexOf("Mine: mine");
    // indexOf gives -1 for a missing line and 0 for the first; both are ruled out before the line
    // above, the group's, is read.
    EXPECT_TRUE(unit > 0 && lines.at(unit - 1).startsWith("Session Services: ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Log: mine ran")) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("FAILED")) << lines.join('\n').toStdString();
}

// A client project's export carries no init and cleanup scripts; brought
// into a server project, its unit gets them as a unit added by hand does,
// and the program runs it green.
TEST_F(GroupImport, AClientProjectsUnitRunsInAServerProject)
{
    InstalledCopy client(QStringLiteral("ClientProjects"));
    const QString exported = client.path("client.xml");
    {
        // The block ends the client project's life before the import, so the exported file is all
        // that passes between the two projects.
        QvoWexProject project;
        // Comes before the load, which takes no path itself.
        project.setSettingsFile(client.info().projectFile);
        ASSERT_TRUE(project.loadFromCurrentDir());
        QvoConformanceModel* clientModel = project.conformanceModel();
        QvoConformanceUnit* unit = nullptr;
        QModelIndex unitIndex, testCases;
        ASSERT_TRUE(clientModel->addConformanceUnit(findRow(clientModel, {"User Defined"}), "FromClient", "client unit",
                                                    &unit, unitIndex, testCases, false));
        ASSERT_TRUE(clientModel->addScript(testCases, "probe.js", "User Defined/FromClient/Test Cases/probe.js", "probe", 0));
        clientModel->setActiveState(QvoCheckTreeModel::nodeFromIndex(unitIndex), Qt::Checked);
        writeFile(client.path("maintree/User Defined/FromClient/Test Cases/probe.js"), "addLog('the client unit ran');\n");
        ASSERT_TRUE(project.exportUserDefinedConformanceGroup(exported));
    }
    // A precondition: with init scripts in the export, finding them after the import would not
    // show that the import supplied them.
    ASSERT_FALSE(readFile(exported).contains("InitTestCase"));

    EXPECT_TRUE(import("Session Services", exported)) << m_responder.messages.join('\n').toStdString();
    const QString unitFolder = m_project.path("maintree/Session Services/FromClient/Test Cases/");
    for (const char* frame : {"initialize.js", "cleanup.js"})
        EXPECT_TRUE(QFile::exists(unitFolder + frame)) << frame;
    // The program run below reads the project from disk, so both the project and the ticks have to
    // be saved first.
    ASSERT_TRUE(m_window->project()->saveToCurrentDir()) << m_window->project()->saveErrors().join('\n').toStdString();
    ASSERT_TRUE(m_window->project()->saveSelection());

    const ProgramRun run = runProgram({"-h", "-c", "-s", m_project.path("copy.zel.xml")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QByteArray results = readFile(m_project.path("copy.results.xml"));
    EXPECT_TRUE(results.contains("the client unit ran")) << results.toStdString();
    EXPECT_FALSE(results.contains("Could not open file")) << results.toStdString();
}
