// The upgrade of a project to newer installed scripts: through the window's
// offer and the upgrade dialog, and through the project's upgrade alone.
#include "folderfiles.h"
#include "projectopswindow.h"

#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvolibmodel.h"
#include "qvoprojectupgrade.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvosettingsmodel.h"
#include "qvotestresult.h"
#include "qvotreenode.h"
#include "qvoupgradedialog.h"
#include "qvowexproject.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Every file below a folder with its bytes; the upgrade's backup folders
// left out unless asked for.
QMap<QString, QByteArray> snapshot(const QString& folder, bool withBackups = false)
{
    QMap<QString, QByteArray> files = kelvo::folderFiles(folder);
    for (auto it = files.begin(); it != files.end();)
        it = withBackups || !it.key().startsWith(QvoProjectUpgrade::backupFolderPrefix()) ? std::next(it) : files.erase(it);
    return files;
}

QStringList backupFolders(const QString& project)
{
    return QDir(project).entryList({QvoProjectUpgrade::backupFolderPrefix() + "*"}, QDir::Dirs);
}

// An installation whose default server project has newer scripts than the
// build's, which the projects below are copies of.
class NewerInstallation
{
public:
    NewerInstallation() : m_program(m_dir.path())
    {
        m_bValid = copyTree(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"), project());
        writeFile(project("uaprofiles.xml"),
                  readFile(project("uaprofiles.xml")).replace("ScriptVersion=\"1\"", "ScriptVersion=\"2\""));
        writeFile(project("maintree/Session Services/Session Base/Test Cases/001.js"), "// the newer script\n");
    }
    bool isValid() const { return m_bValid; }
    QString path() const { return m_dir.path(); }
    QString project(const QString& relative = QString()) const
    {
        const QString folder = m_dir.filePath("ServerProjects/default");
        return relative.isEmpty() ? folder : folder + '/' + relative;
    }

private:
    QTemporaryDir m_dir;
    ProgramDirectory m_program;
    bool m_bValid = false;
};

// A copy of the installed project as New Project makes it: every file
// carries the project's name.
class UserProject : public InstalledCopy
{
public:
    UserProject() { QFile::rename(path("default.selection.xml"), path("copy.selection.xml")); }
};

const QString s_userCase = "maintree/User Defined/MyUnit/Test Cases/mycase.js";
const QString s_helper = "library/Base/helper.js";
const QString s_shipped = "maintree/Session Services/Session Base/Test Cases/001.js";

// The user's own work in the project: a unit of their own, ticked alone,
// whose test case includes a library script of their own; hidden files in
// both script folders; a changed setting; an edited shipped script.
void addUsersWork(const UserProject& project)
{
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    QvoWexProject* open = window->project();
    QvoConformanceModel* model = open->conformanceModel();
    for (int row = 0; row < model->rowCount(); ++row)
        model->setActiveState(QvoCheckTreeModel::nodeFromIndex(model->index(row, 0)), Qt::Unchecked);
    QvoConformanceUnit* unit = nullptr;
    QModelIndex unitIndex, testCases;
    ASSERT_TRUE(model->addConformanceUnit(findRow(model, {"User Defined"}), "MyUnit", "my unit", &unit, unitIndex,
                                          testCases, true));
    ASSERT_TRUE(model->addScript(testCases, "mycase.js", "User Defined/MyUnit/Test Cases/mycase.js", "mine", 1));
    model->setActiveState(QvoCheckTreeModel::nodeFromIndex(unitIndex), Qt::Checked);
    QvoLibModel* library = open->libModel();
    ASSERT_TRUE(library->addScript(findRow(library, {"Base"}), "helper.js", "the user's helper"));
    open->settingsModel()->writeSetting("/Server Test/Server URL", "opc.tcp://mine:4840", false);
    ASSERT_TRUE(open->saveToCurrentDir());
    ASSERT_TRUE(open->saveSelection());

    writeFile(project.path(s_helper), "function helperGreeting() { return 'hello from the helper'; }\n");
    writeFile(project.path(s_userCase), "include(\"library/Base/helper.js\");\naddLog(helperGreeting());\n");
    for (const char* frame : {"initialize.js", "cleanup.js"})
        writeFile(project.path("maintree/User Defined/MyUnit/Test Cases/") + frame, "// frame\n");
    writeFile(project.path("maintree/User Defined/.gitkeep"), "");
    writeFile(project.path("library/.gitkeep"), "");
    writeFile(project.path(s_shipped), "// edited by the user\n");
}

} // namespace

TEST(Upgrade, KeepsTheUsersWorkAndTheProjectAsItWasInABackup)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    UserProject project;
    addUsersWork(project);
    const QMap<QString, QByteArray> before = snapshot(project.path());

    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Ok;
    QString status;
    responder.dialogAnswer = [&](QDialog* dialog) {
        if (!qobject_cast<QvoUpgradeDialog*>(dialog))
            return int(QDialog::Rejected);
        auto* start = dialog->findChild<QPushButton*>("btnStart");
        start->click();
        status = dialog->findChild<QTextEdit*>("txtStatus")->toPlainText();
        EXPECT_EQ(start->text(), "Close");
        start->click();
        return dialog->result();
    };
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->loadProject(project.info(), false));
    EXPECT_EQ(responder.dialogs, 1);
    EXPECT_EQ(responder.messages.size(), 1) << "the offer, and no failure: " << responder.messages.join('\n').toStdString();

    // The log names what was kept and what the installed version replaced.
    for (const QString& line : {"Kept \"" + s_helper + "\"", QString("Kept \"library/.gitkeep\""),
                                QString("Kept \"maintree/User Defined/.gitkeep\""), "Kept \"" + s_userCase + "\"",
                                "Replaced by the installed version: \"" + s_shipped + "\""})
        EXPECT_TRUE(status.contains(line)) << line.toStdString() << "\n" << status.toStdString();
    EXPECT_FALSE(status.contains("Kept \"maintree/Session Services")) << status.toStdString();

    // The backup lies where the last line says, holding the project as it was.
    const QString backup = status.section("kept in:\n\"", 1).section('"', 0, 0);
    EXPECT_EQ(backupFolders(project.path()), QStringList{QFileInfo(backup).fileName()});
    EXPECT_EQ(QFileInfo(backup).absolutePath(), QDir(project.path()).absolutePath());
    EXPECT_EQ(snapshot(backup), before);

    const QMap<QString, QByteArray> after = snapshot(project.path());
    EXPECT_EQ(after.value(s_shipped), "// the newer script\n");
    EXPECT_EQ(after.value(s_helper), before.value(s_helper));
    EXPECT_EQ(after.value(s_userCase), before.value(s_userCase));
    EXPECT_TRUE(after.contains("library/.gitkeep"));
    EXPECT_TRUE(after.contains("maintree/User Defined/.gitkeep"));
    EXPECT_TRUE(QDir(project.path()).entryList({"default.*"}, QDir::Files | QDir::Hidden).isEmpty());

    // The project opens upgraded, with the user's unit ticked as before, the
    // helper in the library tree and the setting kept.
    QvoWexProject* upgraded = window->project();
    ASSERT_NE(upgraded, nullptr);
    EXPECT_EQ(upgraded->scriptVersion(), 2);
    const QModelIndex unit = findRow(upgraded->conformanceModel(), {"User Defined", "MyUnit"});
    ASSERT_TRUE(unit.isValid());
    EXPECT_EQ(QvoCheckTreeModel::nodeFromIndex(unit)->checkedState(), Qt::Checked);
    EXPECT_TRUE(readFile(project.path("copy.selection.xml")).contains("name=\"MyUnit\""));
    EXPECT_TRUE(findRow(upgraded->libModel(), {"Base", "helper.js"}).isValid());
    EXPECT_EQ(upgraded->settingsModel()->readSetting("/Server Test/Server URL", false).toString(), "opc.tcp://mine:4840");

    // The user's unit runs green, with the user's library script.
    QMetaObject::invokeMethod(window.get(), "sltStartDebugRun", Qt::DirectConnection);
    const QStringList run = lastRunLines(*upgraded->resultModel());
    EXPECT_TRUE(run.contains("Log: hello from the helper")) << run.join('\n').toStdString();
    EXPECT_FALSE(run.contains("FAILED")) << run.join('\n').toStdString();
}

// A failure after the project's scripts were replaced puts every file back
// as it was; the backup stays and the message says where.
TEST(Upgrade, AFailureAfterTheCopyRestoresTheProjectAndKeepsTheBackup)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    writeFile(installation.project("libmodel.xml"), "not a library file");
    UserProject project;
    addUsersWork(project);
    const QMap<QString, QByteArray> before = snapshot(project.path());

    auto window = makeProjectWindow();
    QvoProjectUpgrade upgrade(project.path("copy.zel.xml"), installation.project());
    QStringList lines;
    EXPECT_FALSE(upgrade.run([&](const QString& line) { lines << line; }));
    EXPECT_TRUE(upgrade.failure().contains("The project was restored as it was; a copy is also kept in \"" + upgrade.backupPath()))
        << upgrade.failure().toStdString();
    EXPECT_TRUE(lines.last().startsWith("Restore project from:")) << lines.join('\n').toStdString();
    EXPECT_EQ(snapshot(project.path()), before);
    EXPECT_EQ(snapshot(upgrade.backupPath()), before);
}

// The upgrade removes nothing before its backup is complete: a backup that
// fails leaves every file of the project as it was, and no backup behind.
TEST(Upgrade, ABackupThatFailsLeavesTheProjectAsItWas)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    QTemporaryDir scratch;
    const QString notAFolder = scratch.filePath("not-a-folder");
    writeFile(notAFolder, "a file where the temporary folder should be");
    const struct
    {
        const char* name;
        std::function<void()> breakBackup;
        std::function<void()> mend;
        const char* told;
    } cases[] = {
        {"no temporary folder for the units' export", [&] { qputenv("TMPDIR", notAFolder.toLocal8Bit()); },
         [] { qunsetenv("TMPDIR"); }, "could not be saved"},
        {"a copy that the disk refuses halfway",
         [] {
             rlimit small{};
             getrlimit(RLIMIT_FSIZE, &small);
             small.rlim_cur = 16 * 1024;
             std::signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "could not be copied whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserProject project;
        writeFile(project.path("maintree/User Defined/big.bin"), QByteArray(64 * 1024, 'x'));
        const QMap<QString, QByteArray> before = snapshot(project.path(), true);

        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Ok;
        responder.dialogAnswer = [&](QDialog* dialog) {
            if (!qobject_cast<QvoUpgradeDialog*>(dialog))
                return int(QDialog::Rejected);
            c.breakBackup();
            dialog->findChild<QPushButton*>("btnStart")->click();
            c.mend();
            return int(QDialog::Rejected);
        };
        auto window = makeProjectWindow();
        ASSERT_TRUE(window->loadProject(project.info(), false));
        ASSERT_EQ(responder.dialogs, 1);
        ASSERT_EQ(responder.messages.size(), 2) << responder.messages.join('\n').toStdString();
        EXPECT_TRUE(responder.messages.at(1).startsWith("Upgrade failed|")) << responder.messages.at(1).toStdString();
        EXPECT_TRUE(responder.messages.at(1).contains(c.told)) << responder.messages.at(1).toStdString();
        EXPECT_TRUE(responder.messages.at(1).endsWith("Nothing was changed.")) << responder.messages.at(1).toStdString();
        ASSERT_NE(window->project(), nullptr);
        EXPECT_EQ(window->project()->scriptVersion(), 1);
        EXPECT_EQ(snapshot(project.path(), true), before);
    }
}

TEST(Upgrade, DialogClosesOnlyWhenNotRunning)
{
    auto window = makeProjectWindow();
    QvoUpgradeDialog dialog(QString(), QString(), window.get());
    EXPECT_EQ(dialog.windowTitle(), "Upgrade project to current version");
    EXPECT_FALSE(dialog.updateProject()) << "no project file: nothing is touched";
    EXPECT_TRUE(dialog.failure().endsWith("Nothing was changed.")) << dialog.failure().toStdString();
    dialog.findChild<QPushButton*>("btnCancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

namespace
{
// Makes a file immutable for the guard's life, so that not even root can
// remove it; false where the file system does not offer that.
class ImmutableFile
{
public:
    explicit ImmutableFile(const QString& path) : m_path(path) { m_bSet = setImmutable(true); }
    ~ImmutableFile()
    {
        if (m_bSet)
            setImmutable(false);
    }
    bool isSet() const { return m_bSet; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QString m_path;
    bool m_bSet = false;
};
} // namespace

// A file that cannot be removed stops the upgrade with its name; the
// project is put back as it was.
TEST(Upgrade, AFileInTheWayIsNamedAndTheProjectRestored)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    UserProject project;
    const QString locked = project.path("maintree/User Defined/.locked");
    writeFile(locked, "cannot go");
    const QMap<QString, QByteArray> before = snapshot(project.path());
    ImmutableFile guard(locked);
    if (!guard.isSet())
        GTEST_SKIP() << "the file system offers no immutable files here";

    auto window = makeProjectWindow();
    QvoProjectUpgrade upgrade(project.path("copy.zel.xml"), installation.project());
    EXPECT_FALSE(upgrade.run(nullptr));
    EXPECT_TRUE(upgrade.failure().startsWith("\"" + locked + "\" could not be removed. The project was restored as it was"))
        << upgrade.failure().toStdString();
    EXPECT_EQ(snapshot(project.path()), before);
}

namespace
{
// A link's target as written.
QString linkText(const QString& path)
{
    char target[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof(target));
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, int(size)));
}

void makeLink(const QString& target, const QString& link)
{
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0) << link.toStdString();
}
} // namespace

// Links in the user's folders are kept as links, in the backup and in the
// upgraded project, and named in the log; what they lead to is not touched.
TEST(Upgrade, LinksStayLinks)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    QTemporaryDir outside;
    writeFile(outside.filePath("shared/common.js"), "// shared\n");
    writeFile(outside.filePath("one.js"), "// one\n");
    const QMap<QString, QByteArray> outsideBefore = snapshot(outside.path());
    UserProject project;
    const struct
    {
        QString link;
        QString target;
    } links[] = {
        {"maintree/User Defined/shared", outside.filePath("shared")},
        {"library/Base/one.js", outside.filePath("one.js")},
        {"library/Base/relative.js", "serverSettings.js"},
        {"library/Base/dangling.js", "no-such-file.js"},
    };
    for (const auto& l : links)
        makeLink(l.target, project.path(l.link));

    auto window = makeProjectWindow();
    QvoProjectUpgrade upgrade(project.path("copy.zel.xml"), installation.project());
    QStringList lines;
    ASSERT_TRUE(upgrade.run([&](const QString& line) { lines << line; })) << upgrade.failure().toStdString();
    for (const auto& l : links) {
        SCOPED_TRACE(l.link.toStdString());
        for (const QString& folder : {project.path(), upgrade.backupPath()}) {
            EXPECT_TRUE(QFileInfo(folder + '/' + l.link).isSymLink()) << folder.toStdString();
            EXPECT_EQ(linkText(folder + '/' + l.link), l.target);
        }
        EXPECT_TRUE(lines.contains(QStringLiteral("Kept \"%1\" (a link to \"%2\")").arg(l.link, l.target)))
            << lines.join('\n').toStdString();
    }
    EXPECT_EQ(kelvo::changedFiles(outsideBefore, snapshot(outside.path())), QStringList());
}

// A script folder that is itself a link would have the upgrade write into
// a folder outside the project: it is named, with what to do, and nothing
// changes.
TEST(Upgrade, ALinkedScriptFolderIsNamed)
{
    NewerInstallation installation;
    ASSERT_TRUE(installation.isValid());
    QTemporaryDir outside;
    UserProject project;
    ASSERT_TRUE(QDir().rename(project.path("maintree"), outside.filePath("maintree")));
    makeLink(outside.filePath("maintree"), project.path("maintree"));
    const QMap<QString, QByteArray> before = snapshot(project.path(), true);
    const QMap<QString, QByteArray> outsideBefore = snapshot(outside.path());

    auto window = makeProjectWindow();
    QvoProjectUpgrade upgrade(project.path("copy.zel.xml"), installation.project());
    EXPECT_FALSE(upgrade.run(nullptr));
    EXPECT_EQ(upgrade.failure(),
              "\"" + project.path("maintree") + "\" is a link to \"" + outside.filePath("maintree")
                  + "\": the upgrade replaces the scripts in it and never writes through a link. Replace the link by a "
                    "copy of the folder it leads to, then open the project again. Nothing was changed.");
    EXPECT_EQ(kelvo::changedFiles(before, snapshot(project.path(), true)), QStringList());
    EXPECT_EQ(kelvo::changedFiles(outsideBefore, snapshot(outside.path())), QStringList());
}
