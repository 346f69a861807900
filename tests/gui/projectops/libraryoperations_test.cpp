// The library operations: scripts and folders on disk and in the library tree.
#include "../../unit/app_projectops/projectopstest.h"

#include "qvolibmodel.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
// Drives the project's library commands and compares the files on disk, the library tree, the
// messages shown and the modified flag. Each test starts from the same small library, entered in
// the tree and written to disk separately, with the flag cleared. The commands ask for names and
// confirmations while they run, so a test sets the responder's answers first and then calls the
// command. Nodes are looked up by name each time, because adding, renaming and deleting change the
// rows.
class LibraryOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_project.isValid());
        // library: Base/ (with base.js), top.js
        model()->addFolder(QModelIndex(), "Base", "the base");
        // The folder has to be in the tree already, as node() looks it up there.
        model()->addScript(node({"Base"}), "base.js", "base script");
        model()->addScript(QModelIndex(), "top.js", "top script");
        m_project.writeFile("library/Base/base.js", "// base\n");
        m_project.writeFile("library/top.js", "// top\n");
        // Building the library through the model marks it as modified. Cleared here, the flag
        // tells what the tested command did.
        model()->m_bModified = false;
    }
    QvoLibModel* model() { return m_project.project().libModel(); }
    QvoWexProject& project() { return m_project.project(); }
    QModelIndex node(const QStringList& names) { return findRow(model(), names); }
    // "name (flags)" of a folder's children.
    QStringList children(const QStringList& names = QStringList())
    {
        // No names means the invalid index, which is the top level of the model.
        const QModelIndex parent = names.isEmpty() ? QModelIndex() : node(names);
        QStringList result;
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex child = model()->index(row, 0, parent);
            // The flags are shown as a number, which tells the kinds apart: in these tests a
            // script reads like "top.js (3)" and a folder like "Base (11)".
            result << QStringLiteral("%1 (%2)").arg(child.data().toString()).arg(child.data(QvoLibModel::FlagsRole).toInt());
        }
        return result;
    }
    void answerName(const QString& name, const QString& description = QString())
    {
        // Captures by value, because the dialog appears only after this method has returned and
        // its parameters are gone. A null description leaves the one in the dialog as it is.
        m_responder.dialogAnswer = [=](QDialog* dialog) { return answerNameDialog(dialog, name, description); };
    }

    // Declared first and so destroyed last, after the responder and the application.
    TestProject m_project;
    RecordingApplication m_application;
    ScriptedResponder m_responder;
};
} // namespace

TEST_F(LibraryOperations, NewScriptsAndFoldersGoWhereTheMenuWasOpened)
{
    const struct
    {
        const char* name;
        // With a script as target, the new script goes into the folder that holds it.
        QStringList target; // empty: the top level
        bool folder;
        const char* typed;
        const char* file;
        QStringList parent;
        QString child;
    } cases[] = {
        {"a script at the top", {}, false, "new", "library/new.js", {}, "new.js (3)"},
        {"a script in a folder", {"Base"}, false, "inner", "library/Base/inner.js", {"Base"}, "inner.js (3)"},
        {"a script beside a script", {"Base", "base.js"}, false, "beside", "library/Base/beside.js", {"Base"}, "beside.js (3)"},
        {"a folder at the top", {}, true, "Tools", "library/Tools", {}, "Tools (11)"},
        {"a folder in a folder", {"Base"}, true, "Deep", "library/Base/Deep", {"Base"}, "Deep (11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerName(c.typed, "described");
        // Resolved anew for each case, since the cases before have added rows to the same tree and
        // a plain QModelIndex does not follow such changes.
        const QModelIndex target = c.target.isEmpty() ? QModelIndex() : node(c.target);
        if (c.folder)
            project().addLibFolder(target);
        else
            project().addNewLibScript(target);
        EXPECT_TRUE(m_project.exists(c.file));
        EXPECT_EQ(QFileInfo(m_project.path(c.file)).isDir(), c.folder);
        // New nodes are appended, so the one just added is the folder's last child, whatever
        // earlier cases have left there.
        EXPECT_EQ(children(c.parent).last(), c.child);
        // Cuts the flags off again: "Tools (11)" gives "Tools", which is then looked up below the
        // parent.
        const QModelIndex added = node(c.parent + QStringList{QString(c.child).section(' ', 0, 0)});
        EXPECT_EQ(added.sibling(added.row(), 1).data().toString(), "described");
        EXPECT_TRUE(model()->m_bModified);
    }
    EXPECT_TRUE(m_responder.messages.isEmpty());
}

TEST_F(LibraryOperations, NamesInUseAreThoseOfTheFolder)
{
    // Names are compared without regard to case and with the ending added: "TOP" becomes "TOP.js"
    // and clashes with "top.js". The message quotes the name as typed.
    answerName("TOP");
    project().addNewLibScript(QModelIndex());
    answerName("base");
    project().addLibFolder(QModelIndex());
    EXPECT_EQ(m_responder.messages,
              (QStringList{"File already exists|A script with the name \"TOP.js\" already exists.\nChoose another name.",
                           "Folder already exists|A folder with the name \"base\" already exists.\nChoose another name."}));
    // A name used in another folder is free here.
    answerName("top");
    project().addNewLibScript(node({"Base"}));
    EXPECT_EQ(children({"Base"}).last(), "top.js (3)");
    EXPECT_TRUE(m_project.exists("library/Base/top.js"));
}

TEST_F(LibraryOperations, ANewScriptKeepsAFileAlreadyOnDisk)
{
    // The file is on disk but not in the tree, so its name counts as free. The command must then
    // take the file over instead of emptying it.
    m_project.writeFile("library/existing.js", "kept\n");
    answerName("existing");
    project().addNewLibScript(QModelIndex());
    EXPECT_EQ(m_project.readFile("library/existing.js"), "kept\n");
    EXPECT_EQ(children().last(), "existing.js (3)");
}

TEST_F(LibraryOperations, CreationFailuresLeaveTheTreeAlone)
{
    // A plain file already has the folder's name, so the folder cannot be created.
    m_project.writeFile("library/blocker", "a file where a folder should go");
    answerName("blocker");
    project().addLibFolder(QModelIndex());
    EXPECT_EQ(m_responder.messages, QStringList{"Error creating folder|Can't create folder \"blocker\" at location \"" +
                                                m_project.path("library") + "\"."});

    m_responder.messages.clear();
    // The reverse: typing "dir" leads to "dir.js", and a folder of that name cannot be opened as a
    // file.
    QDir(m_project.path("library")).mkdir("dir.js");
    answerName("dir");
    project().addNewLibScript(QModelIndex());
    ASSERT_EQ(m_responder.messages.size(), 1);
    // Only the start is compared; what follows the line break is left open and printed if the test
    // fails.
    EXPECT_TRUE(m_responder.messages[0].startsWith("Error creating file|Can't create file " + m_project.path("library/dir.js") + "\n"))
        << m_responder.messages[0].toStdString();
    // Neither failure may leave a node for something that was not created, nor mark the library as
    // modified.
    EXPECT_EQ(children(), (QStringList{"Base (11)", "top.js (3)"}));
    EXPECT_FALSE(model()->m_bModified);
}

TEST_F(LibraryOperations, EditingPropertiesRenamesOnlyOnAChange)
{
    // The name holds ".js" twice. Only the ending may be cut for the dialog, giving "my.jsonlib";
    // removing both would give "myonlib".
    m_project.writeFile("library/Base/my.jsonlib.js", "// lib\n");
    model()->addScript(node({"Base"}), "my.jsonlib.js", "json");
    model()->m_bModified = false;

    QStringList proposed;
    // Notes what the dialog proposes, namely the name without ending, the description and the full
    // path, and then confirms without a change.
    m_responder.dialogAnswer = [&](QDialog* dialog) {
        proposed = nameDialogFields(dialog);
        return answerNameDialog(dialog, QString());
    };
    project().editLibScriptProperties(node({"Base", "my.jsonlib.js"}));
    EXPECT_EQ(proposed, (QStringList{"my.jsonlib", "json", m_project.path("library/Base/my.jsonlib.js")}));
    EXPECT_FALSE(model()->m_bModified) << "confirmed unchanged";
    EXPECT_TRUE(m_project.exists("library/Base/my.jsonlib.js"));

    // A null name keeps the proposed one, so only the description changes: the library counts as
    // modified, but the file stays where it is.
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, QString(), "described anew"); };
    project().editLibScriptProperties(node({"Base", "base.js"}));
    EXPECT_EQ(node({"Base", "base.js"}).sibling(node({"Base", "base.js"}).row(), 1).data().toString(), "described anew");
    EXPECT_TRUE(model()->m_bModified);
    EXPECT_EQ(m_project.readFile("library/Base/base.js"), "// base\n");

    // A new name moves the file along with the node; the content must arrive unchanged and the old
    // file must be gone.
    answerName("core");
    project().editLibScriptProperties(node({"Base", "base.js"}));
    EXPECT_FALSE(node({"Base", "base.js"}).isValid());
    EXPECT_TRUE(node({"Base", "core.js"}).isValid());
    EXPECT_EQ(m_project.readFile("library/Base/core.js"), "// base\n");
    EXPECT_FALSE(m_project.exists("library/Base/base.js"));

    // The names of the folder's other scripts and folders are taken.
    m_responder.messages.clear();
    // With its ending this is "MY.JSONLIB.js", which differs from the other script in the folder
    // by case alone and is therefore taken.
    answerName("MY.JSONLIB");
    project().editLibScriptProperties(node({"Base", "core.js"}));
    // Compares the title alone. value(0) gives an empty string if there was no message, so the
    // check fails instead of reading past the end.
    EXPECT_EQ(m_responder.messages.value(0).section('|', 0, 0), "File already exists");
    EXPECT_TRUE(m_project.exists("library/Base/core.js"));
}

TEST_F(LibraryOperations, RenamingAScriptWithoutFileKeepsItsName)
{
    // The node stays while its file is gone, so the renaming on disk fails and the tree must not
    // run ahead of it.
    QFile::remove(m_project.path("library/top.js"));
    answerName("moved");
    project().editLibScriptProperties(node({"top.js"}));
    EXPECT_EQ(m_responder.messages, QStringList{"Internal error.|RenameLibraryScript() - can't rename file"});
    EXPECT_TRUE(node({"top.js"}).isValid());

    // A file of the new name that the tree does not show is in the way.
    m_responder.messages.clear();
    m_project.writeFile("library/stray.js", "// stray\n");
    // Put back because the first half removed it. Without it the renaming would fail for lack of a
    // source, not because of stray.js.
    m_project.writeFile("library/top.js", "// top\n");
    answerName("stray");
    project().editLibScriptProperties(node({"top.js"}));
    EXPECT_EQ(m_responder.messages, QStringList{"Can't rename file|The file \"" + m_project.path("library/stray.js")
                                                + "\" is in the way; the script keeps its name."});
    EXPECT_EQ(m_project.readFile("library/stray.js"), "// stray\n");
    EXPECT_TRUE(node({"top.js"}).isValid());

    // Folders and the top level have no properties to edit here.
    m_responder.messages.clear();
    project().editLibScriptProperties(node({"Base"}));
    project().editLibScriptProperties(QModelIndex());
    // The count runs over the whole test: the two attempts above opened one dialog each, and the
    // folder and the top level add none.
    EXPECT_EQ(m_responder.dialogs, 2);
}

TEST_F(LibraryOperations, DeletingAsksFirst)
{
    const struct
    {
        const char* name;
        QStringList target;
        QMessageBox::StandardButton answer;
        QString question;
        const char* path;
        // The cancelled case of each target comes before the confirmed one, since the target no
        // longer exists after a Yes.
        bool gone;
    } cases[] = {
        {"a script, cancelled", {"top.js"}, QMessageBox::Cancel,
         "Delete Script|Do you really want to delete the script?\n" + m_project.path("library/top.js"), "library/top.js", false},
        {"a script", {"top.js"}, QMessageBox::Yes,
         "Delete Script|Do you really want to delete the script?\n" + m_project.path("library/top.js"), "library/top.js", true},
        {"a folder, cancelled", {"Base"}, QMessageBox::Cancel,
         "Delete Folder|Do you really want to delete the folder and all of it's content?\n" + m_project.path("library/Base"),
         "library/Base", false},
        {"a folder with its content", {"Base"}, QMessageBox::Yes,
         "Delete Folder|Do you really want to delete the folder and all of it's content?\n" + m_project.path("library/Base"),
         "library/Base", true},
    };
    // This file has no node in the tree. Deleting the folder must still remove it, as the whole
    // folder has to be gone from disk.
    m_project.writeFile("library/Base/Sub/deep.js", "// deep\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_responder.messages.clear();
        m_responder.messageAnswer = c.answer;
        project().deleteLibNode(node(c.target));
        // Exactly one message: the question with the full path, and no error after it.
        EXPECT_EQ(m_responder.messages, QStringList{c.question});
        EXPECT_EQ(m_project.exists(c.path), !c.gone);
        EXPECT_EQ(node(c.target).isValid(), !c.gone);
    }
    // Deleting everything in the library must leave its top folder in place.
    EXPECT_TRUE(QDir(m_project.path("library")).exists());
    EXPECT_TRUE(children().isEmpty());
}

TEST_F(LibraryOperations, SortingAndTheUnbuiltCommand)
{
    answerName("a");
    project().addNewLibScript(QModelIndex());
    EXPECT_TRUE(project().sortCurrentLibraryFolder(QModelIndex()));
    // The new a.js was appended behind top.js; sorting moves it in front of that script, with the
    // folder ahead of both.
    EXPECT_EQ(children(), (QStringList{"Base (11)", "a.js (3)", "top.js (3)"}));

    m_responder.messages.clear();
    project().addExistingLibScript(QModelIndex());
    EXPECT_EQ(m_responder.messages, QStringList{"ToDo.|Not implemented jet."});
}
