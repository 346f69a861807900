// Changing the shape of the settings tree through the dialog's context
// menus: what each menu offers, adding, deleting and describing folders and
// settings, and the two debug operations.
#include "settingsdialogtest.h"

#include "qvosettingsdelegate.h"

#include <QAction>
#include <QCheckBox>
#include <QInputDialog>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace
{
using T = QvoSettingsNode;
const QString s_strServerTest = QStringLiteral("/Server Test");

class TreeEditingTest : public SettingsDialogTest
{
protected:
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        m_pDialog->show();
        // The menus are requested at positions taken from visualRect(), which are only meaningful
        // once the window is laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pDialog.get()));
        // A folder inside a collapsed parent has an empty rectangle, and a menu requested at its
        // centre would miss it.
        navigation(*m_pDialog)->expandAll();
    }

    // Looks the node up anew on every call, so a test sees null after a deletion and not a stale
    // pointer.
    QvoSettingsNode* node(const QString& key) { return nodeAt(m_project.settings(), key); }

    // The entries of the menu the view opens at the cell, "-" for a
    // separator; empty when no menu opens.
    QStringList menuAt(QAbstractItemView& view, const QModelIndex& index)
    {
        QStringList entries;
        bool looked = false;
        // Queued before the menu is requested, because an open menu may keep control until it is
        // closed. The timer then fires inside the menu's own event loop, reads the entries and
        // closes it, which lets the request below return.
        QTimer::singleShot(0, [&] {
            looked = true;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            {
                for (QAction* action : menu->actions())
                    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                menu->close();
            }
        });
        const QRect area = view.viewport()->rect();
        // For an invalid index the bottom right corner of the viewport is used, a spot the rows
        // are expected to leave free.
        emit view.customContextMenuRequested(index.isValid() ? view.visualRect(index).center() : area.bottomRight());
        // When no menu opened, the timer has not fired yet. Waiting for it gives the empty result
        // and also keeps its lambda from running after the local variables it refers to are gone.
        while (!looked)
            QCoreApplication::processEvents();
        return entries;
    }
    QStringList folderMenu(const QString& path)
    {
        // Selecting first brings the folder into the current index, from which the menu position
        // is then taken.
        selectFolder(*m_pDialog, path);
        return menuAt(*navigation(*m_pDialog), navigation(*m_pDialog)->currentIndex());
    }
    QStringList settingMenu(const QString& folder, const QString& name)
    {
        // The table holds only the settings of the current folder, so the cell can be found only
        // after the folder is selected.
        selectFolder(*m_pDialog, folder);
        return menuAt(*details(*m_pDialog), settingCell(*m_pDialog, name, 0));
    }

    // Runs the action without opening a menu, so it acts on whatever folder or setting is current,
    // and for the debug actions on the view that had the last menu. An unknown text is a test
    // failure, not a silent no-op.
    void trigger(const QString& text)
    {
        for (QAction* action : m_pDialog->findChildren<QAction*>())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    // Answers the next input dialog with the text (or cancels it) and keeps
    // what it asked.
    void answerText(const QString& text, bool accept = true)
    {
        // Text and flag are captured by copy because the dialog opens after this function has
        // returned. The answer stays in force for later dialogs until another one replaces it.
        m_responder.dialogAnswer = [=](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            if (!input)
                return int(QDialog::Rejected);
            // Recorded before the new text is set, so the last part is what the dialog offered
            // initially. An empty offer leaves a trailing "|".
            m_asked << input->windowTitle() + "|" + input->labelText() + "|" + input->textValue();
            input->setTextValue(text);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
    }
    void answerNumber(int number)
    {
        m_responder.dialogAnswer = [=](QDialog* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            if (!input)
                return int(QDialog::Rejected);
            // The same record with the offered number and its range, for example
            // "...|0|-2147483647..2147483647", again taken before the answer is put in.
            m_asked << QStringLiteral("%1|%2|%3|%4..%5")
                           .arg(input->windowTitle(), input->labelText())
                           .arg(input->intValue())
                           .arg(input->intMinimum())
                           .arg(input->intMaximum());
            input->setIntValue(number);
            return int(QDialog::Accepted);
        };
    }

    // Grows with each input dialog of a test, so comparing the whole list also proves that no
    // further dialog asked.
    QStringList m_asked;
};

const QStringList s_debug{"DEBUG: Set flags", "DEBUG: Set value type"};
} // namespace

TEST_F(TreeEditingTest, MenusFollowTheNodesFlags)
{
    struct Case
    {
        bool setting;
        int flags;
        QStringList entries;
    };
    // The flags add up: 1 allows editing the description, 2 deleting, 4 adding children. So 6 on a
    // folder gives the add and the delete entries, and 3 on a setting gives the description and
    // delete entries. A separator follows each group that is present, and the debug entries come
    // last in all cases.
    const Case cases[] = {
        {false, 0, s_debug},
        {false, 6, QStringList{"Add folder", "Add setting", "-", "Delete folder", "-"} + s_debug},
        {false, 4, QStringList{"Add folder", "Add setting", "-"} + s_debug},
        {false, 2, QStringList{"Delete folder", "-"} + s_debug},
        // Flags that belong to the other view do not show.
        {false, 1, s_debug},
        {true, 3, QStringList{"Set description", "-", "Delete setting", "-"} + s_debug},
        {true, 1, QStringList{"Set description", "-"} + s_debug},
        {true, 4, s_debug},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(QStringLiteral("%1 with flags %2").arg(c.setting ? "setting" : "folder").arg(c.flags).toStdString());
        if (c.setting)
        {
            // Set directly on the node while the dialog is open, so the menu has to read the flags
            // each time it opens.
            node(s_strServerTest + "/Server URL")->m_iFlags = c.flags;
            EXPECT_EQ(settingMenu(s_strServerTest, "Server URL"), c.entries);
        }
        else
        {
            node("/Server Test/Session")->m_iFlags = c.flags;
            EXPECT_EQ(folderMenu("/Server Test/Session"), c.entries);
            // Opening the menu made the folder current, and so its table.
            EXPECT_EQ(tableNames(*m_pDialog).value(0), "DefaultTimeoutHint");
        }
    }
    // Outside any item: no menu.
    EXPECT_TRUE(menuAt(*details(*m_pDialog), QModelIndex()).isEmpty());
}

TEST_F(TreeEditingTest, NewFolderIsNamedTrimmedAndMayHoldMore)
{
    node(s_strServerTest)->m_iFlags = 6;
    ASSERT_TRUE(selectFolder(*m_pDialog, s_strServerTest));
    // Applying first switches the button off, so finding it enabled later is due to the new
    // folder.
    button(*m_pDialog, "btn_Apply")->click();
    answerText("  Subscriptions  ");
    trigger("Add folder");
    EXPECT_EQ(m_asked, QStringList{"Create new folder|Enter folder name:|"});
    // Found under the trimmed name, although the answer had blanks on both sides.
    QvoSettingsNode* added = node("/Server Test/Subscriptions");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type(), T::NodeType_Folder);
    // 6 is 2 + 4: a new folder can be deleted and take children of its own, which lets the user go
    // on building below it.
    EXPECT_EQ(added->m_iFlags, 6);
    EXPECT_TRUE(added->description().isEmpty());
    EXPECT_TRUE(m_project.settings().m_bModified);
    EXPECT_TRUE(button(*m_pDialog, "btn_Apply")->isEnabled());
    // The navigation tree shows it; Ok writes it into the settings file.
    EXPECT_TRUE(selectFolder(*m_pDialog, "/Server Test/Subscriptions"));
    button(*m_pDialog, "btn_Ok")->click();
    // Loading a second project makes another settings model the live one. This puts the dialog's
    // model back after the reader is gone.
    KeepLiveSettingsModel keep;
    QvoWexProject reader;
    reader.setSettingsFile(m_project.settingsFile());
    ASSERT_TRUE(reader.loadSettingsFromCurrentDir());
    EXPECT_NE(nodeAt(*reader.settingsModel(), "/Server Test/Subscriptions"), nullptr);
}

TEST_F(TreeEditingTest, NewSettingIsShownAtOnceWithoutValue)
{
    node(s_strServerTest)->m_iFlags = 4;
    ASSERT_TRUE(selectFolder(*m_pDialog, s_strServerTest));
    answerText("Vendor Name ");
    trigger("Add setting");
    EXPECT_EQ(m_asked, QStringList{"Create new setting|Enter setting name:|"});
    QvoSettingsNode* added = node("/Server Test/Vendor Name");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type(), T::NodeType_Setting);
    // 3 is 1 + 2: a new setting can be described and deleted, but takes no children.
    EXPECT_EQ(added->m_iFlags, 3);
    EXPECT_EQ(added->valueType(), T::ValueType_Default);
    // The table of the current folder has to pick up the new row by itself, since the folder is
    // not selected again.
    EXPECT_EQ(tableNames(*m_pDialog), (QStringList{"Server URL", "Vendor Name"}));
    EXPECT_TRUE(settingCell(*m_pDialog, "Vendor Name").data().toString().isEmpty());
    EXPECT_FALSE(details(*m_pDialog)->isPersistentEditorOpen(settingCell(*m_pDialog, "Vendor Name")));
    // It is a setting, not a folder of the navigation tree.
    EXPECT_FALSE(selectFolder(*m_pDialog, "/Server Test/Vendor Name"));
}

TEST_F(TreeEditingTest, NamesInUseAreRefusedWithTheMessageOfTheKindAdded)
{
    ASSERT_TRUE(selectFolder(*m_pDialog, s_strServerTest));
    // All later counts are relative to this one, so the test does not depend on how many children
    // the default project has.
    const int children = node(s_strServerTest)->childrenCount();
    m_responder.messageAnswer = QMessageBox::Ok;

    // A setting of that name is there: no folder of the same name either.
    answerText("Server URL");
    trigger("Add folder");
    answerText("Session");
    trigger("Add setting");
    // Names compare exactly: another case is another name.
    answerText("server url");
    trigger("Add setting");
    EXPECT_EQ(m_responder.messages,
              (QStringList{"Cannot create folder|A folder named \"Server URL\" already exists!",
                           "Cannot create setting|A setting named \"Session\" already exists!"}));
    // Of the three attempts only "server url" went through. Folders and settings share one set of
    // names, which is why "Server URL" blocks a folder and "Session" blocks a setting.
    EXPECT_EQ(node(s_strServerTest)->childrenCount(), children + 1);

    // An empty name is a name: once.
    answerText("   ");
    trigger("Add folder");
    answerText("");
    trigger("Add setting");
    // The blanks were trimmed to an empty name and accepted for the folder, so the setting with an
    // empty name is the one refused. That makes two children added in all.
    EXPECT_EQ(node(s_strServerTest)->childrenCount(), children + 2);
    EXPECT_EQ(m_responder.messages.last(), "Cannot create setting|A setting named \"\" already exists!");

    // Cancelled: nothing.
    answerText("Never", false);
    trigger("Add folder");
    EXPECT_EQ(node(s_strServerTest)->childrenCount(), children + 2);
    // Still the two earlier refusals and the one for the empty name: a cancelled dialog neither
    // adds a child nor reports anything.
    EXPECT_EQ(m_responder.messages.size(), 3);
}

TEST_F(TreeEditingTest, DeletedFolderLeavesItsParentCurrent)
{
    ASSERT_TRUE(selectFolder(*m_pDialog, "/Server Test/NodeIds/Static"));
    m_responder.messageAnswer = QMessageBox::Cancel;
    // Declined first, to show that the node goes only after the question has been confirmed.
    trigger("Delete folder");
    ASSERT_EQ(m_responder.messages, QStringList{"Delete folder|Do you really want to delete \"Static\"?"});
    EXPECT_NE(node("/Server Test/NodeIds/Static"), nullptr);

    m_responder.messageAnswer = QMessageBox::Yes;
    trigger("Delete folder");
    EXPECT_EQ(node("/Server Test/NodeIds/Static"), nullptr);
    // The deleted folder was the current one, so the selection has to move to a node that still
    // exists.
    EXPECT_EQ(navigation(*m_pDialog)->currentIndex().data().toString(), "NodeIds");
    EXPECT_TRUE(m_project.settings().m_bModified);

    // A folder directly under the root stays, whatever the answer.
    ASSERT_TRUE(selectFolder(*m_pDialog, "/Client Test"));
    // The answer is still Yes from above, so the folder is kept by its place under the root and
    // not by a refusal.
    trigger("Delete folder");
    EXPECT_NE(node("/Client Test"), nullptr);
    EXPECT_EQ(navigation(*m_pDialog)->currentIndex().data().toString(), "Client Test");
}

TEST_F(TreeEditingTest, DeletedSettingLeavesTableAndTree)
{
    ASSERT_TRUE(selectFolder(*m_pDialog, "/Server Test/Session"));
    // The action deletes the table's current setting, so selecting the folder alone would not be
    // enough.
    details(*m_pDialog)->setCurrentIndex(settingCell(*m_pDialog, "LoginNameGranted1"));
    m_responder.messageAnswer = QMessageBox::Yes;
    trigger("Delete setting");
    EXPECT_EQ(m_responder.messages, QStringList{"Delete setting|Do you really want to delete \"LoginNameGranted1\"?"});
    EXPECT_EQ(node("/Server Test/Session/LoginNameGranted1"), nullptr);
    EXPECT_FALSE(tableNames(*m_pDialog).contains("LoginNameGranted1"));
    // The count catches a deletion that takes more than the one row.
    EXPECT_EQ(tableNames(*m_pDialog).size(), 5);
}

TEST_F(TreeEditingTest, DescriptionIsEditedWithAPreview)
{
    ASSERT_TRUE(selectFolder(*m_pDialog, s_strServerTest));
    details(*m_pDialog)->setCurrentIndex(settingCell(*m_pDialog, "Server URL"));
    QString title;
    QString preview;
    QString given;
    auto answer = [&](int result) {
        // The result is captured by copy, because as a parameter it no longer exists when the
        // dialog opens. The three texts are captured by reference, so the test can read them
        // afterwards.
        m_responder.dialogAnswer = [&, result](QDialog* dialog) {
            title = dialog->windowTitle();
            auto* editor = dialog->findChild<QTextEdit*>("txtDescription");
            given = editor->toPlainText();
            editor->setPlainText("The <b>server</b> under test");
            // Read while the dialog is still open and right after the text changed, so the preview
            // has to follow the typing and not wait for confirmation.
            preview = dialog->findChild<QLabel*>("lblPreview")->text();
            return result;
        };
    };
    answer(QDialog::Rejected);
    trigger("Set description");
    EXPECT_EQ(title, "Server URL");
    EXPECT_EQ(given, "Endpoint URL of the server under test");
    EXPECT_EQ(preview, "The <b>server</b> under test");
    // The new text had been entered before the dialog was rejected, so the node must not change
    // until it is accepted.
    EXPECT_EQ(node(s_strServerTest + "/Server URL")->description(), "Endpoint URL of the server under test");

    answer(QDialog::Accepted);
    trigger("Set description");
    EXPECT_EQ(node(s_strServerTest + "/Server URL")->description(), "The <b>server</b> under test");
    // The setting stayed current throughout, so the label has to be refreshed by the change itself
    // and not by a new selection.
    EXPECT_EQ(description(*m_pDialog)->text(), "The <b>server</b> under test");
    EXPECT_TRUE(m_project.settings().m_bModified);
}

TEST_F(TreeEditingTest, DebugFlagsChangeTheNodeAloneOnTheViewOfTheLastMenu)
{
    // Clears the modified state, so the checks below can tell whether changing flags sets it.
    button(*m_pDialog, "btn_Apply")->click();
    node("/Server Test/Session")->m_iFlags = 0;
    // Opening this menu also makes the navigation tree the view that the debug action refers to.
    EXPECT_EQ(folderMenu("/Server Test/Session"), s_debug);
    answerNumber(6);
    trigger("DEBUG: Set flags");
    EXPECT_EQ(m_asked, QStringList{"Session|NoFlags = 0\nNodeDescriptionIsEditable = 1\nNodeIsDeletable = 2\n"
                                   "NodeCanAddChildren = 4|0|-2147483647..2147483647"});
    EXPECT_EQ(node("/Server Test/Session")->m_iFlags, 6);
    // Flags are a debugging aid and no change to the settings: there is nothing to apply and the
    // model stays unmodified.
    EXPECT_FALSE(button(*m_pDialog, "btn_Apply")->isEnabled());
    EXPECT_FALSE(m_project.settings().m_bModified);
    // The new flags take effect with the next menu, without reloading the tree.
    EXPECT_EQ(folderMenu("/Server Test/Session"), (QStringList{"Add folder", "Add setting", "-", "Delete folder", "-"} + s_debug));

    // After a menu of the table the table's setting is meant.
    settingMenu("/Server Test/Session", "LoginNameGranted1");
    answerNumber(3);
    trigger("DEBUG: Set flags");
    EXPECT_EQ(node("/Server Test/Session/LoginNameGranted1")->m_iFlags, 3);
    // The folder is still current in the navigation tree, but keeps its 6: the 3 went only to the
    // setting whose menu was opened last.
    EXPECT_EQ(node("/Server Test/Session")->m_iFlags, 6);
}

TEST_F(TreeEditingTest, DebugValueTypeOffersTheTwentyTypes)
{
    // Opened for its effect and not its entries: it makes the table the view that the debug action
    // works on.
    settingMenu(s_strServerTest, "Server URL");
    answerNumber(T::ValueType_Bool);
    trigger("DEBUG: Set value type");
    ASSERT_EQ(m_asked.size(), 1);
    const QStringList parts = m_asked.first().split('|');
    // Title, label, current value and range. The label spans several lines but contains no "|", so
    // it stays in one part.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], "Server URL");
    const QStringList lines = parts[1].split('\n', Qt::SkipEmptyParts);
    // One line for each type from 0 to 19, matching the range offered. A new value type would
    // change this count, the last line and the upper bound together.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), "ValueType_Default = 0");
    EXPECT_EQ(lines.last(), "ValueType_CertificateSelector = 19");
    EXPECT_EQ(parts[3], "0..19");
    EXPECT_EQ(node(s_strServerTest + "/Server URL")->valueType(), T::ValueType_Bool);
    // The table paints and edits the value as its new type.
    const QModelIndex cell = settingCell(*m_pDialog, "Server URL");
    EXPECT_EQ(QvoSettingsDelegate::shownText(cell), QString()) << "a check box";
    details(*m_pDialog)->setCurrentIndex(cell);
    // Asking for an editor explicitly still opens a check box, although clicking such a cell
    // toggles the value without one.
    details(*m_pDialog)->edit(cell);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(details(*m_pDialog)->indexWidget(cell)));
}
