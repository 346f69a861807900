/*
 * Prepares what the window tests run against and drives the window for them. A program directory
 * and a plugin directory are set for the whole process before a window is built, and project
 * folders are made by copying an installed default project and deriving the other paths from its
 * project file. Menu commands go through the window's real slots, with a timer reading the popup
 * from inside its own event loop. Runs of the real program go through separate processes, which
 * can work side by side because each has its own settings folder.
 */
#include "projectopswindow.h"

#include "folderfiles.h"
#include "sidebyside.h"
#include "qvoinstalledprojects.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvotestresult.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include <gtest/gtest.h>

// The directory is static state of QvoInstalledProjects and so applies to every window and dialog
// of the process. Keep one instance at a time.
ProgramDirectory::ProgramDirectory(const QString& directory)
{
    QvoInstalledProjects::setProgramDirectory(directory);
}

ProgramDirectory::~ProgramDirectory()
{
    // Sets a null directory and does not bring back an earlier one, so an inner instance that ends
    // also takes away the setting of an outer one.
    QvoInstalledProjects::setProgramDirectory(QString());
}

std::unique_ptr<QvoMainWindow> makeProjectWindow(bool startupWizard)
{
    // The wizard would otherwise come up whenever a test runs the event loop
    // for half a second, and meet the answers meant for another dialog.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/ShowStartupDialog"), startupWizard);
    // By now the temporary QSettings above has been destroyed and its value written, so the window
    // is built with the setting in place. The plugin directory is static and stays set after this
    // window is gone.
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    return std::make_unique<QvoMainWindow>(ApplicationCfg(), ProjectInfo(), nullptr);
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this function;
// the calling test goes on, marked as failed.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size()) << path.toStdString();
}

// A missing file and an empty one both give an empty array. Use QFile::exists() where the
// difference matters.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList lastRunLines(QvoResultModel& model)
{
    // Changes still waiting in the model are applied first, or the lines could miss the end of the
    // run.
    model.sltApplyPendingChanges();
    QStringList lines;
    // A std::function, so that the lambda can call itself. A node comes before its children, and
    // its FAILED line directly after its own line: a failed node with one child gives "node:
    // message", "FAILED", "child: message".
    std::function<void(const QvoResultNode*)> walk = [&](const QvoResultNode* node) {
        lines << node->data(0, Qt::DisplayRole).toString() + ": " + node->data(2, Qt::DisplayRole).toString();
        if (node->result() == QvoTestResult::Error || node->result() == QvoTestResult::Warning)
            lines << QStringLiteral("FAILED");
        for (const QvoResultNode* child : node->lstChildren())
            walk(child);
    };
    // The last top-level row is taken as the latest run.
    if (const QvoResultNode* run = model.nodeFromIndex(model.index(model.rowCount() - 1, 0)))
        walk(run);
    return lines;
}

bool copyTree(const QString& source, const QString& target)
{
    return kelvo::copyFolder(source, target);
}

ProgramRun runProgram(const QStringList& arguments, const QString& configFolder, const QString& program, int deadlineMs)
{
    // Made on every call but used only when no configFolder is given. It is declared before the
    // process, so it is deleted after the process object.
    QTemporaryDir freshConfig;
    QProcess kelvo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder.isEmpty() ? freshConfig.path() : configFolder);
    kelvo.setProcessEnvironment(environment);
    kelvo.start(program, arguments);
    ProgramRun run;
    // Also false when the program could not be started. In that case, after a timeout and after a
    // crash, exitCode keeps its preset -2.
    if (!kelvo.waitForFinished(deadlineMs)) {
        kelvo.kill();
        // Waits for the killed process to be gone before its output is read and the QProcess is
        // destroyed.
        kelvo.waitForFinished();
    } else if (kelvo.exitStatus() == QProcess::NormalExit) {
        run.exitCode = kelvo.exitCode();
    }
    run.errors = QString::fromLocal8Bit(kelvo.readAllStandardError());
    return run;
}

std::vector<ProgramRun> runPrograms(const std::vector<QStringList>& arguments, const QString& program, int deadlineMs)
{
    // Sized beforehand so that each job writes to its own element. No job moves the vector's
    // storage, and the order matches the arguments whichever run ends first.
    std::vector<ProgramRun> runs(arguments.size());
    kelvo::sideBySide(arguments.size(),
                      [&](std::size_t run) { runs[run] = runProgram(arguments[run], QString(), program, deadlineMs); });
    return runs;
}

ProjectInfo openableProject(TestProject& project, TestProject::Kind kind)
{
    const QString installed = QStringLiteral(KELVO_BIN_DIR "/%1/default")
                                  .arg(kind == TestProject::Server ? QStringLiteral("ServerProjects") : QStringLiteral("ClientProjects"));
    // QFile::copy() does not overwrite, so a file the test project already has under this name is
    // kept.
    QFile::copy(installed + "/default.zel.xml", project.path("p.zel.xml"));
    QFile::copy(installed + "/libmodel.xml", project.path("libmodel.xml"));
    copyTree(installed + "/library", project.path("library"));
    ProjectInfo info;
    // Set before the two build calls, which take no argument and work from this path.
    info.projectFile = project.path("p.zel.xml");
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    return info;
}

InstalledCopy::InstalledCopy(const QString& installation)
{
    const QString source = QStringLiteral(KELVO_BIN_DIR "/") + installation + QStringLiteral("/default");
    copyTree(source, m_dir.path());
    // Only the project file is renamed. Others, such as default.selection.xml, keep the default
    // name.
    QFile::rename(path("default.zel.xml"), path("copy.zel.xml"));
}

QString InstalledCopy::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

ProjectInfo InstalledCopy::info() const
{
    ProjectInfo info;
    info.projectFile = path("copy.zel.xml");
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    return info;
}

namespace
{
// Submenus appear by title with their entries nested, so a submenu "Export" holding a and b gives
// "Export[a,b]". Separators are dropped.
QStringList menuEntries(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (action->menu())
            entries << action->text() + '[' + menuEntries(action->menu()).join(',') + ']';
        else if (!action->isSeparator())
            entries << action->objectName();
    }
    return entries;
}
} // namespace

QStringList contextMenu(QvoMainWindow& window, QTreeView* view, const QModelIndex& index, const char* slot)
{
    QPoint pos;
    if (index.isValid()) {
        // Scrolled into view first, because visualRect() is relative to the viewport and a row
        // outside it would give a point that cannot be clicked.
        view->scrollTo(index);
        pos = view->visualRect(index).center();
    } else {
        // Three pixels off the bottom right corner, which is empty space as long as the rows do
        // not fill the view.
        pos = QPoint(view->viewport()->width() - 3, view->viewport()->height() - 3);
    }
    QStringList entries;
    // Runs in the menu's own event loop, once it is shown.
    QTimer::singleShot(0, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            entries = menuEntries(menu);
            // Closing the menu ends its event loop, so the slot called below can return.
            menu->close();
        }
    });
    // A direct call, so it returns only after the slot is done, including the time its menu is
    // open.
    QMetaObject::invokeMethod(&window, slot, Qt::DirectConnection, Q_ARG(QPoint, pos));
    // If the slot showed no menu, the timer has not fired yet. It has to run now, because it
    // refers to the local entries.
    QCoreApplication::processEvents();
    return entries;
}

namespace
{
// The action of the conformance tree's context menu on the row of names.
void fromConformanceMenu(QvoMainWindow& window, const QStringList& names, QAction* QvoMainWindow::*action)
{
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("Conformance Units Dock Widget"));
    // The tree must be visible, and in front of docks tabbed with it, before a row has a place to
    // click.
    dock->show();
    dock->raise();
    auto* view = qobject_cast<QTreeView*>(dock->widget());
    // Rows under a collapsed parent have no visible rectangle, so the tree is opened before the
    // row is looked up.
    view->expandAll();
    const QModelIndex row = findRow(view->model(), names);
    ASSERT_TRUE(row.isValid()) << names.join('/').toStdString();
    // Opens the menu on the row first, as a user would, and checks that the action is offered
    // there. The menu is closed again by then, so the action is triggered directly.
    ASSERT_TRUE(contextMenu(window, view, row, "sltConformanceContextMenuRequested")
                    .contains((window.*action)->objectName()));
    (window.*action)->trigger();
}
} // namespace

QList<SaveAsCommand> saveAsCommands()
{
    // The first three commands trigger window actions directly. The last two need the named rows
    // in the conformance tree, so the client project has to be open.
    return {
        {"Save trace as...", [](QvoMainWindow& window) { window.m_pActTraceSaveAs->trigger(); }},
        {"Save client trace as...", [](QvoMainWindow& window) { window.m_pActClientTraceSaveAs->trigger(); }},
        {"Save Selection State...", [](QvoMainWindow& window) { window.m_pActSaveSelection->trigger(); }},
        {"Export script...",
         [](QvoMainWindow& window) {
             fromConformanceMenu(window, {"Discovery Services", "Client Discovery Get Endpoints", "Test Cases", "001.js"},
                                 &QvoMainWindow::m_pActExportTestScript);
         }},
        {"Export Conformance Group...",
         [](QvoMainWindow& window) {
             fromConformanceMenu(window, {"User Defined"}, &QvoMainWindow::m_pActExportCG);
         }},
    };
}
