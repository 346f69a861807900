// New projects from the installed default projects, the check for newer
// test scripts, and the folder utilities behind them.
#include "projectopswindow.h"

#include "qvoconformancemodel.h"
#include "qvoinstalledprojects.h"
#include "qvonewprojectdialog.h"
#include "qvoresultmodel.h"
#include "qvosettingsdialog.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QMap>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A null argument leaves its attribute out, while an empty string writes the attribute with an
// empty value, so tests can tell the two apart. For example, catalogue("", "1") yields
// ProjectProfile="" and ScriptVersion="1". The values go into the XML unescaped, so pass plain
// text without quotes or angle brackets.
QByteArray catalogue(const QString& profile, const QString& scriptVersion)
{
    // The type is ServerProject even for catalogues that tests put under ClientProjects, so there
    // the project's kind cannot come from this attribute.
    QString info = QStringLiteral("<ProjectInfo ProjectType=\"ServerProject\"");
    if (!profile.isNull())
        info += QStringLiteral(" ProjectProfile=\"%1\"").arg(profile);
    if (!scriptVersion.isNull())
        info += QStringLiteral(" ScriptVersion=\"%1\"").arg(scriptVersion);
    return ("<UaProfiles>" + info + "/></UaProfiles>").toUtf8();
}

// Flattens each entry to its text, the server flag, the profile and the last part of the project
// folder. The folder is cut to its name because the full path holds a temporary directory that
// differs from run to run. Missing user data gives empty words rather than a failure, since
// value() returns an invalid QVariant.
QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        const QVariantList data = combo->itemData(i).toList();
        items << combo->itemText(i) + " " + data.value(0).toString() + " " + data.value(1).toString() + " " +
                QFileInfo(data.value(2).toString()).fileName();
    }
    return items;
}

// Fills the new-project dialog and presses OK; the dialog's result.
int answerNewProject(QDialog* dialog, const QString& type, const QString& name, const QString& location)
{
    // An unknown type makes findText() return -1, which leaves the box without a current entry.
    // RefusesTheInstallationAndMissingProjects relies on this with an empty list.
    auto* combo = dialog->findChild<QComboBox*>("cb_ProjectType");
    combo->setCurrentIndex(combo->findText(type));
    dialog->findChild<QLineEdit*>("lineEdit_Name")->setText(name);
    dialog->findChild<QLineEdit*>("lineEdit_Location")->setText(location);
    // click() does nothing on a disabled button, so a dialog that keeps OK disabled leaves
    // result() at its initial Rejected. The dialog need not be shown or run by exec() for this.
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    return dialog->result();
}

// A window in which File > New Project made the server project "Mine" in location.
std::unique_ptr<QvoMainWindow> newServerProject(ScriptedResponder& responder, const QString& location)
{
    // The location is captured by value because the responder keeps this function after
    // newServerProject() has returned. Any other dialog, such as the settings that follow a new
    // project, is rejected.
    responder.dialogAnswer = [location](QDialog* dialog) {
        return qobject_cast<QvoNewProjectDialog*>(dialog) ? answerNewProject(dialog, "Server Standard Project", "Mine", location)
                                                          : QDialog::Rejected;
    };
    auto window = makeProjectWindow();
    // The answer has to be in place before the trigger, because the dialog comes up while the
    // command runs.
    window->m_pActNew->trigger();
    return window;
}

// An installation of its own: ServerProjects/<folder> with catalogues.
class Installation
{
public:
    // Points the program directory at the temporary folder, so the build's own default projects
    // are out of sight while this object lives.
    Installation() : m_programDirectory(m_dir.path()) {}
    // The folder is relative to the installation and includes the ServerProjects or ClientProjects
    // part, as in add("ServerProjects/alpha", ...). Adding the same folder again replaces its
    // catalogue, which the update test uses to raise the installed version.
    void add(const QString& folder, const QByteArray& catalogue) { writeFile(path(folder) + "/uaprofiles.xml", catalogue); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private:
    // Declared before m_programDirectory on purpose: members are built in this order and destroyed
    // in reverse. The folder therefore exists when its path is handed over, and the program
    // directory is reset before the folder is deleted.
    QTemporaryDir m_dir;
    ProgramDirectory m_programDirectory;
};
} // namespace

TEST(NewProjectDialog, OffersTheInstalledProjectsWithAProfile)
{
    RecordingApplication application;
    Installation installation;
    installation.add("ServerProjects/alpha", catalogue("Alpha", "1"));
    // Without a profile the project cannot be offered, whether the attribute is left out, as here,
    // or empty, as in the next folder.
    installation.add("ServerProjects/noprofile", catalogue(QString(), "1"));
    installation.add("ServerProjects/emptyprofile", catalogue("", "1"));
    // The XML breaks off inside the element. Such a folder is skipped without a log entry, which
    // the last check of this test confirms.
    installation.add("ServerProjects/broken", "<UaProfiles><ProjectInfo ProjectProfile=\"x\"");
    // No script version is needed to be offered. As this catalogue also says ServerProject, the
    // expected "Client" and "false" must follow from the ClientProjects folder.
    installation.add("ClientProjects/beta", catalogue("Beta", QString()));

    _NewProjectSettings settings;
    QvoNewProjectDialog dialog(settings, "/suggested");
    // The profile is set into the entry's text, so "Alpha" under ServerProjects reads "Server
    // Alpha Project". Server projects come before client projects.
    EXPECT_EQ(comboItems(dialog.findChild<QComboBox*>("cb_ProjectType")),
              (QStringList{"Server Alpha Project true Alpha alpha", "Client Beta Project false Beta beta"}));
    EXPECT_EQ(dialog.findChild<QComboBox*>("cb_ProjectType")->currentIndex(), 0);
    EXPECT_EQ(dialog.windowTitle(), "Create a new project");
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("lineEdit_Location")->text().isEmpty()) << "the suggestion only starts the browser";
    // A type is already chosen here, so it is the empty name and location that keep OK disabled.
    EXPECT_FALSE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(application.entries().isEmpty());
}

// Follows the dialog from typing to acceptance: the name and location feed the two derived fields,
// and OK writes the outcome into the settings object that the caller passed in.
TEST(NewProjectDialog, NameAndLocationMakeTheProjectFile)
{
    RecordingApplication application;
    Installation installation;
    installation.add("ServerProjects/alpha", catalogue("Alpha", "1"));
    ScriptedResponder responder;
    _NewProjectSettings settings;
    QvoNewProjectDialog dialog(settings, "/suggested");
    auto* name = dialog.findChild<QLineEdit*>("lineEdit_Name");
    auto* location = dialog.findChild<QLineEdit*>("lineEdit_Location");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);

    // The location is still empty, so OK stays disabled whatever the name is. The same name is
    // enough once a folder has been chosen.
    name->setText(" ");
    EXPECT_FALSE(ok->isEnabled());
    // The doubled and the trailing slash check that the chosen path is normalised:
    // "/home/u//work/" has to arrive as "/home/u/work".
    responder.fileAnswer = "/home/u//work/";
    dialog.findChild<QPushButton*>("btn_Browse")->click();
    // The third value is the folder in which the browser starts. It is the suggestion given to the
    // constructor, since the location field is still empty.
    EXPECT_EQ(responder.fileRequests.value(0),
              (QStringList{QString::number(QvoDialogResponder::ExistingDirectory), "", "/suggested", ""}));
    EXPECT_EQ(location->text(), "/home/u/work");
    EXPECT_TRUE(ok->isEnabled()) << "a name of spaces is not empty";
    // Changing the name alone must refresh both derived fields: the directory is location/name and
    // the file is location/name/name.zel.xml.
    name->setText("P1");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("lineEdit_Directory")->text(), "/home/u/work/P1");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("lineEdit_ProjectFile")->text(), "/home/u/work/P1/P1.zel.xml");

    // Accepting only records the choice. The expected paths need not exist on disk, and this test
    // copies nothing.
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(settings.isServer);
    EXPECT_EQ(settings.projectProfile, "Alpha");
    EXPECT_EQ(settings.defaultProjectDir, installation.path("ServerProjects/alpha"));
    EXPECT_EQ(settings.projectFile, "/home/u/work/P1/P1.zel.xml");

    // A cancelled folder choice empties the location.
    responder.fileAnswer.clear();
    // The accepted dialog object is still alive, so its widgets can be used further. An empty
    // answer stands for the cancelled choice.
    dialog.findChild<QPushButton*>("btn_Browse")->click();
    EXPECT_TRUE(location->text().isEmpty());
    EXPECT_FALSE(ok->isEnabled());
}

TEST(NewProjectDialog, RefusesTheInstallationAndMissingProjects)
{
    RecordingApplication application;
    Installation installation;
    installation.add("ServerProjects/alpha", catalogue("Alpha", "1"));
    _NewProjectSettings settings;
    QvoNewProjectDialog dialog(settings, QString());
    // The location climbs out of alpha with "..", so the project would land in ServerProjects/P.
    // The expected message names the cleaned path of the new project file, which is what must lie
    // outside the installation.
    EXPECT_EQ(answerNewProject(&dialog, "Server Alpha Project", "P", installation.path("ServerProjects/alpha/..")),
              QDialog::Rejected);
    EXPECT_EQ(application.messages(),
              QStringList{"Destination for new project is in default project path: \"" +
                          installation.path("ServerProjects") + "/P/P.zel.xml\""});
    // A refusal leaves the caller's settings unfilled, so an empty projectFile tells that no
    // project was chosen.
    EXPECT_TRUE(settings.projectFile.isEmpty());

    // Nothing installed: nothing to copy.
    application.clear();
    // Takes effect for dialogs built from here on. The folder does not exist, so the next dialog
    // has an empty type list.
    QvoInstalledProjects::setProgramDirectory(installation.path("nowhere"));
    _NewProjectSettings none;
    QvoNewProjectDialog empty(none, QString());
    // Name and location are filled in, so OK can be pressed and the refusal comes from the accept
    // step, which finds no project data behind the current entry.
    EXPECT_EQ(answerNewProject(&empty, QString(), "P", "/tmp/elsewhere"), QDialog::Rejected);
    EXPECT_EQ(application.messages(), QStringList{"User data has unexpected type"});
    EXPECT_EQ(application.entries()[0].source, "QvoNewProjectDialog::sltAccept()");
}

TEST(NewProject, CopiesTheDefaultProjectAndOpensIt)
{
    // Each round has its own program directory, location, responder and window, so nothing of the
    // server round reaches the client round.
    for (const char* type : {"Server Standard Project", "Client Standard Project"}) {
        SCOPED_TRACE(type);
        ProgramDirectory programDirectory;
        QTemporaryDir location;
        ScriptedResponder responder;
        bool settingsShown = false;
        // Captures by reference, which holds because the window is declared after the captured
        // variables and is therefore destroyed before them. The settings dialog is noted and then
        // rejected, so the new project keeps its copied settings.
        responder.dialogAnswer = [&](QDialog* dialog) {
            if (qobject_cast<QvoSettingsDialog*>(dialog))
                settingsShown = true;
            return qobject_cast<QvoNewProjectDialog*>(dialog) ? answerNewProject(dialog, type, "Mine", location.path())
                                                              : QDialog::Rejected;
        };
        auto window = makeProjectWindow();
        window->m_pActNew->trigger();
        const QString folder = location.filePath("Mine");
        EXPECT_TRUE(QFile::exists(folder + "/Mine.zel.xml"));
        // The project file is renamed, not copied a second time, so the default name must be gone.
        EXPECT_FALSE(QFile::exists(folder + "/default.zel.xml"));
        EXPECT_TRUE(QFile::exists(folder + "/libmodel.xml"));
        EXPECT_TRUE(QDir(folder + "/maintree").exists());
        ASSERT_NE(window->project(), nullptr);
        // The kind follows from the first word of the type and decides the expected GUI state and
        // the installed folder to compare with.
        const bool server = QString(type).startsWith("Server");
        EXPECT_EQ(window->guiState(), server ? QvoMainWindow::GuiServerTest : QvoMainWindow::GuiClientTest);
        EXPECT_EQ(window->projectInfo().projectFile, folder + "/Mine.zel.xml");
        EXPECT_EQ(window->projectInfo().selectionFile, folder + "/Mine.selection.xml");
        // Every file named after the default project takes the new name.
        const QString installed = QStringLiteral(KELVO_BIN_DIR) + (server ? "/ServerProjects/default" : "/ClientProjects/default");
        // A byte comparison shows that the selection was carried over under its new name, not
        // written afresh.
        EXPECT_EQ(readFile(folder + "/Mine.selection.xml"), readFile(installed + "/default.selection.xml"));
        EXPECT_TRUE(QDir(folder).entryList({"default.*"}, QDir::Files).isEmpty()) << "no stale file";
        // Only the server round checks for ticked test cases.
        if (server)
            EXPECT_GT(window->project()->countSelectedTestCases(), 0) << "the default selection is ticked";
        EXPECT_TRUE(settingsShown) << "the settings follow";
        EXPECT_TRUE(responder.messages.isEmpty()) << "no upgrade for the installed version";
    }
}

// What a project makes for itself and what its runs leave stay with it: a
// new project gets a key of its own and no results, also from an
// installation that holds them.
TEST(NewProject, CopiesNeitherTheKeyNorTheResultsOfTheInstalledProject)
{
    // The test works on a copy of the installed project, because it plants files there that must
    // not get into the build's own installation.
    QTemporaryDir programDirectory;
    const QString installed = programDirectory.filePath("ServerProjects/default");
    ASSERT_TRUE(copyTree(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"), installed));
    // Where the settings name the project's key and certificate.
    writeFile(installed + "/PKI/own/private/kelvo.pem", "installed key");
    // The planted contents start with "installed", so that the final check can recognise a copied
    // key or certificate by its first word.
    writeFile(installed + "/PKI/own/certs/kelvo.der", "installed certificate");
    writeFile(installed + "/PKI/CA/certs/trusted.der", "a trusted certificate");
    // This name starts with "default", so if it were copied it would be renamed along with the
    // project to Mine.results.xml.
    writeFile(installed + "/default.results.xml",
              "<UaZelResults>\n <ResultNode name=\"Debug Run1\" timestamp=\"\" status=\"\" testresult=\"0\" description=\"\"/>\n"
              "</UaZelResults>\n");
    ProgramDirectory program(programDirectory.path());

    QTemporaryDir location;
    ScriptedResponder responder;
    auto window = newServerProject(responder, location.path());
    ASSERT_NE(window->project(), nullptr);
    const QString folder = location.filePath("Mine");
    // The pattern matches a results file under the old or the new name, and also one with
    // something appended after .xml.
    EXPECT_TRUE(QDir(folder).entryList({"*.results.xml*"}, QDir::Files).isEmpty());
    // The window's result model is checked besides the folder, because results could also have
    // been loaded before a file was removed.
    EXPECT_EQ(window->project()->resultModel()->rowCount(), 0);
    // Made anew or, where this test program cannot make keys, missing.
    for (const char* own : {"/PKI/own/private/kelvo.pem", "/PKI/own/certs/kelvo.der"})
        EXPECT_FALSE(readFile(folder + own).startsWith("installed")) << own;
    // Only the project's own key and certificate are held back, so trust set up in the
    // installation still reaches the new project.
    EXPECT_EQ(readFile(folder + "/PKI/CA/certs/trusted.der"), "a trusted certificate") << "the rest of the PKI folder is copied";
}

TEST(NewProject, KeepsWhatTheFolderHoldsAndOpensAnExistingProjectFile)
{
    ProgramDirectory programDirectory;
    QTemporaryDir location;
    InstalledCopy existing;
    // Prepares the destination before the command runs: the folder "Mine" already holds a complete
    // project.
    ASSERT_TRUE(copyTree(existing.path(), location.filePath("Mine")));
    // InstalledCopy names its project file copy.zel.xml. Under the name Mine.zel.xml it is exactly
    // the file that the new project would create.
    QFile::rename(location.filePath("Mine/copy.zel.xml"), location.filePath("Mine/Mine.zel.xml"));
    // A file that the installed project does not have must survive the copying.
    writeFile(location.filePath("Mine/maintree/own.js"), "// mine\n");
    // Renames a conformance group in the destination only. If the installed catalogue replaced
    // this one, "My Services" would be missing from the opened project.
    writeFile(location.filePath("Mine/uaprofiles.xml"), readFile(location.filePath("Mine/uaprofiles.xml")).replace("Attribute Services", "My Services"));

    ScriptedResponder responder;
    auto window = newServerProject(responder, location.path());
    ASSERT_NE(window->project(), nullptr);
    EXPECT_EQ(readFile(location.filePath("Mine/maintree/own.js")), "// mine\n");
    EXPECT_TRUE(window->project()->conformanceGroups().contains("My Services")) << "the catalogue already there";
    // The prepared folder has no default.zel.xml, so the copying brings it in. It stays under that
    // name because Mine.zel.xml is already taken.
    EXPECT_TRUE(QFile::exists(location.filePath("Mine/default.zel.xml"))) << "not renamed over the existing project file";
}

TEST(NewProject, ADestinationInTheInstallationIsNotCreated)
{
    ProgramDirectory programDirectory;
    ScriptedResponder responder;
    responder.dialogAnswer = [&](QDialog* dialog) {
        // A server project aimed at the ClientProjects folder: the destination is refused although
        // it is not the folder of the chosen kind.
        return qobject_cast<QvoNewProjectDialog*>(dialog)
            ? answerNewProject(dialog, "Server Standard Project", "Bad", QStringLiteral(KELVO_BIN_DIR "/ClientProjects"))
            : QDialog::Rejected;
    };
    auto window = makeProjectWindow();
    window->m_pActNew->trigger();
    EXPECT_EQ(window->project(), nullptr);
    // This is the build's real installation, so a folder left here would also show up in later
    // tests.
    EXPECT_FALSE(QDir(QStringLiteral(KELVO_BIN_DIR "/ClientProjects/Bad")).exists());
}

TEST(InstalledProjects, HoldWhatLiesInsideThemOnly)
{
    Installation installation;
    installation.add("ServerProjects/alpha", catalogue("Alpha", "1"));
    installation.add("ClientProjects/beta", catalogue("Beta", "1"));
    // Letter case counts where the file system tells names apart by it.
    const bool ignoresCase = QFileInfo::exists(installation.path("serverprojects"));
    // A link leads into the installation as its target does.
    QTemporaryDir elsewhere;
    // The link makes a path that does not contain the installation's text at all, so comparing
    // strings alone could not recognise it.
    ASSERT_TRUE(QFile::link(installation.path("ServerProjects"), elsewhere.filePath("linked")));
    // The files need not exist: alpha/new is not there and still counts as inside.
    // "ServerProjects/../mine" begins like an inside path but leads out, and "ServerProjects-mine"
    // shares the leading letters without being the same folder. A null path is never inside.
    const struct
    {
        QString path;
        bool inside;
    } cases[] = {
        {installation.path("ServerProjects"), true},
        {installation.path("ServerProjects/alpha/alpha.zel.xml"), true},
        {installation.path("ServerProjects/alpha/new/new.zel.xml"), true},
        {installation.path("serverprojects/alpha/alpha.zel.xml"), ignoresCase},
        {elsewhere.filePath("linked/alpha/alpha.zel.xml"), true},
        {installation.path("ClientProjects/beta/beta.zel.xml"), true},
        {installation.path("ServerProjects/../mine/mine.zel.xml"), false},
        {installation.path("ServerProjects-mine/p.zel.xml"), false},
        {installation.path("MyServerProjects/p.zel.xml"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QvoInstalledProjects::containsPath(c.path), c.inside) << c.path.toStdString();
}

TEST(InstalledProjects, DetailsOfAProjectFolder)
{
    Installation installation;
    // A missing version and "-2" make the folder invalid, while "abc" is accepted and reads as
    // version 0. A valid result with version 0 can therefore also mean an unreadable number.
    const struct
    {
        const char* name;
        QByteArray catalogue; // null: none
        bool valid;
        int version;
    } cases[] = {
        {"no catalogue", QByteArray(), false, 0},
        {"no XML", "<UaProfiles", false, 0},
        {"no project information", "<UaProfiles/>", false, 0},
        {"no profile", catalogue(QString(), "2"), false, 0},
        {"no script version", catalogue("P", QString()), false, 0},
        {"a negative version", catalogue("P", "-2"), false, 0},
        {"a version that is no number", catalogue("P", "abc"), true, 0},
        {"a version", catalogue("P", "7"), true, 7},
    };
    auto window = makeProjectWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name doubles as its folder, directly under the installation and not in
        // ServerProjects, since getProjectDetails() looks only at the folder it is given.
        const QString folder = installation.path(c.name);
        QDir().mkpath(folder);
        // Only a null array means that no file is written; an empty one would create an empty
        // file.
        if (!c.catalogue.isNull())
            writeFile(folder + "/uaprofiles.xml", c.catalogue);
        // The starting values are ones no catalogue here supplies, so the checks below show that a
        // failed call leaves both outputs alone.
        QString profile = "untouched";
        int version = -5;
        EXPECT_EQ(window->getProjectDetails(QDir(folder), profile, version), c.valid);
        EXPECT_EQ(profile, c.valid ? "P" : "untouched");
        EXPECT_EQ(version, c.valid ? c.version : -5);
    }
}

TEST(InstalledProjects, TheInstalledProjectOfAProfileAndTheUpdateOffer)
{
    RecordingApplication application;
    Installation installation;
    // Has the highest version among the server projects but another profile, so it would be found
    // if the profile were ignored.
    installation.add("ServerProjects/other", catalogue("Other", "9"));
    // The right profile without a version is passed over, and the search goes on to the folder
    // that has both.
    installation.add("ServerProjects/noversion", catalogue("Standard", QString()));
    installation.add("ServerProjects/standard", catalogue("Standard", "3"));
    // Same profile and folder name as the server project, so only the server flag decides between
    // versions 3 and 8.
    installation.add("ClientProjects/standard", catalogue("Standard", "8"));

    auto window = makeProjectWindow();
    int version = 0;
    QString path;
    EXPECT_TRUE(window->getInstalledProjectVersion(true, "Standard", version, path));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(path, installation.path("ServerProjects/standard"));
    EXPECT_TRUE(window->getInstalledProjectVersion(false, "Standard", version, path));
    EXPECT_EQ(version, 8);
    EXPECT_FALSE(window->getInstalledProjectVersion(true, "standard", version, path)) << "profiles compare exactly";

    // The test project's scripts have version 3: the same as installed, then older.
    for (const char* installed : {"3", "4"}) {
        SCOPED_TRACE(installed);
        // Rewrites the installed catalogue before the project is loaded. Installed 3 against the
        // project's 3 is no update; installed 4 is one.
        installation.add("ServerProjects/standard", catalogue("Standard", installed));
        TestProject project;
        const ProjectInfo info = openableProject(project);
        ScriptedResponder responder;
        // The second argument makes the load silent. The same project is loaded again below
        // without it, so the offer depends on that argument alone.
        ASSERT_TRUE(window->loadProject(info, true));
        EXPECT_TRUE(responder.messages.isEmpty()) << "a silent load never offers";
        // Starts as true so that the round with equal versions proves the flag is cleared, while
        // the path is written only when there is something newer.
        bool newer = true;
        QString newerPath = "untouched";
        EXPECT_TRUE(window->checkUpdateAvailable(*window->project(), newer, newerPath));
        EXPECT_EQ(newer, QString(installed) == "4");
        EXPECT_EQ(newerPath, newer ? installation.path("ServerProjects/standard") : "untouched");

        // The offer is answered with Cancel, and the load still has to succeed.
        ASSERT_TRUE(window->loadProject(info, false));
        EXPECT_EQ(responder.messages,
                  newer ? QStringList{"Newer scripts are available|A newer version of the test scripts is installed.\nDo you "
                                      "want to automatically update the current project?\nThe installed scripts replace "
                                      "the project's copies of them; your own conformance units, scripts and settings "
                                      "are kept, and the project as it is now is first backed up in a folder inside "
                                      "it."}
                        : QStringList());
        EXPECT_EQ(responder.dialogs, 0) << "Cancel: no upgrade";
    }
}

TEST(FolderUtilities, CopyWithAndWithoutOverwrite)
{
    QTemporaryDir source;
    QTemporaryDir target;
    writeFile(source.filePath("a.txt"), "new a");
    writeFile(source.filePath("sub/b.txt"), "new b");
    writeFile(source.filePath(".hidden"), "hidden");
    writeFile(target.filePath("a.txt"), "old a");
    // The link points back to the source folder, so a copy that followed it would never reach an
    // end.
    ASSERT_TRUE(QFile::link(source.path(), source.filePath("sub/loop")));

    // The target comes first, then the source. The result is false because a.txt already exists,
    // yet the copying goes on: sub/b.txt arrives all the same. A false result therefore does not
    // mean that the target is unchanged.
    EXPECT_FALSE(QvoMainWindow::copyDirectory(QDir(target.path()), QDir(source.path()), false));
    EXPECT_EQ(readFile(target.filePath("a.txt")), "old a");
    EXPECT_EQ(readFile(target.filePath("sub/b.txt")), "new b");
    // Hidden files are left out of the copy and do not count as a failure, as the successful call
    // below shows.
    EXPECT_FALSE(QFile::exists(target.filePath(".hidden")));
    EXPECT_FALSE(QFileInfo::exists(target.filePath("sub/loop"))) << "a linked folder is not followed";

    EXPECT_TRUE(QvoMainWindow::copyDirectory(QDir(target.path()), QDir(source.path()), true));
    EXPECT_EQ(readFile(target.filePath("a.txt")), "new a");
    // The target folder has to exist beforehand; it is not made on demand.
    EXPECT_FALSE(QvoMainWindow::copyDirectory(QDir(target.filePath("missing")), QDir(source.path()), true));

    // A target inside the source is not copied into itself.
    QDir().mkpath(source.filePath("inner"));
    // Here the target is itself an entry of the source. It has to be left out, or inner would be
    // copied to inner/inner.
    EXPECT_TRUE(QvoMainWindow::copyDirectory(QDir(source.filePath("inner")), QDir(source.path()), true));
    EXPECT_FALSE(QDir(source.filePath("inner/inner")).exists());
}

// Hidden files go with their folder: one left behind would keep the folder.
TEST(FolderUtilities, RemoveTakesHiddenEntriesAndMovesUp)
{
    QTemporaryDir root;
    writeFile(root.filePath("plain/a.txt"), "a");
    writeFile(root.filePath("plain/sub/b.txt"), "b");
    // This folder mixes a hidden file, a hidden folder with content and a visible file, because a
    // folder can only be removed once it is empty.
    writeFile(root.filePath("hidden/.gitkeep"), "");
    writeFile(root.filePath("hidden/.config/c.txt"), "c");
    writeFile(root.filePath("hidden/visible.txt"), "v");
    for (const char* name : {"plain", "hidden"}) {
        SCOPED_TRACE(name);
        // The QDir is passed by reference and changed by the call: after a removal it stands at
        // the parent folder, so it no longer names what was removed.
        QDir dir(root.filePath(name));
        EXPECT_TRUE(QvoMainWindow::removeDirectory(dir));
        EXPECT_EQ(dir.absolutePath(), root.path());
        EXPECT_FALSE(QDir(root.filePath(name)).exists());
    }
}
