// The settings dialog: folders and their settings, values edited in place, the
// description line, Ok, Apply and Cancel against the real settings file,
// import, help, the login password, and the project's way in.
#include "settingsdialogtest.h"

#include "qvoglobals.h"
#include "qvohelppages.h"
#include "qvoinstalledprojects.h"
#include "qvotextbrowser.h"
#include "qvosettingsdelegate.h"
#include "qvosettingsdetailsproxymodel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

namespace
{
// A setting's key is its folder's path followed by its name. The project's file starts with 10
// here, which the tests below rely on.
const QString s_strFontSize = QStringLiteral("/Advanced/Test Tool/Editor/Font Size");

// The editor widgets in the table's viewport once released ones are gone.
int editorsInTable(QTableView& table)
{
    // Closed editors are released through deferred deletion. Without delivering those events
    // first, an editor already closed would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Direct children are enough: a spin box has a line edit inside it, which would otherwise
    // count as a second editor.
    return table.viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Starts editing the cell as a user does and returns its editor.
QWidget* openEditor(QTableView& table, const QModelIndex& cell)
{
    // The cell becomes current first, which also closes an editor open elsewhere, as a user's
    // click would.
    table.setCurrentIndex(cell);
    table.edit(cell);
    // Null when the cell got no editor, so callers check the result or cast it before use.
    return table.indexWidget(cell);
}

// Takes the place of the desktop's handler for file URLs as long as it lives, and records what
// would have been opened. It must exist before the action that opens a page, and one at a time is
// enough, since the handler is registered for the whole process.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
    {
        // The handler is found by its name at run time, so open() has to stay a slot that takes a
        // QUrl; renaming it alone would still compile.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // In the order of the calls, with repeated addresses kept.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// Another project's settings file: the project's own with the saved values
// given.
bool writeOtherSettings(ProjectCopy& project, const QString& path, const QList<QPair<QString, QString>>& values)
{
    // Declared before `other`, so it is destroyed after that project has gone.
    KeepLiveSettingsModel keep;
    QvoWexProject other;
    other.setSettingsFile(project.settingsFile());
    if (!other.loadSettingsFromCurrentDir())
        return false;
    // The last argument, false, writes the saved value rather than a pending one, so the values
    // end up in the file written below.
    for (const auto& value : values)
        other.settingsModel()->writeSetting(value.first, value.second, false);
    // The path changes between loading and saving: the settings come from the project's own file
    // and go to `path`, which leaves the project's file as it was.
    other.setSettingsFile(path);
    return other.saveSettingsToCurrentDir();
}

// The text of a cell's editor, whatever its kind.
QString editorText(QWidget* editor)
{
    // The text as displayed, which for a spin box is what was typed even before it is turned into
    // a number.
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    // A check box has no text to compare, so its state is given as Qt's number: 0 unchecked, 1
    // partially checked, 2 checked.
    if (auto* box = qobject_cast<QCheckBox*>(editor))
        return QString::number(box->checkState());
    // Reached for an unknown kind of widget and for a null editor too, since qobject_cast passes
    // null through. A missing editor thus fails a text comparison instead of crashing it.
    return QStringLiteral("<none>");
}
} // namespace

TEST_F(SettingsDialogTest, OpensWithoutTableAndWithApplyEnabled)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    EXPECT_EQ(dialog.windowTitle(), "Settings");
    // Large enough to read, within the screen.
    const QSize screen = dialog.screen()->availableSize();
    // On a screen 1920 wide this expects 1000, on one 800 wide it expects 800.
    EXPECT_EQ(dialog.width(), qMin(1000, screen.width()));
    EXPECT_EQ(dialog.height(), qMin(640, screen.height()));
    EXPECT_EQ(details(dialog)->model(), nullptr);
    EXPECT_TRUE(description(dialog)->text().isEmpty());
    EXPECT_TRUE(button(dialog, "btn_Apply")->isEnabled());
    // isHidden() is asked because the dialog has not been shown: isVisible() would be false for
    // every part of it, whether hidden on purpose or not.
    EXPECT_TRUE(part<QWidget>(dialog, "splitter_Browse")->isHidden());
    // The navigation tree lists the folders only.
    QAbstractItemModel* folders = navigation(dialog)->model();
    ASSERT_NE(folders, nullptr);
    QStringList top;
    for (int row = 0; row < folders->rowCount(); ++row)
        top << folders->index(row, 0).data().toString();
    EXPECT_EQ(top, (QStringList{"Server Test", "Client Test", "Advanced"}));
    EXPECT_FALSE(button(dialog, "btn_Browse")->isHidden());
    EXPECT_TRUE(button(dialog, "btn_Browse")->isEnabled());
    EXPECT_EQ(button(dialog, "btn_Browse")->text(), "Open Browser");
}

TEST_F(SettingsDialogTest, ValuesShowAsTextAndAnEditorOpensOnlyWhileOneIsEdited)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    dialog.show();
    QTableView& table = *details(dialog);
    // Session mixes unsigned, integer and plain text settings.
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/Session"));
    // The guarded pointer turns null when the model is deleted, which is how the change of folder
    // further down is checked.
    QPointer<QAbstractItemModel> sessionTable = table.model();
    ASSERT_TRUE(sessionTable);
    const QStringList names{"DefaultTimeoutHint",       "MaxResponseMessageSize", "RequestedSessionTimeout",
                            "UserAuthenticationPolicy", "LoginNameGranted1",      "LoginPasswordGranted1"};
    EXPECT_EQ(tableNames(dialog), names);
    // A persistent editor would sit in the table without anyone editing, so each setting of the
    // folder is checked for one.
    for (const QString& name : names)
        EXPECT_FALSE(table.isPersistentEditorOpen(settingCell(dialog, name))) << name.toStdString();
    EXPECT_EQ(editorsInTable(table), 0);
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "DefaultTimeoutHint")), "10000");

    // Edited: one editor of the value's kind, and only for that cell.
    QWidget* editor = openEditor(table, settingCell(dialog, "DefaultTimeoutHint"));
    ASSERT_TRUE(qobject_cast<QSpinBox*>(editor));
    EXPECT_EQ(editorText(editor), "10000");
    // The count catches editors opened for other cells, which looking at this cell alone would
    // miss.
    EXPECT_EQ(editorsInTable(table), 1);
    // Moving on closes it.
    table.setCurrentIndex(settingCell(dialog, "RequestedSessionTimeout"));
    EXPECT_EQ(editorsInTable(table), 0);

    // Another folder: the old table is deleted, an open editor with it.
    openEditor(table, settingCell(dialog, "MaxResponseMessageSize"));
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/Secure Channel"));
    EXPECT_TRUE(sessionTable.isNull());
    EXPECT_EQ(tableNames(dialog), (QStringList{"MessageSecurityMode", "RequestedSecurityPolicyUri", "NetworkTimeout"}));
    EXPECT_EQ(editorsInTable(table), 0);
    // A list's value shows as the list's item, as its editor would.
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "MessageSecurityMode")), "None");
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "RequestedSecurityPolicyUri")), "None");
    // The editor's text is compared with the same "None" that the cell showed, so opening a list
    // does not change what the user reads.
    EXPECT_EQ(editorText(openEditor(table, settingCell(dialog, "MessageSecurityMode"))), "None");
}

TEST_F(SettingsDialogTest, ExpandingAllFoldersFitsTheTreeColumn)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeView& tree = *navigation(dialog);
    // Five pixels is narrower than any folder name, so a column that was fitted afterwards must be
    // wider.
    tree.setColumnWidth(0, 5);
    // Expanding everything reports each folder from inside the tree's layout.
    tree.expandAll();
    // Fitting may be queued rather than done inside the expansion; after this, either way has
    // taken effect.
    QCoreApplication::processEvents();
    EXPECT_GT(tree.columnWidth(0), 5);
    tree.collapseAll();
    tree.setColumnWidth(0, 5);
    // Expanding a single folder is checked on its own, from a column made narrow again.
    tree.expand(tree.model()->index(0, 0));
    QCoreApplication::processEvents();
    EXPECT_GT(tree.columnWidth(0), 5);
}

TEST_F(SettingsDialogTest, DescriptionLineShowsTheCurrentSettingInDefaultColours)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    // A help page that is not there is reported in red on the same line.
    QTemporaryDir emptyHelp;
    // The help folder is shared by the whole process. It points to an empty directory for one
    // click and is reset right after, so later tests find the default again.
    QvoHelpPages::setFolder(emptyHelp.path());
    button(dialog, "btn_Help")->click();
    QvoHelpPages::setFolder(QString());
    QLabel& line = *description(dialog);
    EXPECT_TRUE(line.text().contains("server_configuration.htm")) << line.text().toStdString();
    EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(Qt::red));

    // Either column of a setting shows its description.
    details(dialog)->setCurrentIndex(settingCell(dialog, "Server URL", 0));
    EXPECT_EQ(line.text(), "Endpoint URL of the server under test");
    // Compared with the application's palette for this label instead of a fixed colour, since the
    // default depends on the platform's style.
    EXPECT_EQ(line.palette().color(QPalette::WindowText), QApplication::palette(&line).color(QPalette::WindowText));
    details(dialog)->setCurrentIndex(settingCell(dialog, "Server URL", 1));
    EXPECT_EQ(line.text(), "Endpoint URL of the server under test");

    // A new folder starts with an empty line.
    ASSERT_TRUE(selectFolder(dialog, "/Client Test"));
    EXPECT_TRUE(line.text().isEmpty());
}

TEST_F(SettingsDialogTest, ApplySavesTheFileAndWaitsForTheNextChange)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    QPushButton& apply = *button(dialog, "btn_Apply");
    ASSERT_TRUE(selectFolder(dialog, "/Advanced/Test Tool/Editor"));
    auto* spin = qobject_cast<QSpinBox*>(openEditor(*details(dialog), settingCell(dialog, "Font Size")));
    ASSERT_NE(spin, nullptr);
    spin->setValue(14);
    commitEditor(*details(dialog), spin);
    // Throughout these tests, readSetting() with true gives the pending value and with false the
    // saved one. A committed edit changes the first and leaves the second: 14 against 10.
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, true).toString(), "14");
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, false).toString(), "10");

    apply.click();
    EXPECT_FALSE(apply.isEnabled());
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, false).toString(), "14");
    // Read back from the file, because the model alone would report 14 even if nothing had been
    // written.
    EXPECT_EQ(m_project.valueOnDisk(s_strFontSize), "14");
    EXPECT_FALSE(m_project.settings().m_bModified);

    // Nothing but a change of the settings enables it again.
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    EXPECT_FALSE(apply.isEnabled());
    // setData() on the table's model stores a pending value without an editor, which keeps the
    // tests that are not about editing short.
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://elsewhere:4840", Qt::EditRole);
    EXPECT_TRUE(apply.isEnabled());
}

TEST_F(SettingsDialogTest, OkSavesPendingValuesAndCloses)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://elsewhere:4840", Qt::EditRole);
    button(dialog, "btn_Ok")->click();
    // The dialog was never shown, so its result is what tells that Ok accepted it.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, false).toString(), "opc.tcp://elsewhere:4840");
    // Ok has to do all that Apply does: the pending value becomes the saved one and reaches the
    // file.
    EXPECT_EQ(m_project.valueOnDisk(g_strKeyServerUrl), "opc.tcp://elsewhere:4840");
    EXPECT_FALSE(details(dialog)->isPersistentEditorOpen(settingCell(dialog, "Server URL")));
}

// A settings file that cannot be written is named with the reason, and the
// dialog stays open with the edits kept for a later save.
TEST_F(SettingsDialogTest, ASettingsFileThatCannotBeWrittenIsToldAndTheDialogStays)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(QFile::remove(m_project.settingsFile()));
    // A directory now has the settings file's name. Opening it for writing fails for every user,
    // whereas a read-only file could still be written by an administrator.
    ASSERT_TRUE(QDir().mkpath(m_project.settingsFile()));
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://elsewhere:4840", Qt::EditRole);
    // Both buttons save, so both must report the failure. Apply goes first because it leaves the
    // dialog open in any case.
    for (const char* name : {"btn_Apply", "btn_Ok"}) {
        SCOPED_TRACE(name);
        // Emptied for each button, so that the count below means one message per attempt.
        m_responder.messages.clear();
        button(dialog, name)->click();
        ASSERT_EQ(m_responder.messages.size(), 1);
        // Title and text are joined by "|". The comparison ends before the reason, whose wording
        // comes from the system.
        EXPECT_TRUE(m_responder.messages.first().startsWith(
            "Save failed|These files could not be written:\n\"" + m_project.settingsFile() + "\": "))
            << m_responder.messages.first().toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // Apply stays enabled and the settings stay marked as modified, since the file does not
        // hold the edit yet.
        EXPECT_TRUE(button(dialog, "btn_Apply")->isEnabled());
        EXPECT_TRUE(m_project.settings().m_bModified);
    }
    // The model's saved value already has the edit although the file could not be written, so a
    // later save needs nothing typed again.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, false).toString(), "opc.tcp://elsewhere:4840");
    // Once the file can be written again, Ok saves and closes.
    ASSERT_TRUE(QDir().rmdir(m_project.settingsFile()));
    button(dialog, "btn_Ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_project.valueOnDisk(g_strKeyServerUrl), "opc.tcp://elsewhere:4840");
}

TEST_F(SettingsDialogTest, CancelDropsEditsAndReloadsAChangedTree)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://elsewhere:4840", Qt::EditRole);
    // A description changed in the tree itself: only the file brings it back.
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "changed", Qt::ToolTipRole);

    button(dialog, "btn_Cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The pending value is back to the one from the file, so Cancel undoes the edit and not just
    // the change of the description.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "opc.tcp://127.0.0.1:4840");
    // The node is looked up after Cancel, because reloading may replace the nodes and a pointer
    // taken earlier could dangle.
    EXPECT_EQ(nodeAt(m_project.settings(), g_strKeyServerUrl)->description(), "Endpoint URL of the server under test");
    EXPECT_FALSE(m_project.settings().m_bModified);
}

TEST_F(SettingsDialogTest, CancelRightAfterApplyReloadsNothing)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://applied:4840", Qt::EditRole);
    button(dialog, "btn_Apply")->click();
    // Someone else's file now: a reload would show their value.
    {
        // The block ends the second project's life before Cancel is pressed, and `keep` is
        // destroyed after `other`.
        KeepLiveSettingsModel keep;
        QvoWexProject other;
        other.setSettingsFile(m_project.settingsFile());
        ASSERT_TRUE(other.loadSettingsFromCurrentDir());
        other.settingsModel()->writeSetting(g_strKeyServerUrl, "opc.tcp://theirs:4840", false);
        ASSERT_TRUE(other.saveSettingsToCurrentDir());
    }
    // Remembered to compare identity as well as value: the same node after Cancel means that the
    // tree was not built anew.
    QvoSettingsNode* before = nodeAt(m_project.settings(), g_strKeyServerUrl);
    button(dialog, "btn_Cancel")->click();
    // "applied" and not "theirs": after Apply there is nothing to undo, so Cancel does not read
    // the file again.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, false).toString(), "opc.tcp://applied:4840");
    EXPECT_EQ(nodeAt(m_project.settings(), g_strKeyServerUrl), before);
}

TEST_F(SettingsDialogTest, EscapeClosesWithoutTouchingPendingValues)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test"));
    details(dialog)->model()->setData(settingCell(dialog, "Server URL"), "opc.tcp://pending:4840", Qt::EditRole);
    dialog.show();
    // Escape ends with the same result as Cancel but takes a different path: Cancel drops the
    // pending value, Escape keeps it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, true).toString(), "opc.tcp://pending:4840");
    // The saved value and the file are checked apart from the pending one, as closing this way
    // must not store the edit either.
    EXPECT_EQ(m_project.settings().readSetting(g_strKeyServerUrl, false).toString(), "opc.tcp://127.0.0.1:4840");
    EXPECT_EQ(m_project.valueOnDisk(g_strKeyServerUrl), "opc.tcp://127.0.0.1:4840");
}

TEST_F(SettingsDialogTest, ImportTakesAnotherProjectsValuesAsPendingAndShowsThem)
{
    // Another project's settings file with a different font size.
    QTemporaryDir otherDir;
    const QString otherFile = QDir(otherDir.path()).filePath("other.zel.xml");
    // The file name ends in ".zel.xml", the ending that the import's file filter asks for.
    ASSERT_TRUE(writeOtherSettings(m_project, otherFile, {{s_strFontSize, "17"}}));

    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Advanced/Test Tool/Editor"));
    // Apply starts out enabled. Pressing it first disables it, so that finding it enabled after
    // the import proves that the import did it.
    button(dialog, "btn_Apply")->click();
    // Any text will do; it is there so that the import can be seen to clear the line.
    description(dialog)->setText("something");

    m_responder.fileAnswer = otherFile;
    button(dialog, "btn_Import")->click();
    ASSERT_EQ(m_responder.fileRequests.size(), 1);
    // One request holds the kind of dialog, its title, the start folder and the filter, in this
    // order.
    EXPECT_EQ(m_responder.fileRequests.first(),
              (QStringList{QString::number(QvoDialogResponder::OpenFile), "Select settings file to import", "",
                           "ZEL Settings (*.zel.xml)"}));
    // Imported values arrive as pending, like typed ones: 17 waits for Ok or Apply while 10
    // remains saved.
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, true).toString(), "17");
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, false).toString(), "10");
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "Font Size")), "17");
    EXPECT_TRUE(button(dialog, "btn_Apply")->isEnabled());
    EXPECT_TRUE(description(dialog)->text().isEmpty());
}

TEST_F(SettingsDialogTest, ImportThatFindsNothingChangesNothing)
{
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Advanced/Test Tool/Editor"));
    button(dialog, "btn_Apply")->click();

    // Cancelled: no refresh either.
    description(dialog)->setText("kept");
    // An empty answer is what a cancelled file dialog gives. The text "kept" would vanish if the
    // import went on to refresh the table.
    m_responder.fileAnswer.clear();
    button(dialog, "btn_Import")->click();
    EXPECT_EQ(description(dialog)->text(), "kept");

    // A file of another kind: nothing imported, the table shown afresh, and
    // the file named.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("other.zel.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed XML with another root element, so the refusal depends on the content and not on
    // a parse error.
    file.write("<UaProfiles><Rows/></UaProfiles>");
    file.close();
    m_responder.fileAnswer = path;
    button(dialog, "btn_Import")->click();
    EXPECT_TRUE(description(dialog)->text().isEmpty());
    // The list was not cleared after the cancelled import, so a count of one also shows that
    // cancelling reported nothing.
    EXPECT_EQ(m_responder.messages.size(), 1);
    // Still disabled from the Apply above, since a refused file leaves no pending values to save.
    EXPECT_FALSE(button(dialog, "btn_Apply")->isEnabled());
    EXPECT_EQ(m_project.settings().readSetting(s_strFontSize, true).toString(), "10");
    EXPECT_EQ(QvoSettingsDelegate::shownText(settingCell(dialog, "Font Size")), "10");
}

TEST_F(SettingsDialogTest, HelpOpensTheServerPageFromTheHelpFolder)
{
    QTemporaryDir help;
    QFile page(QDir(help.path()).filePath("server_configuration.htm"));
    // Opening for writing creates the page. It may stay empty, because the test looks at which
    // address is opened and not at its content.
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QvoHelpPages::setFolder(help.path());
    UrlRecorder browser;
    button(*m_pDialog, "btn_Help")->click();
    QvoHelpPages::setFolder(QString());
    EXPECT_EQ(browser.opened, (QList<QUrl>{QUrl::fromLocalFile(page.fileName())}));
    // An empty line means that no missing page was reported.
    EXPECT_TRUE(description(*m_pDialog)->text().isEmpty());
}

TEST(HelpPages, NamesOpenFromTheHelpFolderAndAddressesAsTheyAre)
{
    QvoHelpPages::setFolder("/opt/kelvo/help");
    // A relative name is placed in the help folder and its ".." resolved: "pages/../index.htm"
    // becomes "/opt/kelvo/help/index.htm". An absolute path and an address with a scheme pass
    // unchanged. The folder need not exist, as url() only builds the address.
    const std::pair<QString, QUrl> cases[] = {
        {"server_configuration.htm", QUrl("file:///opt/kelvo/help/server_configuration.htm")},
        {"pages/../index.htm", QUrl("file:///opt/kelvo/help/index.htm")},
        {"/usr/share/doc/x.htm", QUrl("file:///usr/share/doc/x.htm")},
        {"https://example.org/opcua#top", QUrl("https://example.org/opcua#top")},
        {"mailto:support@example.org", QUrl("mailto:support@example.org")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QvoHelpPages::url(c.first), c.second) << c.first.toStdString();
    // Without a folder of its own: "help" beside the program, or the
    // program's folder when there is none.
    QvoHelpPages::setFolder(QString());
    const QDir beside(QCoreApplication::applicationDirPath());
    // Which of the two is expected depends on the directory the test program runs from, so the
    // test works out the same choice instead of fixing one.
    EXPECT_EQ(QvoHelpPages::folder(), beside.exists("help") ? beside.filePath("help") : beside.path());
}

// Runs the common fixture on a client project; the project's kind passed to the base is the only
// difference.
class ClientSettingsDialogTest : public SettingsDialogTest
{
protected:
    ClientSettingsDialogTest()
        : SettingsDialogTest(QvoWexProject::ClientProject)
    {
    }
};

TEST_F(ClientSettingsDialogTest, HasNoBrowserButtonAndOpensTheClientHelpPage)
{
    EXPECT_TRUE(button(*m_pDialog, "btn_Browse")->isHidden());
    QTemporaryDir help;
    // Both pages exist, so the page opened depends on the project's kind and not on which file
    // happens to be there.
    for (const char* name : {"server_configuration.htm", "client_configuration.htm"})
    {
        QFile page(QDir(help.path()).filePath(name));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    QvoHelpPages::setFolder(help.path());
    UrlRecorder browser;
    button(*m_pDialog, "btn_Help")->click();
    QvoHelpPages::setFolder(QString());
    EXPECT_EQ(browser.opened, (QList<QUrl>{QUrl::fromLocalFile(QDir(help.path()).filePath("client_configuration.htm"))}));
}

TEST_F(SettingsDialogTest, LoginPasswordIsNeverShownInTheClear)
{
    // Stored before the folder is chosen, so the table shows the password from the start.
    m_project.settings().writeSetting(g_strKeyLoginPassword, "s3cret", false);
    QvoSettingsDialog& dialog = *m_pDialog;
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/Session"));
    QTableView& table = *details(dialog);

    // Painted: masked; the user name next to it is not.
    struct PaintedText : QvoSettingsDelegate
    {
        // initStyleOption() is protected in the delegate, so a derived type calls it and returns
        // the text that would be painted.
        QString of(const QModelIndex& index) const
        {
            QStyleOptionViewItem option;
            initStyleOption(&option, index);
            return option.text;
        }
    } painted;
    EXPECT_FALSE(painted.of(settingCell(dialog, "LoginPasswordGranted1")).contains("s3cret"));
    // Masked is not the same as blank: something must be painted, so that a set password can be
    // told from none.
    EXPECT_FALSE(painted.of(settingCell(dialog, "LoginPasswordGranted1")).isEmpty());
    m_project.settings().writeSetting(g_strKeyLoginName, "operator", false);
    EXPECT_EQ(painted.of(settingCell(dialog, "LoginNameGranted1")), "operator");

    // Edited: a password field.
    dialog.show();
    table.setCurrentIndex(settingCell(dialog, "LoginPasswordGranted1"));
    table.edit(settingCell(dialog, "LoginPasswordGranted1"));
    auto* line = qobject_cast<QLineEdit*>(table.indexWidget(settingCell(dialog, "LoginPasswordGranted1")));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    // The editor holds the real password, since that is what gets committed; only its echo mode
    // keeps it from being read.
    EXPECT_EQ(line->text(), "s3cret");
}

TEST_F(SettingsDialogTest, ProjectOpensTheDialogOnItsSettings)
{
    // The fixture's dialog goes first, so that the dialog opened by the project is the only one on
    // these settings.
    m_pDialog.reset();
    QString seen;
    // Captures by reference, which works because the answer is called while setOptions() below is
    // still running.
    m_responder.dialogAnswer = [&](QDialog* dialog) {
        auto* settings = qobject_cast<QvoSettingsDialog*>(dialog);
        // Any other dialog, or a missing folder, is rejected. `seen` then stays empty and the
        // checks at the end fail instead of a null pointer being used.
        if (!settings || !selectFolder(*settings, "/Server Test"))
            return int(QDialog::Rejected);
        seen = tableNames(*settings).join(',');
        details(*settings)->model()->setData(settingCell(*settings, "Server URL"), "opc.tcp://set:4840", Qt::EditRole);
        button(*settings, "btn_Ok")->click();
        return settings->result();
    };
    m_project.project().setOptions();
    EXPECT_EQ(m_responder.dialogs, 1);
    EXPECT_EQ(seen, "Server URL");
    // Reading the file shows that the dialog worked on the project's own settings and not on a
    // copy.
    EXPECT_EQ(m_project.valueOnDisk(g_strKeyServerUrl), "opc.tcp://set:4840");
}

TEST(SettingsDialogWithoutModel, ChangesNothingAndStillCloses)
{
    ScriptedResponder responder;
    // Neither settings nor a project: every button must cope with both pointers being null.
    QvoSettingsDialog dialog(nullptr, nullptr);
    EXPECT_EQ(navigation(dialog)->model(), nullptr);
    // Qt's initial policy, which shows that no context menu of its own was set up for a tree
    // without a model.
    EXPECT_EQ(navigation(dialog)->contextMenuPolicy(), Qt::DefaultContextMenu);
    button(dialog, "btn_Apply")->click();
    // With nothing to save, Apply still counts as done and is disabled like after a successful
    // save.
    EXPECT_FALSE(button(dialog, "btn_Apply")->isEnabled());
    button(dialog, "btn_Ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A second dialog, because the first already has the result of its Ok.
    QvoSettingsDialog cancelled(nullptr, nullptr);
    button(cancelled, "btn_Cancel")->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

#include "dialog_test.moc"

// A value of the wrong kind is not stored: the pending and saved values stay,
// the description line says why, and Ok leaves the dialog open over it.
TEST_F(SettingsDialogTest, ValuesOfTheWrongKindAreRefusedWithTheReason)
{
    // Many values sit right at a limit: 4294967296 is one more than an unsigned 32-bit number
    // holds, and 2147483648 one more than a signed one. The accepted ns=65535 is the largest
    // namespace index, the counterpart of the refused 70000. Refused cases come first, accepted
    // ones after them.
    const struct
    {
        const char* folder;
        const char* name;
        const char* value;
        const char* reason; // empty: stored
    } cases[] = {
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=1;x=Int32", "is no NodeId"},
        // Texts the scripts' parser would read as another node, or in part.
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=70000;i=1", "namespace index of \"ns=70000;i=1\" is beyond 65535"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=99999999999;i=1", "is beyond 65535"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=x;ns=1;i=5", "is no NodeId"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "i=4294967296", "is no whole number from 0 to 4294967295"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63zz", "holds no GUID in full"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=1;g={72962b91-fa75-4ae6-8d28-b404dc7daf63", "holds no GUID in full"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63}", "holds no GUID in full"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "b=zz", "no hexadecimal pairs after 0x"},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "b=0xabc", "no hexadecimal pairs after 0x"},
        {"/Server Test", "Server URL", "", "is no opc.tcp or http URL"},
        {"/Server Test", "Server URL", "https://server:4843", "is no opc.tcp or http URL"},
        {"/Server Test", "Server URL", "opc.tcp://:4840", "names no host"},
        {"/Server Test", "Server URL", "opc.tcp://[::1]:4840", "IPv6 address, which is not understood"},
        {"/Server Test/Session", "RequestedSessionTimeout", "-1", "cannot be negative"},
        {"/Server Test/Session", "RequestedSessionTimeout", "-250", "cannot be negative"},
        {"/Server Test/Session", "RequestedSessionTimeout", "1e300", "is no time-out in milliseconds"},
        {"/Server Test/Session", "RequestedSessionTimeout", "nan", "is no time-out in milliseconds"},
        {"/Server Test/Session", "RequestedSessionTimeout", "inf", "is no time-out in milliseconds"},
        {"/Server Test/Session", "RequestedSessionTimeout", "2147483648", "can be at most 2147483647 ms"},
        // An empty NodeId is a NodeId not configured: the scripts skip what needs it.
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "", ""},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=2;i=7", ""},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "ns=65535;g={72962B91-FA75-4AE6-8D28-B404DC7DAF63}", ""},
        {"/Server Test/NodeIds/Static/Scalar", "Int32", "b=0x0a1B", ""},
        {"/Server Test", "Server URL", "http://server:8080/ua", ""},
        {"/Server Test/Session", "RequestedSessionTimeout", "0", ""},
        {"/Server Test/Session", "RequestedSessionTimeout", "1500.5", ""},
    };
    QvoSettingsDialog& dialog = *m_pDialog;
    // Must be visible from the start, as the cases tell a refusal from a success by whether Ok
    // hides the dialog.
    dialog.show();
    QTableView& table = *details(dialog);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(QStringLiteral("%1 = \"%2\"").arg(c.name, c.value).toStdString());
        ASSERT_TRUE(selectFolder(dialog, c.folder));
        const QString key = QStringLiteral("%1/%2").arg(c.folder, c.name);
        // Read anew for each case because accepted cases change the setting. It also equals the
        // value on disk at this point, since every accepted case ended with a save.
        const QString before = m_project.settings().readSetting(key, true).toString();
        const QModelIndex cell = settingCell(dialog, c.name);
        table.setCurrentIndex(cell);
        table.edit(cell);
        QWidget* editor = table.indexWidget(cell);
        ASSERT_NE(editor, nullptr);
        // Writes through the property that Qt's delegates use to exchange values with an editor.
        // The whole text arrives at once, past any filter on single key presses, so the check on
        // storing is what gets tested.
        ASSERT_TRUE(editor->metaObject()->userProperty().write(editor, QString::fromLatin1(c.value)));
        // The editor is still open here, so Ok itself has to commit it before it can save or
        // refuse.
        button(dialog, "btn_Ok")->click();
        // True unless the reason is the empty text, which marks the values that must be stored.
        if (*c.reason)
        {
            EXPECT_TRUE(dialog.isVisible()) << "Ok keeps the dialog open over a refused value";
            // Neither the pending value nor the file may have taken the refused text.
            EXPECT_EQ(m_project.settings().readSetting(key, true).toString(), before);
            EXPECT_EQ(m_project.valueOnDisk(key), before);
            EXPECT_TRUE(description(dialog)->text().startsWith("Not stored: ")) << description(dialog)->text().toStdString();
            EXPECT_TRUE(description(dialog)->text().contains(QLatin1String(c.reason)))
                << description(dialog)->text().toStdString();
            // Leaves the cell, so that the next case starts with a new editor and not with the
            // refused text in this one.
            table.setCurrentIndex(QModelIndex());
        }
        else
        {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(m_project.valueOnDisk(key), QString::fromLatin1(c.value));
            // Ok closed the dialog. The same one is shown again for the next case, which also
            // tests that it can be used after closing.
            dialog.show();
        }
    }
}

namespace
{
// The links of a help page that point into the help folder.
QStringList localLinks(const QString& page)
{
    QFile file(page);
    // A page that cannot be read counts as one without links; callers check separately that the
    // pages exist.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList links;
    // The capture stops at "#", which drops the anchor: href="running.htm#top" gives
    // "running.htm", and href="#top" gives an empty text that is skipped below.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)[^\"]*\""));
    for (auto it = href.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
    {
        const QString link = it.next().captured(1);
        // An address with a scheme, such as https or mailto, leads out of the help folder and is
        // not followed.
        if (!link.isEmpty() && QUrl(link).scheme().isEmpty())
            links << link;
    }
    return links;
}
} // namespace

// Every help page the program opens (Help, Contents; the Help dock's index;
// the settings dialog's Help of both project kinds), and every page those
// link to, is in the help folder the build installs beside the program.
TEST(HelpPages, EveryPageTheProgramLinksToIsInstalled)
{
    QvoInstalledProjects::setProgramDirectory(QStringLiteral(KELVO_BIN_DIR));
    // Returns to the default search for the help folder, so the test looks where the installed
    // program would and not where an earlier test pointed.
    QvoHelpPages::setFolder(QString());
    const QDir help(QStringLiteral(KELVO_BIN_DIR "/help"));
    // Everything after this compares against `help`; if the program used another folder, the
    // remaining checks would be about the wrong pages.
    ASSERT_EQ(QDir(QvoHelpPages::folder()), help);
    // Created before the window and the dialogs, so that it receives the pages opened by all of
    // them.
    UrlRecorder browser;
    {
        auto window = makeWindow();
        window->m_pActHelpContents->trigger();
        // The Help dock shows the index; each of its links opens a page.
        auto* index = window->findChild<QvoTextBrowser*>();
        ASSERT_NE(index, nullptr);
        ASSERT_FALSE(index->toPlainText().isEmpty()) << "the Help dock's index is installed";
        // Each link is followed as a click would do it, by calling the browser's slot by name.
        // Window and slot are on the test's thread, so the call runs at once and the recorder has
        // the page when the loop goes on.
        for (const QString& link : localLinks(help.filePath("helpindex.html")))
            QMetaObject::invokeMethod(index, "sltAnchorClicked", Q_ARG(QUrl, QUrl(link)));
    }
    // The dialog picks its page by the project's kind, so each kind is opened once.
    for (int kind : {int(QvoWexProject::ServerProject), int(QvoWexProject::ClientProject)})
    {
        ProjectCopy project(kind);
        QvoSettingsDialog dialog(&project.settings(), &project.project());
        button(dialog, "btn_Help")->click();
        // A missing page would be named on this line, so it must be empty.
        EXPECT_TRUE(description(dialog)->text().isEmpty()) << description(dialog)->text().toStdString();
    }
    QStringList opened;
    for (const QUrl& url : browser.opened)
    {
        ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        // Relative to the help folder, the form in which the pages' own links are written, so that
        // the two can be compared.
        opened << help.relativeFilePath(url.toLocalFile());
    }
    for (const char* page : {"index.htm", "server_configuration.htm", "client_configuration.htm", "running.htm"})
        EXPECT_TRUE(opened.contains(QLatin1String(page))) << page;
    // What the opened pages link to, in turn.
    QStringList pages = opened;
    // `pages` grows while the loop runs, so it goes by index and reads the size anew each time.
    // Pages found on the way are visited later in the same loop.
    for (int i = 0; i < pages.size(); ++i)
    {
        SCOPED_TRACE(pages.at(i).toStdString());
        ASSERT_TRUE(help.exists(pages.at(i)));
        for (const QString& link : localLinks(help.filePath(pages.at(i))))
        {
            // Adding a page just once keeps the loop finite: if index.htm and running.htm link to
            // each other, neither is added again.
            if (!pages.contains(link))
                pages << link;
        }
    }
    // The settings' pages describe their own kind's settings.
    const std::pair<const char*, const char*> described[] = {
        {"server_configuration.htm", "<td>Server URL</td>"},
        {"server_configuration.htm", "<td>Endpoint URL of the server under test</td>"},
        {"client_configuration.htm", "<td>Underlying Server URL</td>"},
        {"client_configuration.htm", "<td>The endpoint the tool opens for the client under test</td>"},
    };
    // Existing is not enough: each page must have the caption and the description of its own
    // kind's setting, so swapped or empty pages are noticed.
    for (const auto& d : described)
    {
        QFile page(help.filePath(QLatin1String(d.first)));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << d.first;
        EXPECT_TRUE(QString::fromUtf8(page.readAll()).contains(QLatin1String(d.second))) << d.first << d.second;
    }
}

// A number typed into a setting's spin box is taken whole: a minus sign or a
// digit beyond the range is not dropped without a word, the value is refused
// with the reason. The refusal stays on the description line until a value
// is stored.
TEST_F(SettingsDialogTest, TypedNumbersAreTakenWholeAndARefusalGoesOnceAValueIsStored)
{
    const QString key = QStringLiteral("/Server Test/Secure Channel/NetworkTimeout");
    QvoSettingsDialog& dialog = *m_pDialog;
    dialog.show();
    ASSERT_TRUE(selectFolder(dialog, "/Server Test/Secure Channel"));
    QTableView& table = *details(dialog);
    // Stays the expected value for the whole loop, since none of its inputs may be stored.
    const QString before = m_project.settings().readSetting(key, true).toString();
    // Each number is committed in two ways, by a key and by leaving the cell, because the two
    // reach the check along different paths.
    const struct
    {
        const char* typed;
        Qt::Key key; // Qt::Key_unknown: committed by leaving the cell
        const char* reason;
    } refused[] = {
        {"-5", Qt::Key_Return, "A time-out cannot be negative (-5)"},
        {"-5", Qt::Key_unknown, "A time-out cannot be negative (-5)"},
        {"3000000000", Qt::Key_Tab, "A time-out can be at most 2147483647 ms (3000000000)"},
        {"3000000000", Qt::Key_unknown, "A time-out can be at most 2147483647 ms (3000000000)"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.typed);
        auto* spin = qobject_cast<QSpinBox*>(openEditor(table, settingCell(dialog, "NetworkTimeout")));
        ASSERT_NE(spin, nullptr);
        // Selected so that the typed digits replace the old number instead of being added to it.
        spin->selectAll();
        QTest::keyClicks(spin, QString::fromLatin1(c.typed));
        // Checked before committing: the spin box must accept every character, for otherwise "-5"
        // could turn into 5 and be stored without a refusal.
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));
        // Enter, Tab or leaving the cell commits what was typed.
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(spin, c.key);
        // Leaving the cell is the commit itself for Qt::Key_unknown. After Enter or Tab it makes
        // sure that the next round begins with a new editor.
        table.setCurrentIndex(QModelIndex());
        EXPECT_EQ(m_project.settings().readSetting(key, true).toString(), before);
        // The reason quotes the number as typed, and the line adds the prefix and the full stop.
        EXPECT_EQ(description(dialog)->text(), QStringLiteral("Not stored: %1.").arg(QLatin1String(c.reason)));
        EXPECT_EQ(description(dialog)->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    // The next value stored ends the refusal's message.
    auto* spin = qobject_cast<QSpinBox*>(openEditor(table, settingCell(dialog, "NetworkTimeout")));
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("7000"));
    // Committed by leaving the cell; 7000 is within the range, so it is stored.
    table.setCurrentIndex(QModelIndex());
    EXPECT_EQ(m_project.settings().readSetting(key, true).toString(), "7000");
    EXPECT_FALSE(description(dialog)->text().startsWith("Not stored")) << description(dialog)->text().toStdString();
    // The colour has to go along with the text, or the next description would appear in red.
    EXPECT_NE(description(dialog)->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// Imported values pass the checks a typed value passes, with the same
// reasons; a file that is no settings file is refused by name.
TEST_F(SettingsDialogTest, ImportChecksEachValueAndRefusesAFileThatIsNoSettingsFile)
{
    QTemporaryDir otherDir;
    const QString otherFile = QDir(otherDir.path()).filePath("other.zel.xml");
    // Two values to take and two to refuse in one file, so that one bad value is seen not to hold
    // up the others. The empty NodeId counts as valid: it stands for a node that is not
    // configured.
    ASSERT_TRUE(writeOtherSettings(m_project, otherFile,
                                   {{s_strFontSize, "17"},
                                    {g_strKeyServerUrl, "not a url at all"},
                                    {"/Server Test/NodeIds/Static/Scalar/Int32", "ns=70000;i=1"},
                                    {"/Server Test/NodeIds/Static/Scalar/Double", ""}}));
    QvoSettingsDialog& dialog = *m_pDialog;
    QvoSettingsModel& settings = m_project.settings();
    // Kept to show that the refused URL leaves the earlier value in place instead of clearing it.
    const QString url = settings.readSetting(g_strKeyServerUrl, true).toString();
    m_responder.fileAnswer = otherFile;
    button(dialog, "btn_Import")->click();
    EXPECT_EQ(settings.readSetting(s_strFontSize, true).toString(), "17");
    EXPECT_EQ(settings.readSetting("/Server Test/NodeIds/Static/Scalar/Double", true).toString(), "");
    EXPECT_EQ(settings.readSetting(g_strKeyServerUrl, true).toString(), url);
    EXPECT_EQ(settings.readSetting("/Server Test/NodeIds/Static/Scalar/Int32", true).toString(), "ns=1;s=Kelvo.Int32");
    // Both refusals arrive in a single message, which names the file and then gives each setting's
    // key with its reason.
    ASSERT_EQ(m_responder.messages.size(), 1);
    const QString message = m_responder.messages.first();
    EXPECT_TRUE(message.startsWith("Values not imported|")) << message.toStdString();
    EXPECT_TRUE(message.contains(otherFile)) << message.toStdString();
    EXPECT_TRUE(message.contains("/Server Test/Server URL: \"not a url at all\" is no opc.tcp or http URL"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("/Server Test/NodeIds/Static/Scalar/Int32: The namespace index of \"ns=70000;i=1\" "
                                 "is beyond 65535."))
        << message.toStdString();

    // Files that are no settings file: refused by name, nothing changes.
    QTemporaryDir dir;
    // Three ways of being no settings file: plain text, complete XML of another kind, and XML that
    // breaks off before its elements are closed.
    const struct
    {
        const char* name;
        QByteArray content;
    } files[] = {
        {"text.zel.xml", "not a url at all"},
        {"profiles.zel.xml", "<UaProfiles><Rows/></UaProfiles>"},
        {"cut.zel.xml", "<AbstractItemModelData><Rows><Row>"},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        const QString path = QDir(dir.path()).filePath(QLatin1String(f.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.content);
        file.close();
        // Cleared for each file, or the message from the import above would be counted too.
        m_responder.messages.clear();
        m_responder.fileAnswer = path;
        button(dialog, "btn_Import")->click();
        ASSERT_EQ(m_responder.messages.size(), 1);
        // The whole message is compared, with the path in the platform's own notation as the user
        // sees it.
        EXPECT_EQ(m_responder.messages.first(),
                  QStringLiteral("Import refused|%1 could not be read as a settings file: nothing was imported.")
                      .arg(QDir::toNativeSeparators(path)));
        // 17 is the pending value from the first import; a refused file must leave even that
        // untouched.
        EXPECT_EQ(settings.readSetting(s_strFontSize, true).toString(), "17");
    }
}
