// Editing the conformance tree: units and test cases on disk and in the tree.
#include "../../unit/app_projectops/projectopstest.h"

#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
// Rows are addressed by their names from the top of the tree down, the form that row() and
// childNames() take.
const QStringList s_userDefined = {"User Defined"};
const QStringList s_u1TestCases = {"User Defined", "U1", "Test Cases"};
// The same place on disk, relative to the main tree. The closing slash lets a file name be
// appended directly, and the result is also the form that a test case's fileName() is compared
// with.
const QString s_u1Folder = QStringLiteral("User Defined/U1/Test Cases/");

// Builds a new list and leaves the shared constant alone: path(s_u1TestCases, "x.js") gives User
// Defined, U1, Test Cases, x.js.
QStringList path(const QStringList& names, const QString& last)
{
    return names + QStringList{last};
}

// Looks the row up by name on each call, so after a rename it has to be called with the new name.
QvoTestCaseNode* testCaseAt(TestProject& project, const QStringList& names)
{
    return QvoCheckTreeModel::nodeFromIndex(project.row(names))->dataNodeAs<QvoTestCaseNode>();
}

// GoogleTest builds a new fixture for each test, so files, rows and recorded messages of one test
// do not reach the next. The fixture's project is the one that gets initialize.js and cleanup.js;
// tests that need the other kind create a TestProject::Client beside it.
class ConformanceEditing : public ::testing::Test
{
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test works on a project
    // that could not be set up.
    void SetUp() override { ASSERT_TRUE(m_project.isValid()); }
    // Answers the next naming dialog with a typed name and description.
    void answerName(const QString& name, const QString& description = QString())
    {
        // Captures by value because the lambda runs later, when a dialog opens, and by then the
        // reference parameters may be gone. The answer stays in place until it is replaced, so one
        // call can serve several additions.
        m_responder.dialogAnswer = [=](QDialog* dialog) { return answerNameDialog(dialog, name, description); };
    }
    QvoWexProject& project() { return m_project.project(); }
    bool modified() { return project().conformanceModel()->m_bModified; }

    TestProject m_project;
    RecordingApplication m_application;
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(ConformanceEditing, AddingAUnitMakesItsFolderAndFrameTestCases)
{
    // The space is dropped on the way: "New Unit" is typed, and both the row and the folder are
    // called NewUnit.
    answerName("New Unit", "mine");
    project().addConformanceUnit(m_project.row(s_userDefined));
    EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2", "NewUnit"}));
    EXPECT_EQ(m_project.childNames({"User Defined", "NewUnit", "Test Cases"}), (QStringList{"initialize.js", "cleanup.js"}));
    EXPECT_TRUE(QDir(m_project.mainTree("User Defined/NewUnit")).exists());
    // The unit runs its init and cleanup test cases: they are on disk, each
    // saying what it is for.
    const QString testCases = m_project.mainTree("User Defined/NewUnit/Test Cases/");
    // The folder is listed by name, so cleanup.js comes first here, while the tree shows
    // initialize.js first.
    EXPECT_EQ(QDir(testCases).entryList(QDir::Files, QDir::Name), (QStringList{"cleanup.js", "initialize.js"}));
    for (const char* name : {"initialize.js", "cleanup.js"}) {
        QFile file(testCases + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Exactly one line break means the file holds a single comment line and nothing after it.
        EXPECT_TRUE(text.startsWith("// Runs ") && text.count('\n') == 1) << name << ": " << text.toStdString();
    }
    const auto* unit = QvoCheckTreeModel::nodeFromIndex(m_project.row({"User Defined", "NewUnit"}))->dataNodeAs<QvoConformanceUnit>();
    EXPECT_EQ(unit->description(), "mine");
    EXPECT_TRUE(unit->allowDeleting());
    EXPECT_TRUE(modified());

    // A client unit gets no init and cleanup test cases: they would not be saved.
    TestProject client(TestProject::Client);
    // The name given at the top of the test answers this dialog too, as the responder is not tied
    // to one project.
    client.project().addConformanceUnit(client.row(s_userDefined));
    EXPECT_TRUE(client.childNames({"User Defined", "NewUnit", "Test Cases"}).isEmpty());
    EXPECT_FALSE(QDir(client.mainTree("User Defined/NewUnit/Test Cases")).exists());
}

// A file already where the init or cleanup test case goes is the user's: kept.
TEST_F(ConformanceEditing, AddingAUnitKeepsFilesAlreadyThere)
{
    // The folder Old exists on disk but no row shows it. Adding the unit takes the folder over and
    // only fills in the file that is lacking, cleanup.js.
    m_project.writeFile("maintree/User Defined/Old/Test Cases/initialize.js", "// kept\n");
    answerName("Old");
    project().addConformanceUnit(m_project.row(s_userDefined));
    EXPECT_EQ(m_project.readFile("maintree/User Defined/Old/Test Cases/initialize.js"), "// kept\n");
    EXPECT_TRUE(QFile::exists(m_project.mainTree("User Defined/Old/Test Cases/cleanup.js")));
    EXPECT_TRUE(m_responder.messages.isEmpty()) << m_responder.messages.join('\n').toStdString();
}

TEST_F(ConformanceEditing, AddingAUnitFailsVisibly)
{
    // Differs from the existing unit U1 only in letter case and is still refused. A folder that
    // merely lies on disk without a unit is accepted, as the test with "Old" shows.
    answerName("u1");
    project().addConformanceUnit(m_project.row(s_userDefined));
    // Messages are recorded as title, bar, text. value(0) yields an empty string when nothing was
    // recorded, so a missing message fails the comparison instead of reading past the end.
    EXPECT_EQ(m_responder.messages.value(0), "Folder already exists|A folder with the name \"u1\" already exists.\nChoose another name.");

    // A file where the unit's folder should go.
    m_responder.messages.clear();
    m_project.writeFile("maintree/User Defined/Blocked", "a file");
    answerName("Blocked");
    project().addConformanceUnit(m_project.row(s_userDefined));
    EXPECT_EQ(m_responder.messages,
              QStringList{"Error creating ConformanceUnit|Can't create ConformanceUnit \"Blocked\" at location \"" +
                          m_project.mainTree("User Defined") + "\"."});
    // Neither the refused name nor the failed folder may leave a row behind.
    EXPECT_EQ(m_project.childNames(s_userDefined), (QStringList{"U1", "U2"}));

    m_responder.messages.clear();
    project().addConformanceUnit(QModelIndex());
    EXPECT_EQ(m_responder.messages, QStringList{"Internal error.|addConformanceUnit() pParentNode==0"});
    // Checked last so that it covers all three failed attempts: none of them may mark the project
    // as changed.
    EXPECT_FALSE(modified());
}

TEST_F(ConformanceEditing, AddingAScriptUsesTheTemplateAndGoesBeforeCleanup)
{
    // The template is found through the current directory, which belongs to the whole process. It
    // is put back right after the call, before any check, so that later code does not pick up this
    // template.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_project.path()));
    m_project.writeFile("defaultheader.txt", "/* header */\n// second line");
    answerName("x", "the x test");
    project().addConformanceScript(m_project.row(s_u1TestCases));
    QDir::setCurrent(previous);

    // The template above ends without a line break; the new script gets one.
    EXPECT_EQ(m_project.readFile("maintree/" + s_u1Folder + "x.js"), "/* header */\n// second line\n");
    EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t1.js", "t2.js", "x.js", "cleanup.js"}));
    const QvoTestCaseNode* added = testCaseAt(m_project, path(s_u1TestCases, "x.js"));
    EXPECT_EQ(added->fileName(), s_u1Folder + "x.js");
    EXPECT_EQ(added->description(), "the x test");
    const QList<QvoTestCaseNode*> unitTestCases =
        QvoCheckTreeModel::nodeFromIndex(m_project.row({"User Defined", "U1"}))->dataNodeAs<QvoConformanceUnit>()->testCaseList();
    // The unit's own list ends with the new script, although the tree shows cleanup.js after it.
    // Row order and list order are therefore not interchangeable.
    EXPECT_EQ(unitTestCases.last(), added);

    // Without a template the script starts empty; in a client project it goes last.
    TestProject client(TestProject::Client);
    // The current directory is restored by now, so the template written above is not picked up.
    // This project has no cleanup.js row to stay ahead of.
    client.project().addConformanceScript(client.row(s_u1TestCases));
    EXPECT_EQ(client.childNames(s_u1TestCases), (QStringList{"t1.js", "t2.js", "x.js"}));
    // Existence is checked on its own, so that the empty text below stands for an empty file and
    // not for a missing one.
    EXPECT_TRUE(client.exists("maintree/" + s_u1Folder + "x.js"));
    EXPECT_TRUE(client.readFile("maintree/" + s_u1Folder + "x.js").isEmpty());
}

TEST_F(ConformanceEditing, AddingAScriptKeepsAFileAlreadyThere)
{
    m_project.writeFile("maintree/" + s_u1Folder + "old.js", "kept content\n");
    // The typed "old" becomes old.js and meets the file written above. It gains a row, and its
    // content must not be replaced by a template or emptied.
    answerName("old");
    project().addConformanceScript(m_project.row(s_u1TestCases));
    EXPECT_EQ(m_project.readFile("maintree/" + s_u1Folder + "old.js"), "kept content\n");
    EXPECT_TRUE(m_project.childNames(s_u1TestCases).contains("old.js"));
}

TEST_F(ConformanceEditing, AddingAScriptFailsVisibly)
{
    // A folder that bears the script's name keeps a file from being created there, without relying
    // on access rights.
    QDir(m_project.mainTree(s_u1Folder)).mkdir("blocked.js");
    answerName("blocked");
    project().addConformanceScript(m_project.row(s_u1TestCases));
    // Fatal, because the next check indexes the first message.
    ASSERT_EQ(m_responder.messages.size(), 1);
    // Compared only up to the line break; the text after it is left open.
    EXPECT_TRUE(m_responder.messages[0].startsWith("Error creating file|Can't create file " +
                                                    m_project.mainTree(s_u1Folder + "blocked.js") + "\n"))
        << m_responder.messages[0].toStdString();
    EXPECT_FALSE(m_project.childNames(s_u1TestCases).contains("blocked.js"));

    m_responder.messages.clear();
    // The unit's row is one level too high: scripts are added on its Test Cases row. It is turned
    // down with the same message as an invalid index.
    for (const QModelIndex& index : {QModelIndex(), m_project.row({"User Defined", "U1"})})
        project().addConformanceScript(index);
    EXPECT_EQ(m_responder.messages, (QStringList{"Internal error.|AddConformanceScript() pParentNode==0", "Internal error.|AddConformanceScript() pParentNode==0"}));
}

TEST_F(ConformanceEditing, DeletingAScriptAsksOnlyWhenItsFileExists)
{
    // Each row gives the state before the call, the button pressed, and what must be gone
    // afterwards.
    const struct
    {
        const char* name;
        const char* testCase;
        bool fileThere;
        // Cancel in the last case is deliberate: if the question were asked after all, the row
        // would stay and the case would fail.
        QMessageBox::StandardButton answer;
        bool rowGone;
        bool fileGone;
    } cases[] = {
        {"Yes deletes the file too", "t1.js", true, QMessageBox::Yes, true, true},
        {"No keeps the file", "t1.js", true, QMessageBox::No, true, false},
        {"Cancel keeps both", "t1.js", true, QMessageBox::Cancel, false, false},
        {"a missing file is not asked about", "t2.js", false, QMessageBox::Cancel, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestProject project;
        // Takes over from the fixture's responder while it lives, so each case starts with an
        // empty message list.
        ScriptedResponder responder;
        responder.messageAnswer = c.answer;
        const QString file = project.mainTree(s_u1Folder + c.testCase);
        if (!c.fileThere)
            QFile::remove(file);
        project.project().deleteConformanceScript(project.row(path(s_u1TestCases, c.testCase)));
        EXPECT_EQ(responder.messages,
                  c.fileThere ? QStringList{"About to delete file|Do you also want to delete the file associated with this "
                                            "test case?\nFile: " + file}
                              : QStringList());
        EXPECT_EQ(project.childNames(s_u1TestCases).contains(c.testCase), !c.rowGone);
        EXPECT_EQ(QFile::exists(file), !c.fileGone);
    }
}

TEST_F(ConformanceEditing, DeletingAUnitAsksAboutItsFolder)
{
    const struct
    {
        QMessageBox::StandardButton answer;
        bool rowGone;
        bool folderGone;
    } cases[] = {
        {QMessageBox::Yes, true, true},
        {QMessageBox::No, true, false},
        {QMessageBox::Cancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TestProject project;
        ScriptedResponder responder;
        responder.messageAnswer = c.answer;
        project.project().deleteConformanceUnit(project.row({"User Defined", "U1"}));
        EXPECT_EQ(responder.messages,
                  QStringList{"About to delete ConformanceUnit|This will delete the ConformanceUnit and all included test "
                              "cases. Do you also want to delete the folder from the disk?\nFolder: " +
                              project.mainTree("User Defined/U1")});
        EXPECT_EQ(project.childNames(s_userDefined).contains("U1"), !c.rowGone);
        EXPECT_EQ(QDir(project.mainTree("User Defined/U1")).exists(), !c.folderGone);
        // The neighbouring unit's folder must survive whichever button was pressed.
        EXPECT_TRUE(QDir(project.mainTree("User Defined/U2")).exists());
    }

    // Rows that are no unit ask nothing.
    m_project.project().deleteConformanceUnit(m_project.row(s_u1TestCases));
    // This row lies below the unit and above its scripts, so it is the wrong kind for both calls.
    m_project.project().deleteConformanceScript(m_project.row(s_u1TestCases));
    EXPECT_TRUE(m_responder.messages.isEmpty());
}

TEST_F(ConformanceEditing, EditingPropertiesRenamesTheScript)
{
    QStringList proposed;
    // Reads the fields before answering, since the answer overwrites them. The dialog proposes the
    // name without its .js ending, the current description and the full path of the file.
    m_responder.dialogAnswer = [&](QDialog* dialog) {
        proposed = nameDialogFields(dialog);
        return answerNameDialog(dialog, "renamed", "new description");
    };
    project().editTestCaseProperties(m_project.row(path(s_u1TestCases, "t1.js")));
    EXPECT_EQ(proposed, (QStringList{"t1", "t1.js of the unit", m_project.mainTree(s_u1Folder + "t1.js")}));
    const QvoTestCaseNode* testCase = testCaseAt(m_project, path(s_u1TestCases, "renamed.js"));
    // Fatal, because the pointer is used below. Finding the node under the new name also shows
    // that the row was renamed.
    ASSERT_NE(testCase, nullptr);
    EXPECT_EQ(testCase->fileName(), s_u1Folder + "renamed.js");
    EXPECT_EQ(testCase->description(), "new description");
    EXPECT_TRUE(m_project.exists("maintree/" + s_u1Folder + "renamed.js"));
    EXPECT_FALSE(m_project.exists("maintree/" + s_u1Folder + "t1.js"));
    EXPECT_TRUE(modified());
}

TEST_F(ConformanceEditing, EditingPropertiesOfTheSameNameOrWithoutAFile)
{
    // The description alone changes no file.
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, QString(), "only this"); };
    // The answer carries a null name, and the script is still called t2.js afterwards.
    project().editTestCaseProperties(m_project.row(path(s_u1TestCases, "t2.js")));
    EXPECT_EQ(testCaseAt(m_project, path(s_u1TestCases, "t2.js"))->description(), "only this");
    EXPECT_TRUE(m_project.exists("maintree/" + s_u1Folder + "t2.js"));
    EXPECT_TRUE(modified());
    EXPECT_TRUE(m_responder.messages.isEmpty());

    // A missing script cannot be renamed: the name stays, the description changes.
    QFile::remove(m_project.mainTree(s_u1Folder + "t2.js"));
    answerName("other", "and this");
    project().editTestCaseProperties(m_project.row(path(s_u1TestCases, "t2.js")));
    // The failed rename does not stop the edit: the message appears, row and file name stay t2.js
    // together, and the new description is stored all the same.
    EXPECT_EQ(m_responder.messages, QStringList{"Internal error.|RenameConformanceNode() - can't rename file"});
    const QvoTestCaseNode* testCase = testCaseAt(m_project, path(s_u1TestCases, "t2.js"));
    ASSERT_NE(testCase, nullptr);
    EXPECT_EQ(testCase->fileName(), s_u1Folder + "t2.js");
    EXPECT_EQ(testCase->description(), "and this");

    // A file of the new name that no row shows stays, and the message names it.
    m_responder.messages.clear();
    // No row shows this file, so the dialog accepts the name and the obstacle is met only at the
    // rename. Both files must then be left as they were.
    m_project.writeFile("maintree/" + s_u1Folder + "stray.js", "// not a test case\n");
    answerName("stray");
    project().editTestCaseProperties(m_project.row(path(s_u1TestCases, "t1.js")));
    EXPECT_EQ(m_responder.messages, QStringList{"Can't rename file|The file \"" + m_project.mainTree(s_u1Folder + "stray.js")
                                                + "\" is in the way; the script keeps its name."});
    EXPECT_EQ(m_project.readFile("maintree/" + s_u1Folder + "stray.js"), "// not a test case\n");
    EXPECT_TRUE(m_project.exists("maintree/" + s_u1Folder + "t1.js"));
    EXPECT_NE(testCaseAt(m_project, path(s_u1TestCases, "t1.js")), nullptr);

    // Another test case's name is refused by the dialog, in any letter case.
    m_responder.messages.clear();
    // t2.js was removed from disk earlier in this test and only its row remains, so the refusal
    // comes from the tree and not from a file.
    answerName("T2");
    project().editTestCaseProperties(m_project.row(path(s_u1TestCases, "t1.js")));
    EXPECT_EQ(m_responder.messages.value(0).section('|', 0, 0), "File already exists");
}

TEST_F(ConformanceEditing, EditingPropertiesOfRowsThatAreNoTestCase)
{
    project().editTestCaseProperties(QModelIndex());
    project().editTestCaseProperties(m_project.row(s_u1TestCases));
    // The two messages tell the cases apart: no node at all, and a node of another kind.
    EXPECT_EQ(m_responder.messages, (QStringList{"Internal error.|RenameConformanceNode() - treeNode==0",
                                                 "Internal error.|RenameConformanceNode() - testCaseNode==0"}));
    // The row is checked before the dialog opens, so nobody types a name in vain.
    EXPECT_EQ(m_responder.dialogs, 0);
}

TEST_F(ConformanceEditing, CatalogueNamesThatLeaveTheMainTreeAreNotUsedAsPaths)
{
    // Written before the test first asks for a row, since the rows come from this catalogue.
    // Joined to the main tree, group ".." with unit "maintree" would lead to maintree/../maintree,
    // which is the main tree itself, and a new unit "escaped" would land beside it.
    m_project.writeFile("uaprofiles.xml",
                        "<UaProfiles><ProjectInfo ProjectType=\"ServerProject\"/><ConformanceGroups>"
                        "<ConformanceGroup name=\"..\" editable=\"true\"><ConformanceUnits>"
                        "<ConformanceUnit name=\"maintree\" editable=\"true\"><TestCases/></ConformanceUnit>"
                        "</ConformanceUnits></ConformanceGroup></ConformanceGroups></UaProfiles>");
    // With Yes ready as the answer, a deletion that got as far as asking would remove the folder
    // and fail the check below.
    m_responder.messageAnswer = QMessageBox::Yes;
    answerName("escaped");
    project().addConformanceUnit(m_project.row({".."}));
    project().deleteConformanceUnit(m_project.row({"..", "maintree"}));
    EXPECT_EQ(m_responder.dialogs, 0);
    EXPECT_TRUE(QDir(m_project.path("maintree")).exists()) << "the project's own maintree folder";
    EXPECT_FALSE(QDir(m_project.path("escaped")).exists());
}

TEST_F(ConformanceEditing, MovingAndSortingGoThroughTheModel)
{
    // Rows are looked up by name before each call, so a move never leaves a stale index in use.
    EXPECT_TRUE(project().moveDownConformanceNode(m_project.row(path(s_u1TestCases, "t1.js"))));
    EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t2.js", "t1.js", "cleanup.js"}));
    // Up and down again leaves t2.js ahead of t1.js, which gives the sort something to change.
    EXPECT_TRUE(project().moveUpConformanceNode(m_project.row(path(s_u1TestCases, "t1.js"))));
    EXPECT_TRUE(project().moveDownConformanceNode(m_project.row(path(s_u1TestCases, "t1.js"))));
    EXPECT_TRUE(project().sortCurrentTestCaseFolder(m_project.row(s_u1TestCases)));
    // Only the scripts between the two frame test cases are sorted; purely by name, cleanup.js
    // would come first.
    EXPECT_EQ(m_project.childNames(s_u1TestCases), (QStringList{"initialize.js", "t1.js", "t2.js", "cleanup.js"}));
    // A group row holds units and no test cases, so there is nothing to sort and the call returns
    // false.
    EXPECT_FALSE(project().sortCurrentTestCaseFolder(m_project.row(s_userDefined)));
}
