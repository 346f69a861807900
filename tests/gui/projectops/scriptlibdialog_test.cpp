// The dialog that names new and edited scripts, folders and units.
#include "../../unit/app_projectops/projectopstest.h"

#include "qvoscriptlibdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The fields of a dialog the tests work with, found by object name. The dialog owns them, so a
// DialogParts must not be used after its dialog is gone. The child "buttonBox" has to exist, as it
// is used at once to get the OK button.
struct DialogParts
{
    explicit DialogParts(QvoScriptLibDialog& dialog)
        : name(dialog.findChild<QLineEdit*>("nameEdit"))
        , location(dialog.findChild<QLineEdit*>("locationEdit"))
        , ok(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok))
    {
    }
    // Sends one key event per character, so the dialog reacts after each as it does to a user. The
    // text is added to what the field already holds.
    void type(const QString& text) { QTest::keyClicks(name, text); }
    QLineEdit* name;
    QLineEdit* location;
    QPushButton* ok;
};

// The texts of all labels at any depth, in the order findChildren() gives them. The test below
// compares that order too.
QStringList labels(const QDialog& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}
} // namespace

// Spaces vanish from the field itself, while the extension appears only in the location and in the
// name handed back. Only a lower-case ".js" at the end counts as one: "Done.JS" becomes
// "Done.JS.js". Folders get no extension.
TEST(ScriptLibDialog, TypedNamesLoseTheirSpacesAndScriptsGetTheirExtension)
{
    const struct
    {
        const char* typed;
        bool isFolder;
        const char* field;
        const char* name;
    } cases[] = {
        {"my script", false, "myscript", "myscript.js"},
        {"done.js", false, "done.js", "done.js"},
        {"Done.JS", false, "Done.JS", "Done.JS.js"},
        {"a folder", true, "afolder", "afolder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The dialog writes its answer into this object, so it is declared before the dialog and
        // outlives it.
        QvoScriptLibDialogData data;
        data.location = "/p/library";
        data.isFolder = c.isFolder;
        QvoScriptLibDialog dialog(data);
        DialogParts parts(dialog);
        EXPECT_FALSE(parts.ok->isEnabled());
        parts.type(c.typed);
        EXPECT_EQ(parts.name->text(), c.field);
        EXPECT_EQ(parts.location->text(), QString("/p/library/") + c.name);
        // The location only shows where the script or folder will go; it cannot be edited.
        EXPECT_FALSE(parts.location->isEnabled());
        EXPECT_TRUE(parts.ok->isEnabled());
        parts.ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(data.name, c.name);
    }
}

TEST(ScriptLibDialog, LabelsFollowWhatIsNamed)
{
    QvoScriptLibDialogData script;
    // Left at its defaults, the data describes a script, as the expected "Scriptname" shows.
    QvoScriptLibDialogData folder;
    folder.isFolder = true;
    QvoScriptLibDialog scriptDialog(script);
    QvoScriptLibDialog folderDialog(folder);
    EXPECT_EQ(labels(scriptDialog), (QStringList{"Scriptname", "Description", "File Location"}));
    EXPECT_EQ(labels(folderDialog), (QStringList{"Foldername", "Description", "Location"}));
    EXPECT_EQ(scriptDialog.size(), QSize(380, 132));
    EXPECT_TRUE(scriptDialog.windowTitle().isEmpty());
}

// The name is handed back while the user types, not only on OK. After "ab" and one Backspace it is
// "a.js"; the second Backspace empties the field but leaves that value. A caller must therefore go
// by the dialog's result, not by whether data.name is filled.
TEST(ScriptLibDialog, ClearingTheNameDisablesOkAndKeepsTheLastName)
{
    QvoScriptLibDialogData data;
    QvoScriptLibDialog dialog(data);
    DialogParts parts(dialog);
    parts.type("ab");
    QTest::keyClick(parts.name, Qt::Key_Backspace);
    QTest::keyClick(parts.name, Qt::Key_Backspace);
    EXPECT_FALSE(parts.ok->isEnabled());
    EXPECT_EQ(data.name, "a.js");
    parts.type("   ");
    EXPECT_TRUE(parts.name->text().isEmpty());
    EXPECT_FALSE(parts.ok->isEnabled()) << "spaces alone are no name";
}

// The name is checked when OK is clicked, with its extension added: "Common" is compared as
// "Common.js" and clashes with "common.js" despite the capital. Separators of either kind and ".."
// are refused.
TEST(ScriptLibDialog, NamesInUseAndNamesThatLeaveTheFolderKeepItOpen)
{
    const struct
    {
        const char* typed;
        bool isFolder;
        QString message; // empty: accepted
    } cases[] = {
        {"Common", false, "File already exists|A script with the name \"Common.js\" already exists.\nChoose another name."},
        {"LIB", true, "Folder already exists|A folder with the name \"LIB\" already exists.\nChoose another name."},
        {"../up", false, "Invalid name|\"../up.js\" cannot be used as a file or folder name.\nChoose another name."},
        {"a\\b", true, "Invalid name|\"a\\b\" cannot be used as a file or folder name.\nChoose another name."},
        {"..", true, "Invalid name|\"..\" cannot be used as a file or folder name.\nChoose another name."},
        {"other", false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A new responder for each case, so its list holds only this dialog's messages.
        ScriptedResponder responder;
        QvoScriptLibDialogData data;
        data.namesInUse = QStringList{"common.js", "lib"};
        data.isFolder = c.isFolder;
        data.description = "old";
        QvoScriptLibDialog dialog(data);
        DialogParts parts(dialog);
        parts.type(c.typed);
        parts.ok->click();
        EXPECT_EQ(responder.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // A dialog that has not been finished also has the result Rejected, so for a refused name
        // this shows that OK did not accept it.
        EXPECT_EQ(dialog.result(), c.message.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(ScriptLibDialog, ProposedNameAndDescriptionFillTheFields)
{
    QvoScriptLibDialogData data;
    data.name = "my.jsonlib";
    data.description = "line one\nline two";
    data.location = "/lib";
    QvoScriptLibDialog dialog(data);
    EXPECT_EQ(nameDialogFields(&dialog), (QStringList{"my.jsonlib", "line one\nline two", "/lib/my.jsonlib.js"}));
    // The proposed name is completed on construction, before any key is pressed, though the field
    // still shows it without the addition. ".js" inside "my.jsonlib" is no extension, so one is
    // added.
    EXPECT_EQ(data.name, "my.jsonlib.js");
    EXPECT_EQ(answerNameDialog(&dialog, QString(), "changed"), QDialog::Accepted);
    EXPECT_EQ(data.description, "changed");

    // A rejected dialog leaves the description alone.
    QvoScriptLibDialogData kept;
    kept.name = "x";
    kept.description = "before";
    QvoScriptLibDialog cancelled(kept);
    cancelled.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    // Unlike the name, the description is handed back only when the dialog is accepted.
    EXPECT_EQ(kept.description, "before");
}
