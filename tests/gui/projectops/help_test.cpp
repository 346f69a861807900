// Help, About, the plug-in information, the startup wizard, and the export
// and import wizards.
#include "projectopswindow.h"

#include "qvoexportwizard.h"
#include "qvoimportwizard.h"
#include "qvologmodel.h"
#include "qvoplugindialog.h"
#include "qvostartupwizard.h"
#include "qvotextbrowser.h"

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Stands in for the desktop's browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Registers this object for the four schemes, so that QDesktopServices calls open() with the
    // address instead of starting a program.
    UrlRecorder()
    {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers apply to the whole process. Left in place they would refer to a destroyed
    // object, and the test that needs the opening to fail would not reach the real launcher
    // lookup.
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Found by its name through the meta-object, which is why it is invokable, takes a single QUrl
    // and needs the moc include at the end.
    Q_INVOKABLE void open(const QUrl& url) { urls << url.toString(); }

    // Addresses in the order they were opened, as text.
    QStringList urls;
};

// Opens the user's ini file for the application. QSettings cannot be copied, so returning it by
// value relies on the guaranteed copy elision of C++17.
QSettings applicationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Brennic", "OPC Unified Architecture Kelvo");
}
} // namespace

TEST(Help, PagesOpenFromTheHelpFolderAndAddressesUnchanged)
{
    QTemporaryDir program;
    ProgramDirectory programDirectory(program.path());
    UrlRecorder browser;
    // The folder's mere existence decides where a page is looked for. No page is written, so
    // opening does not depend on the file being there.
    QDir().mkpath(program.filePath("help"));
    EXPECT_TRUE(QvoMainWindow::openFileInBrowser("index.htm"));
    // The path is tidied and the fragment survives: "sub/../page.htm#part" becomes
    // "help/page.htm#part".
    EXPECT_TRUE(QvoMainWindow::openFileInBrowser("sub/../page.htm#part"));
    EXPECT_TRUE(QvoMainWindow::openFileInBrowser("https://example.org/a?b=c"));
    EXPECT_TRUE(QvoMainWindow::openFileInBrowser("mailto:someone@example.org"));
    // rmdir removes only an empty folder, which this one still is. Afterwards the same page name
    // resolves to the program's own folder.
    QDir(program.path()).rmdir("help");
    EXPECT_TRUE(QvoMainWindow::openFileInBrowser("index.htm"));
    EXPECT_EQ(browser.urls, (QStringList{"file://" + program.filePath("help/index.htm"),
                                         "file://" + program.filePath("help/page.htm#part"),
                                         "https://example.org/a?b=c", "mailto:someone@example.org",
                                         "file://" + program.filePath("index.htm")}));
    EXPECT_FALSE(browser.urls[0].startsWith("file:////")) << "the path's own slash is the third after the scheme";
}

TEST(Help, TheHelpDockShowsTheIndexAndItsLinksOpenInTheBrowser)
{
    QTemporaryDir program;
    // The page and the program directory must be in place before the window is made, since the
    // dock's text is read straight afterwards.
    writeFile(program.filePath("help/helpindex.html"), "<p>Kelvo index</p><a href=\"page.htm\">page</a>");
    ProgramDirectory programDirectory(program.path());
    UrlRecorder browser;
    auto window = makeProjectWindow();
    auto* help = window->findChild<QvoTextBrowser*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->toPlainText().contains("Kelvo index"));
    // Emitting the signal stands in for a click on the link. The relative link has to be resolved
    // against the help folder, the web address must stay as it is.
    for (const char* link : {"page.htm", "http://example.org/"})
        emit help->anchorClicked(QUrl(link));
    EXPECT_EQ(browser.urls, (QStringList{"file://" + program.filePath("help/page.htm"), "http://example.org/"}));
    // A followed link must not also replace the page in the dock.
    EXPECT_TRUE(help->toPlainText().contains("Kelvo index"));

    // Only helpindex.html was written, so this opens a page that does not exist, and its address
    // is still passed on.
    window->m_pActHelpContents->trigger();
    EXPECT_EQ(browser.urls.last(), "file://" + program.filePath("help/index.htm")) << "whether or not it exists";
}

TEST(Help, WithoutAViewerTheTraceNamesThePageThatDidNotOpen)
{
    QTemporaryDir program;
    writeFile(program.filePath("help/index.htm"), "<p>contents</p>");
    ProgramDirectory programDirectory(program.path());
    // No launcher to be found: nothing can show the page.
    QTemporaryDir emptyPath;
    // The environment belongs to the whole process, so PATH is kept here and put back once the
    // page has been tried. No UrlRecorder is used in this test, as its handler would accept the
    // page.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    auto window = makeProjectWindow();
    window->m_pActHelpContents->trigger();
    qputenv("PATH", path);

    QvoLogModel* log = window->logModel();
    // Gives the messages that are still waiting their rows; without it the newest could be missing
    // from the loop below.
    log->flushPending();
    QStringList messages;
    for (int row = 0; row < log->rowCount(); ++row)
        messages << log->index(row, 2).data().toString();
    const QString page = program.filePath("help/index.htm");
    // Only the page's path is required in some message; the wording around it is left open.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const QString& message) { return message.contains(page); }))
        << messages.join('\n').toStdString();
}

TEST(Help, TheInstalledHelpHasItsIndexAndContents)
{
    ProgramDirectory programDirectory;
    // The dock shows the first of these pages, the help contents command opens the second.
    for (const char* page : {"helpindex.html", "index.htm"})
        EXPECT_TRUE(QFile::exists(QStringLiteral(KELVO_BIN_DIR "/help/") + page)) << page;
    auto window = makeProjectWindow();
    EXPECT_FALSE(window->findChild<QvoTextBrowser*>()->toPlainText().isEmpty());
}

TEST(About, PluginsAndStackVersion)
{
    const QString plugins = QStringLiteral(KELVO_PLUGIN_DIR);
    // The middle name has no file. The version text has six parts divided by single backslashes,
    // of which only the first, 1.02.334.0.0, is to appear.
    const QString text = QvoMainWindow::aboutText(plugins, {"libarbel.so", "missing.so", "libruvel.so"},
                                                  "1.02.334.0.0\\stamp\\date\\vendor\\info\\compiler");
    EXPECT_TRUE(text.startsWith("<p><b>OPC Unified Architecture Kelvo</b></p><p>Version 1.2.336.273</p><p>Test Tool for OPC "
                                "Unified Architecture<br>"))
        << text.toStdString();
    const QString arbel = "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;libarbel.so: QArbelPlugin - V1.0.0.18";
    const QString ruvel = "<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;libruvel.so: QRuvelPlugin - V1.0.0.18";
    // The two plugin lines follow each other directly, so the missing library leaves neither a
    // line nor a gap.
    EXPECT_TRUE(text.contains("<p><b>Plugins:</b>" + arbel + ruvel + "</p><p><b>Ua Stack:</b><br>Version:1.02.334.0.0<br/></p>"))
        << text.toStdString();

    // A version text with another number of parts is shown whole, one part to a line: "a\b\c"
    // becomes a, b and c, each followed by a break.
    const QString odd = QvoMainWindow::aboutText(plugins, {}, "a\\b\\c");
    EXPECT_TRUE(odd.endsWith("<p><b>Ua Stack:</b><br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Version:<br/>a<br/>b<br/>c<br/></p>"))
        << odd.toStdString();
}

TEST(About, TheWindowsBoxes)
{
    ScriptedResponder responder;
    auto window = makeProjectWindow();
    window->m_pActHelpAbout->trigger();
    window->m_pActHelpAboutQt->trigger();
    // The responder notes each box as title, bar and text. The count is asserted because both
    // entries are read by index.
    ASSERT_EQ(responder.messages.size(), 2);
    EXPECT_TRUE(responder.messages[0].startsWith("OPC Unified Architecture Kelvo|<p><b>OPC Unified Architecture Kelvo"));
    EXPECT_TRUE(responder.messages[0].contains("libarbel.so: QArbelPlugin - V1.0.0.18"));
    EXPECT_TRUE(responder.messages[0].contains("Version:1.02.334.0.0<br/>")) << "the stack's own version";
    EXPECT_EQ(responder.messages[1], "|About Qt");

    QStringList titles;
    // Dialogs go through this answer and not into the messages. It writes to the list by
    // reference, so the list has to outlive the trigger below.
    responder.dialogAnswer = [&](QDialog* dialog) {
        titles << dialog->windowTitle();
        return QDialog::Accepted;
    };
    window->m_pActHelpPlugins->trigger();
    EXPECT_EQ(titles, QStringList{"Plugin Information"});
}

TEST(PluginDialog, ListsThePluginsWithTheirInterface)
{
    QTemporaryDir folder;
    // Plain text under a library's name: it is listed for the dialog but cannot be loaded, so the
    // tree must leave it out.
    writeFile(folder.filePath("notaplugin.so"), "no library");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVO_PLUGIN_DIR "/libarbel.so"), folder.filePath("libarbel.so")));
    QvoPluginDialog dialog(folder.path(), {"libarbel.so", "notaplugin.so"});
    EXPECT_EQ(dialog.windowTitle(), "Plugin Information");
    EXPECT_EQ(dialog.findChild<QLabel*>()->text(),
              "UA Kelvo found the following plugins\n(Plugin Dir: " + QDir::toNativeSeparators(folder.path()) + ")");
    auto* tree = dialog.findChild<QTreeWidget*>();
    // One item for two names. Asserted, because topLevelItem(0) gives null on an empty tree and is
    // used right after.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem* plugin = tree->topLevelItem(0);
    EXPECT_EQ(plugin->text(0), "QArbelPlugin (libarbel.so)");
    EXPECT_TRUE(plugin->font(0).bold());
    EXPECT_TRUE(plugin->isExpanded());
    ASSERT_EQ(plugin->childCount(), 1);
    EXPECT_EQ(plugin->child(0)->text(0), "QvoStorageEngineInterface");
    EXPECT_EQ(plugin->child(0)->childCount(), 0) << "the interface has no features";

    // The folder still holds the real plugin, so an empty tree shows that the names come from the
    // list and not from a search of the folder.
    QvoPluginDialog none(folder.path(), {});
    EXPECT_EQ(none.findChild<QTreeWidget*>()->topLevelItemCount(), 0);
}

TEST(StartupWizard, TheChoiceRunsACommandAndIsRemembered)
{
    const struct
    {
        const char* name;
        bool open;     // "Open an existing project"
        bool notAgain; // the check box
        bool finish;   // else cancelled
        // The defaults lead to a second dialog after the wizard, hence 2; opening a project leads
        // to a file request instead.
        int dialogs;   // the wizard and what follows
        int fileRequests;
        // In the finished cases the value after is the opposite of the one before, so a choice
        // that was not stored would be noticed. When cancelled it has to stay as it was.
        bool before;   // ShowStartupDialog before and after
        bool after;
    } cases[] = {
        {"defaults", false, false, true, 2, 0, false, true},
        {"open, and not again", true, true, true, 1, 1, true, false},
        {"cancelled", true, true, false, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponder responder;
        responder.dialogAnswer = [&](QDialog* dialog) {
            auto* wizard = qobject_cast<QvoStartupWizard*>(dialog);
            // Any dialog other than the wizard is what follows the choice, and it is turned down.
            // The cast to int is needed because both returns of the lambda must have the same type
            // as result().
            if (!wizard)
                return int(QDialog::Rejected);
            // The wizard is answered without being shown, and a QWizard has no current page until
            // it is started.
            wizard->restart();
            EXPECT_EQ(wizard->windowTitle(), "Startup Wizard");
            EXPECT_EQ(wizard->currentPage()->title(), "Select Action");
            const QList<QRadioButton*> choices = wizard->currentPage()->findChildren<QRadioButton*>();
            EXPECT_TRUE(choices.value(0)->isChecked());
            // The radio buttons exclude each other, so ticking the second unticks the first;
            // passing false leaves the default in place.
            choices.value(1)->setChecked(c.open);
            wizard->currentPage()->findChild<QCheckBox*>()->setChecked(c.notAgain);
            if (c.finish)
                wizard->accept();
            else
                wizard->reject();
            return wizard->result();
        };
        {
            // The inner block closes and destroys the window before the stored setting is read.
            auto window = makeProjectWindow(c.before);
            QMetaObject::invokeMethod(window.get(), "sltLaunchStartupWizard", Qt::DirectConnection);
            EXPECT_EQ(responder.dialogs, c.dialogs);
            EXPECT_EQ(responder.fileRequests.size(), c.fileRequests);
            if (c.fileRequests)
                EXPECT_EQ(responder.fileRequests[0][1], "Open Project");
            window->close();
        }
        EXPECT_EQ(applicationSettings().value("MainWindow/ShowStartupDialog").toBool(), c.after);
    }
}

TEST(TransferWizards, FinishNeedsAPath)
{
    ExportInfo info;
    QvoExportWizard wizard(&info);
    // Showing a QWizard starts it; before that its current id is -1.
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Export Wizard");
    EXPECT_EQ(wizard.currentId(), 0);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), 1);
    // Page 1 takes the CSV path and page 2 the XML path. Each keeps Finish disabled while its own
    // field is empty, so the path typed on page 1 does not enable it on page 2.
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isEnabled());
    wizard.currentPage()->findChild<QLineEdit*>()->setText("/x");
    EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
    wizard.back();
    wizard.currentPage()->findChildren<QRadioButton*>().value(1)->setChecked(true);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), 2);
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isEnabled());
}

TEST(TransferWizards, ExportResults)
{
    const struct
    {
        const char* name;
        bool xml;
        const char* path;
        // Null leaves the box alone, so the separator expected is then the page's default, a
        // comma.
        const char* separator; // chosen; null: default
        ExportInfo expected;
    } cases[] = {
        {"CSV with the defaults", false, "/out dir/with blanks", nullptr, {"csv:///out dir/with blanks", ",", "UTF-8"}},
        {"CSV with a semicolon", false, "/out", ";", {"csv:///out", ";", "UTF-8"}},
        {"XML keeps separator and encoding", true, "/out/p.xml", nullptr, {"xml:///out/p.xml", "kept", "kept too"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with recognisable values: CSV replaces all three, while XML replaces just the
        // target and leaves "kept" and "kept too". It is declared before the wizard, which holds a
        // pointer to it.
        ExportInfo info{"old", "kept", "kept too"};
        QvoExportWizard wizard(&info);
        wizard.show();
        if (c.xml)
            wizard.currentPage()->findChildren<QRadioButton*>().value(1)->setChecked(true);
        wizard.next();
        wizard.currentPage()->findChild<QLineEdit*>()->setText(c.path);
        if (c.separator) {
            auto* separator = wizard.currentPage()->findChildren<QComboBox*>().value(0);
            separator->setCurrentIndex(separator->findText(c.separator));
        }
        wizard.accept();
        EXPECT_EQ(info.target, c.expected.target);
        EXPECT_EQ(info.separator, c.expected.separator);
        EXPECT_EQ(info.encoding, c.expected.encoding);
        EXPECT_FALSE(wizard.isVisible());
    }
}

TEST(TransferWizards, ImportResultsAndBrowsing)
{
    ScriptedResponder responder;
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml);
        ImportInfo info;
        QvoImportWizard wizard(&info);
        wizard.show();
        EXPECT_EQ(wizard.windowTitle(), "Import Wizard");
        if (xml)
            wizard.currentPage()->findChildren<QRadioButton*>().value(1)->setChecked(true);
        wizard.next();
        EXPECT_EQ(wizard.currentPage()->title(), xml ? "Import Project to Xml" : "Import Project from Csv");
        // One responder serves both passes, so the first pass's request has to go before the count
        // below.
        responder.fileRequests.clear();
        // Must be set before the click, which asks for the path at once.
        responder.fileAnswer = xml ? "/in/p.xml" : "/in";
        wizard.currentPage()->findChild<QPushButton*>()->click();
        ASSERT_EQ(responder.fileRequests.size(), 1);
        EXPECT_EQ(responder.fileRequests[0][1], xml ? "Path for loading the xml file" : "Path for loading the *.csv files");
        // The first entry is the kind of request as a number. CSV asks for a folder, since it
        // stands for several files, and XML for a single file.
        EXPECT_EQ(responder.fileRequests[0][0],
                  QString::number(xml ? QvoDialogResponder::OpenFile : QvoDialogResponder::ExistingDirectory));
        wizard.accept();
        // Nothing was typed on the page, so this target can only come from the path chosen by
        // browsing.
        EXPECT_EQ(info.target, xml ? "xml:///in/p.xml" : "csv:///in");
    }
}

#include "help_test.moc"
