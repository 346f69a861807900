// Deleting a test case, a unit or a library script from the project's trees
// while its script is open in a tab: the question tells of unsaved changes,
// Cancel keeps everything, and afterwards no save writes the file back.
#include "scripthosttest.h"

#include "qvoconformancemodel.h"
#include "qvolibmodel.h"
#include "qvotabwidget.h"
#include "qvotreenode.h"
#include "qvowexproject.h"
#include "scriptedit.h"

#include <QAction>
#include <QFile>
#include <QTextCursor>

#include <functional>

#include <gtest/gtest.h>

namespace
{
// Each test loads a copy of a project into a host window, opens scripts in tabs with unsaved text,
// and then deletes or imports through the project. The responder answers the dialogs and records
// their texts, so its answer has to be set before the call that asks. What counts afterwards is
// the number of tabs, the files on disk and that Save All does not undo the result. Test case
// paths are relative to "maintree", library paths to "library".
const QString s_t1 = QStringLiteral("A Group/A1/Test Cases/t1.js");
const QString s_t2 = QStringLiteral("A Group/A1/Test Cases/t2.js");
const QString s_before = QStringLiteral("RunOnce/beforeTest.js");

// The members are public because the lambdas in the case table reach them through a
// DeletedDocuments pointer, which protected access from the derived test class would not allow.
class DeletedDocuments : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can rely on a loaded
        // project.
        ASSERT_TRUE(m_project.isValid());
        m_window = makeHostWindow();
        ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
    }

    QvoWexProject& project() { return *m_window->project(); }
    // Looks the node up by path on every call. A QModelIndex must not be kept across changes to
    // the model, and the tests delete rows.
    QModelIndex testRow(const QString& path)
    {
        QvoConformanceModel* model = project().conformanceModel();
        return model->indexOfNode(model->getNodeByRelativeFilePath(path));
    }
    QModelIndex libRow(const QString& path)
    {
        QvoLibModel* model = project().libModel();
        return model->indexFromNode(model->getNodeByRelativeFilePath(path));
    }

    // Opens the script in a tab and changes it without saving.
    void openModified(const QModelIndex& index, const char* slot)
    {
        // Test cases and library scripts open through different slots, hence the name as a
        // parameter. The direct connection ensures that the editor exists by the next line.
        QMetaObject::invokeMethod(m_window.get(), slot, Qt::DirectConnection, Q_ARG(QModelIndex, index));
        ASSERT_NE(m_window->currentEditor(), nullptr);
        // An edit through a cursor on the document marks it as modified, which is what makes the
        // later question mention unsaved changes.
        QTextCursor cursor(m_window->currentEditor()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n// unsaved"));
    }
    int tabs() const { return m_window->tabWidget()->count(); }

    // Members are destroyed in reverse order, so the window is gone before the project copy it
    // works on.
    ProjectCopy m_project;
    std::unique_ptr<QvoMainWindow> m_window;
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(DeletedDocuments, CancelKeepsTheTabAndYesClosesItForGood)
{
    // The row is a function rather than a stored index, because it is looked up again after each
    // step. The question holds the title, a bar and the text up to the file name; the rest is the
    // same for both cases and is added in the check.
    const struct
    {
        const char* name;
        QString file;
        std::function<QModelIndex(DeletedDocuments*)> row;
        const char* openSlot;
        std::function<void(DeletedDocuments*, const QModelIndex&)> remove;
        QString question;
    } cases[] = {
        {"a test case", m_project.path("maintree/" + s_t1), [](DeletedDocuments* t) { return t->testRow(s_t1); },
         "sltScriptTestActivated",
         [](DeletedDocuments* t, const QModelIndex& row) { t->project().deleteConformanceScript(row); },
         "About to delete file|Do you also want to delete the file associated with this test case?\nFile: "},
        {"a library script", m_project.path("library/" + s_before), [](DeletedDocuments* t) { return t->libRow(s_before); },
         "sltLibScriptActivated", [](DeletedDocuments* t, const QModelIndex& row) { t->project().deleteLibNode(row); },
         "Delete Script|Do you really want to delete the script?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // readFile takes a path relative to the project copy, while the table holds full paths as
        // the messages show them.
        const QByteArray saved = m_project.readFile(QDir(m_project.path()).relativeFilePath(c.file));
        openModified(c.row(this), c.openSlot);
        ASSERT_EQ(tabs(), 1);

        // Recorded messages pile up, and the comparison below expects exactly one; without
        // clearing, the second case would still hold those of the first.
        m_responder.messages.clear();
        m_responder.messageAnswer = QMessageBox::Cancel;
        c.remove(this, c.row(this));
        EXPECT_EQ(m_responder.messages,
                  QStringList{c.question + c.file + "\n\nAn open editor tab has unsaved changes, which will be lost:\n" + c.file});
        EXPECT_EQ(tabs(), 1);
        EXPECT_TRUE(m_window->currentEditor()->document()->isModified());
        EXPECT_TRUE(c.row(this).isValid()) << "the row stays";
        // The bytes on disk are still the old ones, so cancelling has not saved the unsaved text
        // either.
        EXPECT_EQ(m_project.readFile(QDir(m_project.path()).relativeFilePath(c.file)), saved);

        m_responder.messageAnswer = QMessageBox::Yes;
        c.remove(this, c.row(this));
        EXPECT_EQ(tabs(), 0);
        EXPECT_EQ(m_window->currentEditor(), nullptr);
        EXPECT_FALSE(QFile::exists(c.file));
        // Save All is where a leftover document would show itself by creating the file again.
        m_window->m_pActSaveAll->trigger();
        EXPECT_FALSE(QFile::exists(c.file)) << "Save All writes no deleted file";
    }
}

// A unit deleted without its folder takes the tabs of its scripts along:
// their unsaved text is not written into the kept files.
TEST_F(DeletedDocuments, DeletingAUnitClosesTheTabsOfItsScripts)
{
    const QByteArray t2 = m_project.readFile("maintree/" + s_t2);
    openModified(testRow(s_t2), "sltScriptTestActivated");
    // The library script does not belong to the unit; its tab must survive and must not be listed
    // in the question.
    openModified(libRow(s_before), "sltLibScriptActivated");
    // No keeps the unit's folder on disk while the unit itself leaves the project.
    m_responder.messageAnswer = QMessageBox::No;
    project().deleteConformanceUnit(testRow("A Group/A1"));
    // value(0) gives an empty string when nothing was asked, so the check fails instead of reading
    // past the end of the list.
    EXPECT_TRUE(m_responder.messages.value(0).endsWith("which will be lost:\n" + m_project.path("maintree/" + s_t2)))
        << m_responder.messages.value(0).toStdString();
    ASSERT_EQ(tabs(), 1) << "the library script's tab stays";
    EXPECT_EQ(m_window->currentEditor()->fileName(), m_project.path("library/" + s_before));
    m_responder.messageAnswer = QMessageBox::No;
    m_window->m_pActSaveAll->trigger();
    // The file still exists here, so its content is compared: the "// unsaved" line must not have
    // reached it.
    EXPECT_EQ(m_project.readFile("maintree/" + s_t2), t2);
}

// An import replaces the group's units: the tabs of their scripts go, and
// no save writes into the removed folders.
TEST_F(DeletedDocuments, ImportingAGroupClosesTheTabsOfTheUnitsItReplaces)
{
    // The exported "B Group" serves as import data for "A Group", so a successful import is
    // recognised by unit B1 appearing there in place of A1.
    ASSERT_TRUE(project().exportConformanceGroup(testRow("B Group"), m_project.path("b.xml")));
    openModified(testRow(s_t1), "sltScriptTestActivated");
    m_responder.messageAnswer = QMessageBox::Cancel;
    m_responder.fileAnswer = m_project.path("b.xml");
    // Cancelling makes the import return false and leaves the tab open; the same call is then
    // repeated with Yes.
    EXPECT_FALSE(project().importConformanceGroup(testRow("A Group"), QString(), false));
    EXPECT_TRUE(m_responder.messages.value(0).endsWith("which will be lost:\n" + m_project.path("maintree/" + s_t1)))
        << m_responder.messages.value(0).toStdString();
    EXPECT_EQ(tabs(), 1);

    m_responder.messageAnswer = QMessageBox::Yes;
    EXPECT_TRUE(project().importConformanceGroup(testRow("A Group"), QString(), false));
    EXPECT_EQ(tabs(), 0);
    m_window->m_pActSaveAll->trigger();
    EXPECT_FALSE(QFile::exists(m_project.path("maintree/" + s_t1)));
    EXPECT_TRUE(testRow("A Group/B1").isValid());
}
