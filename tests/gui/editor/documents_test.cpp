// Script documents in the main window's tabs, on a copy of the fixture
// project: opening, the modified mark, saving, closing with questions, going
// to a line, find, and what becomes of tabs when the project goes.
#include "scripthosttest.h"

#include "editortestsupport.h"
#include "findtextdialog.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvolibmodel.h"
#include "qvosettingsmodel.h"
#include "qvotabwidget.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"
#include "qvowexproject.h"

#include "eventwait.h"

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTest>
#include <QTextCodec>

#include <algorithm>
#include <csignal>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
// Both paths are relative to the test tree, the form getNodeByRelativeFilePath() takes. On disk
// they lie below maintree/, so code that touches the files adds that prefix, through maintree() or
// by hand.
const QString s_t1 = QStringLiteral("A Group/A1/Test Cases/t1.js");
const QString s_t2 = QStringLiteral("A Group/A1/Test Cases/t2.js");

// gtest builds a new fixture object for each test, so edits to the project's files, open tabs and
// prepared answers do not carry over from one test to the next.
class Documents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes gtest skip the test body, which is why the tests use
        // m_window and its project without checking them again.
        ASSERT_TRUE(m_project.isValid());
        m_window = makeHostWindow();
        ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
    }

    QvoTreeNode* testNode(const QString& path) const
    {
        // The lookup goes through the project that is loaded now. After a reload the same path
        // therefore gives a node of the new project, so fetch the node again instead of keeping a
        // pointer.
        return m_window->project()->conformanceModel()->getNodeByRelativeFilePath(path);
    }

    // Returns whatever editor is current afterwards, not proof that this path opened: if nothing
    // opens, that is the tab that was current before, or null without tabs. Tests that care also
    // check the title, the tab count or null.
    ScriptEdit* open(const QString& path)
    {
        m_window->viewTestScript(testNode(path), false, 0);
        return m_window->currentEditor();
    }

    // Gives the full path on disk, for QFile and for comparing with file names and messages.
    // readFile() and writeFile() of the project copy take paths relative to the project, so calls
    // to them spell the prefix out.
    QString maintree(const QString& relative) const { return m_project.path(QStringLiteral("maintree/") + relative); }

    QStringList tabTitles() const
    {
        QStringList titles;
        for (int i = 0; i < m_window->tabWidget()->count(); ++i)
            titles << m_window->tabWidget()->tabText(i);
        return titles;
    }

    QString currentTitle() const
    {
        return m_window->tabWidget()->tabText(m_window->tabWidget()->currentIndex());
    }

    // Inserts at the end through a cursor of its own on the document. That sets the modified mark
    // and can be undone, but it passes by the editor's key handling, its visible cursor and its
    // read-only state; a test about those has to send real keys.
    void type(ScriptEdit* editor, const QString& text)
    {
        QTextCursor cursor(editor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    }

    // Members are destroyed in reverse order, so the window goes before the project copy it was
    // loaded from. Keep the copy declared first.
    ProjectCopy m_project;
    std::unique_ptr<QvoMainWindow> m_window;
    ScriptedResponder m_responder;
};

// Another program writes the file: in place, or as editors and checkouts
// do, through a new file renamed over the old one.
void writeElsewhere(const QString& path, const QByteArray& bytes, bool rename)
{
    // The two ways look different to a file watcher. Committing a QSaveFile puts a new file at the
    // path, and a watch on the old one sees it vanish; writing in place keeps the same file and
    // changes its content. The ASSERTs leave this helper, not the calling test.
    if (rename) {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What is text and what is not is the locale's encoding's call; these tests
// are about UTF-8.
class LocaleEncoding
{
public:
    // The codec for the locale is global to the process. The initializer list runs before the
    // body, so the previous codec is remembered before it is replaced, and the destructor puts it
    // back even when an ASSERT leaves the test early. Qt owns the codecs; the pointer is not
    // deleted.
    explicit LocaleEncoding(const char* name)
        : m_pPrevious(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(name));
    }
    ~LocaleEncoding() { QTextCodec::setCodecForLocale(m_pPrevious); }

private:
    QTextCodec* m_pPrevious;
};
} // namespace

TEST_F(Documents, ATestCaseOpensOnceAndRecordsItsUnit)
{
    // The slot is called by name with the model index, as an activated tree item would call it.
    // The direct connection runs it before the next line. The result of invokeMethod() is not
    // looked at: a slot that was renamed shows up as a null editor below.
    const QModelIndex index = m_window->project()->conformanceModel()->indexOfNode(testNode(s_t1));
    QMetaObject::invokeMethod(m_window.get(), "sltScriptTestActivated", Qt::DirectConnection,
                              Q_ARG(QModelIndex, index));
    ScriptEdit* editor = m_window->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(tabTitles(), QStringList{"t1.js"});
    EXPECT_EQ(editor->fileName(), maintree(s_t1));
    EXPECT_EQ(m_window->tabWidget()->tabToolTip(0), maintree(s_t1));
    EXPECT_EQ(editor->toPlainText(), QString::fromUtf8(m_project.readFile(QStringLiteral("maintree/") + s_t1)));
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(editor->testCase()->name(), QStringLiteral("t1.js"));
    EXPECT_EQ(editor->conformanceUnit()->name(), QStringLiteral("A1"));
    EXPECT_TRUE(m_window->m_pActSave->isEnabled());

    open(s_t2);
    EXPECT_EQ(currentTitle(), QStringLiteral("t2.js"));
    // A second open must find the existing tab: the same editor pointer comes back and the tab
    // order stays as it was.
    EXPECT_EQ(open(s_t1), editor);
    EXPECT_EQ(tabTitles(), (QStringList{"t1.js", "t2.js"}));
    EXPECT_EQ(m_window->documentEditor(editor->testCase()), editor);

    // Folders, units and groups are no scripts.
    m_window->viewTestScript(testNode(QStringLiteral("A Group/A1")), false, 0);
    m_window->viewTestScript(nullptr, false, 0);
    EXPECT_EQ(tabTitles().size(), 2);
}

TEST_F(Documents, ALibraryScriptOpensWithoutAUnit)
{
    QvoLibNode* node = m_window->project()->libModel()->getNodeByRelativeFilePath(QStringLiteral("RunOnce/beforeTest.js"));
    ASSERT_NE(node, nullptr);
    const QModelIndex index = m_window->project()->libModel()->indexFromNode(node);
    QMetaObject::invokeMethod(m_window.get(), "sltLibScriptActivated", Qt::DirectConnection,
                              Q_ARG(QModelIndex, index));
    ScriptEdit* editor = m_window->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(currentTitle(), QStringLiteral("beforeTest.js"));
    EXPECT_EQ(editor->fileName(), m_project.path(QStringLiteral("library/RunOnce/beforeTest.js")));
    // A library script has neither a test case nor a unit, so code that asks an editor for them
    // has to be ready for null.
    EXPECT_EQ(editor->testCase(), nullptr);
    EXPECT_EQ(editor->conformanceUnit(), nullptr);
    // A folder opens nothing.
    m_window->viewLibScript(node->parent(), false, 0);
    EXPECT_EQ(tabTitles().size(), 1);
}

TEST_F(Documents, AMissingScriptGetsItsFoldersButNoTab)
{
    // The folder goes after the project was loaded, so the model still has the node and open()
    // gets as far as reading the file. Without the node the call would be one with null.
    QDir(m_project.path(QStringLiteral("maintree/A Group/A2"))).removeRecursively();
    open(QStringLiteral("A Group/A2/Test Cases/t1.js"));
    EXPECT_TRUE(QDir(m_project.path(QStringLiteral("maintree/A Group/A2/Test Cases"))).exists());
    EXPECT_FALSE(QFile::exists(maintree(QStringLiteral("A Group/A2/Test Cases/t1.js"))));
    EXPECT_EQ(m_window->tabWidget()->count(), 0);
    // This has to be an ASSERT: at(0) on an empty list would end the whole test program instead of
    // failing one test.
    ASSERT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(m_responder.messages.at(0).startsWith(
        QStringLiteral("Error opening file|Can't open file: \"") + maintree(QStringLiteral("A Group/A2/Test Cases/t1.js")) + "\"\n"))
        << m_responder.messages.at(0).toStdString();
}

TEST_F(Documents, TheTabTitleMarksUnsavedChanges)
{
    ScriptEdit* editor = open(s_t1);
    type(editor, QStringLiteral("x"));
    // Qt merges inserts that follow each other directly into one undo step. The single undo()
    // below therefore takes back both letters and reaches the state that was read from disk, where
    // the mark disappears.
    type(editor, QStringLiteral("y"));
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js*"));
    editor->undo();
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js"));
    EXPECT_FALSE(editor->document()->isModified());
}

TEST_F(Documents, SaveWritesTheFile)
{
    ScriptEdit* editor = open(s_t1);
    type(editor, QStringLiteral("\n// saved"));
    m_window->m_pActSave->trigger();
    EXPECT_TRUE(m_project.readFile(QStringLiteral("maintree/") + s_t1).endsWith("\n// saved"));
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js"));
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_TRUE(m_responder.messages.isEmpty());
}

TEST_F(Documents, AFailedWriteKeepsTheDocumentModifiedAndTheTabOpen)
{
    ScriptEdit* editor = open(s_t1);
    type(editor, QStringLiteral("// edit"));
    // A folder where the file was: nothing can be written there.
    QFile::remove(maintree(s_t1));
    // mkpath() makes a folder with the script's own name. This refuses the write whoever runs the
    // test, while taking away permissions would not stop root.
    QDir().mkpath(maintree(s_t1));
    m_window->m_pActSave->trigger();
    ASSERT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(m_responder.messages.at(0).startsWith("Can't open file for writing.|File: " + maintree(s_t1) + "\n"));
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js*"));
    EXPECT_TRUE(QFileInfo(maintree(s_t1)).isDir());

    // Closing with Yes: the write fails, the tab stays.
    m_responder.messageAnswer = QMessageBox::Yes;
    // Signals are public functions in Qt 5, so calling one emits it, just as a click on the tab's
    // close button does. The connected slot has finished when the call returns.
    m_window->tabWidget()->tabCloseRequested(0);
    EXPECT_EQ(m_window->tabWidget()->count(), 1);
    // The answer is still Yes, but the save fails. False tells the caller that a document is left,
    // so it must not go on and drop the text.
    EXPECT_FALSE(m_window->closeAllOpenFiles());
    EXPECT_EQ(m_window->tabWidget()->count(), 1);
}

TEST_F(Documents, ClosingATabAsksAboutUnsavedChanges)
{
    const QByteArray original = m_project.readFile(QStringLiteral("maintree/") + s_t1);
    // Cancel keeps the tab and writes nothing, No closes and drops the edit, Yes writes and then
    // closes.
    const struct
    {
        QMessageBox::StandardButton answer;
        bool closed;
        bool written;
    } cases[] = {
        {QMessageBox::Cancel, false, false},
        {QMessageBox::No, true, false},
        {QMessageBox::Yes, true, true},
    };
    for (const auto& c : cases) {
        // Restored before open(), so that the editor reads the original text. After a round with
        // Yes the file would otherwise already end in the text that the next round looks for.
        m_project.writeFile(QStringLiteral("maintree/") + s_t1, original);
        ScriptEdit* editor = open(s_t1);
        type(editor, QStringLiteral("// changed"));
        m_responder.messages.clear();
        m_responder.messageAnswer = c.answer;
        m_window->tabWidget()->tabCloseRequested(m_window->tabWidget()->indexOf(editor));
        EXPECT_EQ(m_responder.messages,
                  QStringList{"|There are unsaved changes.\n Do you want to save before closing the tab?"});
        EXPECT_EQ(m_window->tabWidget()->count(), c.closed ? 0 : 1) << c.answer;
        EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1).endsWith("// changed"), c.written) << c.answer;
        if (!c.closed) {
            EXPECT_EQ(currentTitle(), QStringLiteral("t1.js*"));
            // After Cancel the tab is still there and the responder would answer Cancel again.
            // Clearing the modified mark lets the tab close without a question, so that the next
            // round starts with none.
            editor->document()->setModified(false);
            m_window->tabWidget()->tabCloseRequested(0);
        }
        EXPECT_EQ(m_window->currentEditor(), nullptr);
        // Closing must also take the editor out of the lookup by node; a stale entry would hand
        // out a deleted editor and keep the script from opening again.
        EXPECT_EQ(m_window->documentEditor(testNode(s_t1)->dataNode()), nullptr);
    }
}

TEST_F(Documents, ClosingAllTabsAsksAboutEachUnsavedOne)
{
    ScriptEdit* first = open(s_t1);
    open(s_t2);
    open(QStringLiteral("A Group/A2/Test Cases/t1.js"));
    // The first and third documents are changed and the second is not. The first is edited while
    // another tab is current, so the questions cannot depend on which tab is in front.
    type(first, QStringLiteral("// one"));
    type(m_window->currentEditor(), QStringLiteral("// three"));

    m_responder.messageAnswer = QMessageBox::Cancel;
    EXPECT_FALSE(m_window->closeAllOpenFiles());
    EXPECT_EQ(m_window->tabWidget()->count(), 3);
    // Two documents are unsaved, but Cancel at the first question ends the asking. No tab has been
    // closed by then, not even the unchanged one.
    EXPECT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(m_responder.messages.at(0).startsWith("Unsaved changes|Do you want to save the file\n\""));
    EXPECT_NE(m_window->currentEditor(), nullptr);

    m_responder.messages.clear();
    m_responder.messageAnswer = QMessageBox::Yes;
    EXPECT_TRUE(m_window->closeAllOpenFiles());
    EXPECT_EQ(m_window->tabWidget()->count(), 0);
    EXPECT_EQ(m_window->currentEditor(), nullptr);
    // Three tabs close with two questions: the unchanged one goes without asking.
    EXPECT_EQ(m_responder.messages.size(), 2);
    EXPECT_TRUE(m_project.readFile(QStringLiteral("maintree/") + s_t1).endsWith("// one"));
    EXPECT_TRUE(m_project.readFile(QStringLiteral("maintree/A Group/A2/Test Cases/t1.js")).endsWith("// three"));
    // With no tab open there is nothing to ask, and the call succeeds.
    EXPECT_TRUE(m_window->closeAllOpenFiles());
}

TEST_F(Documents, CancelAtTheProjectQuestionKeepsTheProjectWithoutTabs)
{
    // No to the document, Cancel to the project.
    m_responder.answers = {QMessageBox::No, QMessageBox::Cancel};

    type(open(s_t1), QStringLiteral("// x"));
    // Setting the flag directly makes the project count as modified without a real change to it,
    // so closeFile() gets to its second question.
    m_window->project()->conformanceModel()->m_bModified = true;
    EXPECT_FALSE(m_window->closeFile());
    EXPECT_NE(m_window->project(), nullptr);
    // Documents are dealt with before the project. When the second question is cancelled the tab
    // is already gone, and it is not brought back.
    EXPECT_EQ(m_window->tabWidget()->count(), 0);
    ASSERT_EQ(m_responder.messages.size(), 2);
    EXPECT_TRUE(m_responder.messages.at(1).startsWith("Project is modified|"));
}

TEST_F(Documents, OpenScriptFileFindsTheTestTreeOrTheLibrary)
{
    m_project.writeFile(QStringLiteral("maintree/") + s_t2, "a\nb\nc\nd\n");
    const struct
    {
        QString path;
        int line;
        const char* title; // null: nothing opens
        int cursorLine;
    } cases[] = {
        {maintree(s_t2), 3, "t2.js", 2},
        {maintree(s_t2), 0, "t2.js", 0},
        {maintree(s_t2), 99, "t2.js", 0},
        {m_project.path(QStringLiteral("library/RunOnce/afterTest.js")), 1, "afterTest.js", 0},
        {maintree(QStringLiteral("A Group/A1/Test Cases/none.js")), 1, nullptr, 0},
        {m_project.path(QStringLiteral("elsewhere.js")), 1, nullptr, 0},
        {QStringLiteral("/tmp/outside.js"), 1, nullptr, 0},
    };
    for (const auto& c : cases) {
        // The tabs are unchanged, so they close without a question. Were a document modified and
        // the answer Cancel, this loop would not end. Starting from none also lets a count of 0
        // below mean that nothing opened.
        while (m_window->tabWidget()->count())
            m_window->tabWidget()->tabCloseRequested(0);
        m_window->openScriptFile(c.path, c.line);
        if (!c.title) {
            EXPECT_EQ(m_window->tabWidget()->count(), 0) << c.path.toStdString();
            continue;
        }
        ASSERT_NE(m_window->currentEditor(), nullptr) << c.path.toStdString();
        EXPECT_EQ(currentTitle(), QLatin1String(c.title));
        EXPECT_EQ(m_window->currentEditor()->textCursor().blockNumber(), c.cursorLine) << c.line;
        EXPECT_EQ(m_window->currentEditor()->textCursor().positionInBlock(), 0);
    }
}

TEST_F(Documents, FindReportsTextThatIsNotThere)
{
    ScriptEdit* editor = open(s_t1);
    editor->setPlainText(QStringLiteral("alpha beta"));
    FindTextDialog* dialog = m_window->findTextDialog();

    // Nothing to repeat yet.
    m_window->m_pActFindNext->trigger();
    EXPECT_TRUE(m_responder.messages.isEmpty());

    m_window->m_pActFindTextDialog->trigger();
    EXPECT_TRUE(dialog->isVisible());
    dialog->lineEdit()->setText(QStringLiteral("beta"));
    dialog->findButton()->click();
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("beta"));
    EXPECT_TRUE(m_responder.messages.isEmpty());

    dialog->lineEdit()->setText(QStringLiteral("gamma"));
    dialog->findButton()->click();
    EXPECT_EQ(m_responder.messages, QStringList{"Text not found|The following text was not found:\n\n \"gamma\"\n\n"});
    // The failed search is remembered all the same: repeating it looks for "gamma" again and
    // reports a second time.
    m_window->m_pActFindNext->trigger();
    EXPECT_EQ(m_responder.messages.size(), 2);
}

TEST_F(Documents, EditorFontAndWrapComeFromTheProjectSettings)
{
    QvoSettingsModel* settings = m_window->project()->settingsModel();
    // The settings are written before open(), because the test looks at what an editor takes on
    // when it is opened.
    settings->writeSetting(QStringLiteral("/Advanced/Test Tool/Editor/Font Family"), QStringLiteral("Courier"), false);
    settings->writeSetting(QStringLiteral("/Advanced/Test Tool/Editor/Font Size"), 17, false);
    settings->writeSetting(QStringLiteral("/Advanced/Test Tool/Editor/Word Wrap"), true, false);
    ScriptEdit* editor = open(s_t1);
    EXPECT_EQ(editor->document()->defaultFont().family(), QStringLiteral("Courier"));
    EXPECT_EQ(editor->document()->defaultFont().pointSize(), 17);
    EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    settings->writeSetting(QStringLiteral("/Advanced/Test Tool/Editor/Font Family"), QString(), false);
    settings->writeSetting(QStringLiteral("/Advanced/Test Tool/Editor/Word Wrap"), false, false);
    ScriptEdit* plain = open(s_t2);
    // The size setting still holds 17; only the family was emptied. So without a family the stored
    // size is not applied either.
    EXPECT_NE(plain->document()->defaultFont().pointSize(), 17);
    EXPECT_EQ(plain->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(Documents, TabsOutliveTheirProjectWithoutItsNodes)
{
    ScriptEdit* editor = open(s_t1);
    open(s_t2);
    // A unit that a command deletes: its editors leave the unit.
    m_window->forgetDocumentNode(editor->conformanceUnit());
    EXPECT_EQ(editor->testCase(), nullptr);
    EXPECT_EQ(editor->conformanceUnit(), nullptr);
    // The current editor shows t2.js, which belongs to the same unit. One call for the unit has to
    // detach both editors, not just the one whose unit was passed.
    EXPECT_EQ(m_window->currentEditor()->testCase(), nullptr);

    // Loading another project without closing: the tabs stay, refer to
    // nothing of the old project, and the new project's test case opens anew.
    ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
    EXPECT_EQ(m_window->tabWidget()->count(), 2);
    // testNode() now gives a node of the newly loaded project. The old tab shows the same file but
    // belongs to no node, which is why opening the script below adds a third tab instead of
    // bringing up the first.
    EXPECT_EQ(m_window->documentEditor(testNode(s_t1)->dataNode()), nullptr);
    open(s_t1);
    EXPECT_EQ(m_window->tabWidget()->count(), 3);
    EXPECT_NE(m_window->currentEditor(), editor);
    EXPECT_NE(m_window->currentEditor()->testCase(), nullptr);
}

TEST_F(Documents, ClosingTheWindowAsksAboutUnsavedDocumentsFirst)
{
    type(open(s_t1), QStringLiteral("// unsaved"));
    m_responder.messageAnswer = QMessageBox::Cancel;
    // close() returns false when the window refuses to close. The project is still loaded
    // afterwards, so the documents are asked about before it is let go.
    EXPECT_FALSE(m_window->close());
    EXPECT_EQ(m_window->tabWidget()->count(), 1);
    EXPECT_NE(m_window->project(), nullptr);

    // A tab that outlived its project is asked about too.
    m_window->closeProject();
    // The responder still answers Cancel. Only the tab is left to ask about, and that alone has to
    // keep the window open.
    EXPECT_FALSE(m_window->close());
    m_responder.messageAnswer = QMessageBox::No;
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(m_window->tabWidget()->count(), 0);
    EXPECT_FALSE(m_project.readFile(QStringLiteral("maintree/") + s_t1).endsWith("// unsaved"));
}

TEST_F(Documents, SavingKeepsTheBytesNobodyEdited)
{
    // Which byte sequences count as valid text depends on the locale's codec. Fixing it to UTF-8
    // makes the rows below mean the same on any machine.
    LocaleEncoding utf8("UTF-8");
    const QString path = maintree(s_t2);
    const QString readOnly = QStringLiteral("File opened read-only|The file \"") + path + "\" ";
    // In "crlf edited" the keys are c and Return; the new line gets the file's own line end, so
    // c\r\n is appended. In "lf edited" Return adds a plain \n. The rows with a message open
    // read-only, so the typed keys change nothing and the saved bytes equal those read.
    const struct
    {
        const char* name;
        // Some literals below are split in two because a hex escape takes in every hex digit that
        // follows: \xBF directly before the letter a would be read as one longer escape. Keep the
        // splits when editing the rows.
        QByteArray bytes;
        const char* typed; // null: no edit
        QByteArray saved;
        QString message; // shown on opening; empty: none
    } cases[] = {
        {"crlf", "a\r\nb\r\n", nullptr, "a\r\nb\r\n", QString()},
        {"crlf edited", "a\r\nb\r\n", "c\n", "a\r\nb\r\nc\r\n", QString()},
        {"lf edited", "a\nb", "\nc", "a\nb\nc", QString()},
        // toPlainText() would make the no-break space a blank.
        {"bom and no-break space", "\xEF\xBB\xBF" "a\xC2\xA0" "b\r\n", "c", "\xEF\xBB\xBF" "a\xC2\xA0" "b\r\nc", QString()},
        // Braces and Return, which the editor itself handles, change nothing either.
        {"not utf-8", "x\xE9\xFF\xFEy\n", "c{\n}", "x\xE9\xFF\xFEy\n",
         readOnly + "is not valid UTF-8 text. It is opened read-only, so that its bytes stay as they are."},
        {"cut utf-8", "x\xC3", "c", "x\xC3", readOnly + "is not valid UTF-8 text. It is opened read-only, so that its bytes stay as they are."},
        {"mixed line ends", "a\r\nb\nc\rd", "e", "a\r\nb\nc\rd",
         readOnly + "mixes line ends or holds characters that the editor would change. It is opened read-only, so "
                    "that its bytes stay as they are."},
    };
    // An hour in the past, so that a needless rewrite shows as a clearly different time, however
    // coarse the file system's clock is.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    for (const auto& c : cases) {
        m_project.writeFile(QStringLiteral("maintree/") + s_t2, c.bytes);
        QFile file(path);
        // ReadWrite does not truncate, so the bytes just written stay while the open file gets its
        // old time. This comes before open(), so the editor sees the file with that time.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
        file.close();
        m_responder.messages.clear();

        ScriptEdit* editor = open(s_t2);
        ASSERT_NE(editor, nullptr) << c.name;
        EXPECT_EQ(m_responder.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.name;
        EXPECT_EQ(editor->isReadOnly(), !c.message.isEmpty()) << c.name;
        if (c.typed) {
            // Key clicks go to the editor's own cursor, unlike type(), so it is moved to the end
            // first. Real keys are needed here because they respect read-only and pass through the
            // editor's handling of braces and Return.
            editor->moveCursor(QTextCursor::End);
            // Splitting turns each newline into a Return between two parts: "c\n" gives "c" and an
            // empty part, so c and then Return; "\nc" gives Return and then c.
            const QStringList lines = QString::fromLatin1(c.typed).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(editor, Qt::Key_Return);
                QTest::keyClicks(editor, lines.at(i));
            }
        }
        // Ctrl+S, then Save All.
        m_window->m_pActSave->trigger();
        // The second save finds nothing left to do; the checks below hold for both together.
        m_window->m_pActSaveAll->trigger();
        EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t2), c.saved) << c.name;
        // Equal bytes are not enough: the unchanged time shows that the file was not written at
        // all, where writing the same bytes would pass the comparison above.
        if (c.saved == c.bytes)
            EXPECT_EQ(QFileInfo(path).lastModified(), before) << c.name << ": written again";
        EXPECT_FALSE(editor->document()->isModified()) << c.name;
        EXPECT_EQ(currentTitle(), QStringLiteral("t2.js")) << c.name;
        EXPECT_EQ(m_responder.messages.size(), c.message.isEmpty() ? 0 : 1) << c.name;
        // The tab has to go before the next row, because opening a script that already has a tab
        // returns that editor and the new bytes would not be read.
        m_window->tabWidget()->tabCloseRequested(m_window->tabWidget()->indexOf(editor));
    }
}

TEST_F(Documents, SaveAsksBeforeOverwritingAChangeMadeOnDisk)
{
    const QString path = maintree(s_t1);
    const QByteArray original = m_project.readFile(QStringLiteral("maintree/") + s_t1);
    const QByteArray elsewhere = "// changed by another program\n";
    const QString question = QStringLiteral("File changed on disk|The file \"") + path
                             + "\" has been changed on disk since it was read.\nYes overwrites it with the text in the "
                               "editor.\nNo reloads it; the changes made in the editor are lost.\nCancel saves nothing.";
    // Cancel leaves the other program's text on disk and the user's in the editor, No takes the
    // disk's text into the editor, and Yes puts the editor's text on disk.
    const struct
    {
        QMessageBox::StandardButton answer;
        bool overwritten;
        bool reloaded;
    } cases[] = {
        {QMessageBox::Cancel, false, false},
        {QMessageBox::No, false, true},
        {QMessageBox::Yes, true, false},
    };
    for (const auto& c : cases) {
        m_project.writeFile(QStringLiteral("maintree/") + s_t1, original);
        ScriptEdit* editor = open(s_t1);
        type(editor, QStringLiteral("// mine"));
        const QString mine = editor->toPlainText();
        // The test does not turn the event loop between this write and the save, so a watcher's
        // signal has not been delivered yet. Saving has to compare with the disk itself to notice
        // the change.
        writeElsewhere(path, elsewhere, true);
        m_responder.messages.clear();
        m_responder.messageAnswer = c.answer;
        m_window->m_pActSave->trigger();
        EXPECT_EQ(m_responder.messages, QStringList{question}) << c.answer;
        EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1), c.overwritten ? mine.toUtf8() : elsewhere)
            << c.answer;
        EXPECT_EQ(editor->toPlainText(), c.reloaded ? QString::fromUtf8(elsewhere) : mine) << c.answer;
        // After Yes and after No the editor and the disk agree, so the document counts as saved;
        // after Cancel they still differ and the mark stays.
        const bool saved = c.overwritten || c.reloaded;
        EXPECT_EQ(editor->document()->isModified(), !saved) << c.answer;
        EXPECT_EQ(currentTitle(), saved ? QStringLiteral("t1.js") : QStringLiteral("t1.js*")) << c.answer;

        // Once saved or reloaded, the file is what the editor last saw: no
        // question for the next save.
        if (saved) {
            type(editor, QStringLiteral("// more"));
            m_responder.messages.clear();
            m_window->m_pActSave->trigger();
            EXPECT_TRUE(m_responder.messages.isEmpty()) << c.answer;
        }
        // After Cancel the document is still modified, and the responder would cancel the closing
        // too. The tab would then survive, and the next open() would return it with the old text.
        editor->document()->setModified(false);
        m_window->tabWidget()->tabCloseRequested(m_window->tabWidget()->indexOf(editor));
    }
}

TEST_F(Documents, AnUnchangedTabShowsWhatAnotherProgramWrote)
{
    ScriptEdit* editor = open(s_t1);
    const QString path = maintree(s_t1);
    // Renamed over, written in place, renamed over again: the file is
    // watched whichever way it changes.
    int round = 0;
    for (const bool rename : {true, false, true}) {
        // The number makes each round's text different, so the wait cannot be satisfied by what an
        // earlier round left in the editor.
        const QByteArray text = "// written elsewhere " + QByteArray::number(++round) + "\n";
        writeElsewhere(path, text, rename);
        // The watcher's signals arrive through the event loop, so the test has to keep it turning
        // until the text shows.
        EXPECT_TRUE(kelvo::waitTurningEvents([&] { return editor->toPlainText() == QString::fromUtf8(text); }))
            << round;
    }
    EXPECT_TRUE(m_responder.messages.isEmpty());
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js"));

    // Saved here, then changed elsewhere: the new text shows, without a question.
    type(editor, QStringLiteral("// mine"));
    m_window->m_pActSave->trigger();
    // The editor's own save may itself replace the file, so this also checks that the watch still
    // follows the path after it.
    writeElsewhere(path, "// after the save\n", true);
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return editor->toPlainText() == QStringLiteral("// after the save\n"); }));
    EXPECT_TRUE(m_responder.messages.isEmpty());
}

// A branch switch under open tabs: a script goes, alone or with its folder,
// and comes back with other text. The watch follows the path: an unchanged
// tab shows the new text and every later change; a tab with unsaved changes
// keeps them, and saving asks first.
TEST_F(Documents, AScriptDeletedAndCreatedAgainIsWatchedAgain)
{
    const QString path = maintree(s_t1);
    // Looks through all watchers below the window for one that lists the path as a file. This way
    // the test need not know which object owns the watcher.
    const auto watchedAsFile = [&] {
        const QList<QFileSystemWatcher*> watchers = m_window->findChildren<QFileSystemWatcher*>();
        return std::any_of(watchers.begin(), watchers.end(),
                           [&](const QFileSystemWatcher* watcher) { return watcher->files().contains(path); });
    };
    const struct
    {
        const char* what;
        bool folderToo;
        bool modified;
    } cases[] = {
        {"the file goes", false, false},
        {"its folder goes", true, false},
        {"a tab with unsaved changes", false, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_responder.messages.clear();
        // The tab is not closed between the cases, so from the second one on this is the same
        // editor, holding the last text of the round before.
        ScriptEdit* editor = open(s_t1);
        ASSERT_NE(editor, nullptr);
        if (c.modified)
            type(editor, QStringLiteral("// mine"));
        const QString before = editor->toPlainText();
        // Without this check the wait for the file to be no longer watched could succeed at once,
        // for a file that was never watched.
        ASSERT_TRUE(watchedAsFile());

        if (c.folderToo)
            ASSERT_TRUE(QDir(QFileInfo(path).absolutePath()).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(path));
        // Once the watch has seen it go, the file is no longer watched as itself.
        ASSERT_TRUE(kelvo::waitTurningEvents([&] { return !watchedAsFile(); }));
        // mkpath() also succeeds when the folder exists, so one call serves the cases with and
        // without the folder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray back = "// back from the other branch " + QByteArray::number(++round) + "\n";
        writeElsewhere(path, back, false);
        ASSERT_TRUE(kelvo::waitTurningEvents(watchedAsFile));

        if (c.modified) {
            // The file is back and watched, and the user's text stays.
            EXPECT_EQ(editor->toPlainText(), before);
            EXPECT_TRUE(editor->document()->isModified());
            m_responder.messageAnswer = QMessageBox::Cancel;
            m_window->m_pActSave->trigger();
            ASSERT_EQ(m_responder.messages.size(), 1);
            EXPECT_TRUE(m_responder.messages.at(0).startsWith("File changed on disk|"));
            EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1), back);
            // This is the last case, so the tab may stay open with the user's text; clearing the
            // mark just keeps it from counting as unsaved. The checks after the continue expect
            // the disk's text and do not apply here.
            editor->document()->setModified(false);
            continue;
        }
        EXPECT_TRUE(kelvo::waitTurningEvents([&] { return editor->toPlainText() == QString::fromUtf8(back); }))
            << editor->toPlainText().toStdString();
        // Later changes reach it too.
        writeElsewhere(path, "// changed again\n", false);
        EXPECT_TRUE(kelvo::waitTurningEvents([&] { return editor->toPlainText() == QStringLiteral("// changed again\n"); }))
            << editor->toPlainText().toStdString();
        EXPECT_FALSE(editor->document()->isModified());
        EXPECT_EQ(currentTitle(), QStringLiteral("t1.js"));
        EXPECT_TRUE(m_responder.messages.isEmpty());
    }
}

namespace
{
// A folder the user may not add files to. Root may write anywhere: for as
// long as this lasts, the test thread's file access is then nobody's.
class ReadOnlyFolder
{
public:
    // For an ordinary user the mode alone refuses new files. It is set before the identity is
    // switched, since the switched identity could not change the mode of root's folder.
    explicit ReadOnlyFolder(const QString& folder)
        : m_strFolder(QFile::encodeName(folder))
    {
        ::chmod(m_strFolder.constData(), 0555);
        // Only the identity used for file access is switched; the effective user stays root, which
        // is what allows the destructor to switch back.
        m_bUnprivileged = ::geteuid() == 0;
        if (m_bUnprivileged) {
            ::setfsgid(s_nobody);
            ::setfsuid(s_nobody);
        }
    }
    ~ReadOnlyFolder()
    {
        // Root's file access has to return first: while it is switched away, the chmod below would
        // be refused and the folder would stay read-only for the rest of the test.
        if (m_bUnprivileged) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        ::chmod(m_strFolder.constData(), 0755);
    }

private:
    static constexpr unsigned s_nobody = 65534;
    QByteArray m_strFolder;
    bool m_bUnprivileged = false;
};

void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Saves with the process's file-size limit at limit bytes; a file that would
// grow past it is refused (EFBIG) instead of ending the process.
void saveWithSizeLimit(QAction* save, rlim_t limit)
{
    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. While it is ignored, the write that passes the limit
    // fails with an error that the save can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = previous;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    save->trigger();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The handler comes back after the limit. In the other order a write in between could still
    // pass the low limit and end the process.
    std::signal(SIGXFSZ, handler);
}
} // namespace

// A writable script in a folder that takes no new file (a shared project
// folder): it is written in place. Where that cannot be done whole, the
// old file stays as it was, and the message names the folder.
TEST_F(Documents, AWritableScriptInAReadOnlyFolderIsSavedInPlace)
{
    const QString path = maintree(s_t1);
    const QString folder = QFileInfo(path).absolutePath();
    // Hidden entries are listed too, so that a temporary file left behind by the save shows up
    // when the list is compared afterwards.
    const QStringList files = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Another user gets as far as the file (the copy's own folder is private).
    setMode(m_project.path(), 0755);
    // When the test runs as root, the switched identity is neither owner nor group of the file, so
    // it needs the write bit for others. The same bit shows further down that the mode was kept.
    setMode(path, 0666);
    ScriptEdit* editor = open(s_t1);
    type(editor, QStringLiteral("\n// saved in place"));
    {
        // The block limits the read-only state to the save. The checks after it, and the next
        // edit, run with the folder restored.
        ReadOnlyFolder readOnly(folder);
        m_window->m_pActSave->trigger();
    }
    EXPECT_TRUE(m_responder.messages.isEmpty()) << m_responder.messages.join('\n').toStdString();
    const QByteArray saved = m_project.readFile(QStringLiteral("maintree/") + s_t1);
    EXPECT_TRUE(saved.endsWith("\n// saved in place")) << saved.constData();
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(currentTitle(), QStringLiteral("t1.js"));
    EXPECT_EQ(QFileInfo(path).permissions() & QFile::WriteOther, QFile::WriteOther) << "the same file, its mode kept";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);

    const QString folderReason = "Saving writes a new file beside the old one, and none can be made in the folder \""
                                 + folder + "\": ";
    // A write that cannot be done whole (the file may not grow) leaves the
    // old bytes; the document stays modified.
    type(editor, QString(4096, QLatin1Char('x')));
    {
        ReadOnlyFolder readOnly(folder);
        // The new text is 4096 bytes longer than the saved one but may grow by just 16, so writing
        // it fails part of the way. The old text still fits under the limit, which leaves room to
        // put it back.
        saveWithSizeLimit(m_window->m_pActSave, rlim_t(saved.size() + 16));
    }
    ASSERT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(m_responder.messages.at(0).startsWith("Can't open file for writing.|File: " + path + "\n" + folderReason))
        << m_responder.messages.at(0).toStdString();
    EXPECT_TRUE(m_responder.messages.at(0).contains("\nNor could the file be written in place: "))
        << m_responder.messages.at(0).toStdString();
    EXPECT_TRUE(m_responder.messages.at(0).endsWith("; the file keeps its old text"))
        << m_responder.messages.at(0).toStdString();
    EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1), saved);
    EXPECT_TRUE(editor->document()->isModified());

    // A file that is gone cannot be made again there: the folder is named,
    // and no old file is told of.
    m_responder.messages.clear();
    // Removing an entry needs write access to the folder, so this comes before the folder is made
    // read-only.
    ASSERT_TRUE(QFile::remove(path));
    {
        ReadOnlyFolder readOnly(folder);
        m_window->m_pActSaveAll->trigger();
    }
    ASSERT_EQ(m_responder.messages.size(), 1);
    EXPECT_TRUE(m_responder.messages.at(0).startsWith("Can't open file for writing.|File: " + path
                                                      + "\nNo file can be made in the folder \"" + folder + "\": "))
        << m_responder.messages.at(0).toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(editor->document()->isModified());
}

// Save, Save All and the save at Quit treat a tab whose file was deleted
// alike: its text, changed or not, is written back to its path; where the
// folder takes no new file, each names the folder and keeps the tab.
TEST_F(Documents, EverySaveWritesBackAFileThatWasDeleted)
{
    const QString path = maintree(s_t1);
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray original = m_project.readFile(QStringLiteral("maintree/") + s_t1);
    // Another user gets as far as the folder (the copy's own folder is private).
    setMode(m_project.path(), 0755);
    const QString question = "Unsaved changes|Do you want to save the file\n\"" + path + "\"\nbefore closing the application?";
    const QString refusal = "Can't open file for writing.|File: " + path
                            + "\nNo file can be made in the folder \"" + folder + "\": ";
    // Quit asks about an unchanged tab as well, since with the file gone its text is no longer on
    // disk; the expected question is therefore the same for both kinds of tab. Save and Save All
    // write without asking.
    const struct
    {
        const char* name;
        // A pointer to the member, not to an action: the window is made anew for each run, and an
        // action pointer taken from an earlier window would dangle.
        QAction* QvoMainWindow::*action;
        // What is asked before the write.
        QStringList asked;
    } paths[] = {
        {"Save", &QvoMainWindow::m_pActSave, {}},
        {"Save All", &QvoMainWindow::m_pActSaveAll, {}},
        {"Quit", &QvoMainWindow::m_pActQuit, {question}},
    };
    for (const auto& p : paths) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (changed ? ", a changed tab" : ", an unchanged tab"));
            // One window at a time: the storage engines go with the last.
            m_window.reset();
            m_window = makeHostWindow();
            ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
            ScriptEdit* editor = open(s_t1);
            ASSERT_NE(editor, nullptr);
            if (changed)
                type(editor, QStringLiteral("// mine"));
            ASSERT_TRUE(QFile::remove(path));
            m_responder.messages.clear();
            m_responder.messageAnswer = QMessageBox::Yes;
            (m_window.get()->*p.action)->trigger();
            // Comparing the whole list also shows that no error was reported besides the expected
            // question.
            EXPECT_EQ(m_responder.messages, p.asked);
            EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1),
                      changed ? original + "// mine" : original);
            // The next round loads the project and opens the script again, so the file has to be
            // back with its original text, without the edit of this round.
            m_project.writeFile(QStringLiteral("maintree/") + s_t1, original);
        }

        SCOPED_TRACE(std::string(p.name) + ", a folder that takes no new file");
        m_window.reset();
        m_window = makeHostWindow();
        ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
        ScriptEdit* editor = open(s_t1);
        ASSERT_NE(editor, nullptr);
        type(editor, QStringLiteral("// mine"));
        ASSERT_TRUE(QFile::remove(path));
        // The answer is still Yes from the runs above, so Quit goes on to try the write.
        m_responder.messages.clear();
        {
            ReadOnlyFolder readOnly(folder);
            (m_window.get()->*p.action)->trigger();
        }
        // One message more than the questions: the refusal, which comes last. For Save and Save
        // All it is the only one.
        ASSERT_EQ(m_responder.messages.size(), p.asked.size() + 1) << m_responder.messages.join('\n').toStdString();
        EXPECT_TRUE(m_responder.messages.last().startsWith(refusal)) << m_responder.messages.last().toStdString();
        EXPECT_FALSE(QFile::exists(path));
        // For Quit this also means that the failed save has called off the closing.
        EXPECT_EQ(m_window->tabWidget()->count(), 1) << "the tab and its text stay";
        EXPECT_TRUE(editor->document()->isModified());
        m_project.writeFile(QStringLiteral("maintree/") + s_t1, original);
    }
}

TEST_F(Documents, TextTheEncodingCannotCarryIsNotWritten)
{
    // The expected message names the encoding, so it is fixed here instead of depending on the
    // machine's locale.
    LocaleEncoding utf8("UTF-8");
    const QByteArray original = m_project.readFile(QStringLiteral("maintree/") + s_t1);
    ScriptEdit* editor = open(s_t1);
    // Half of a surrogate pair, as a cut string leaves it.
    type(editor, QString(QChar(0xD800)));
    m_window->m_pActSave->trigger();
    EXPECT_EQ(m_responder.messages, QStringList{"Can't open file for writing.|File: " + maintree(s_t1)
                                                + "\nThe text holds characters that UTF-8 cannot encode."});
    // The original bytes are still there, so the text is refused before anything of the file is
    // replaced.
    EXPECT_EQ(m_project.readFile(QStringLiteral("maintree/") + s_t1), original);
    EXPECT_TRUE(editor->document()->isModified());
}
