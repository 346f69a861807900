#ifndef PROJECTOPSWINDOW_H
#define PROJECTOPSWINDOW_H

// Shared by the window tests of this area: a real main window that finds
// the build's storage engines and, unless told otherwise, the build's
// installed default projects and help; projects it can open; and what a
// context menu offers.

#include "../../unit/app_projectops/projectopstest.h"

#include <QModelIndex>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class QTreeView;
class QvoResultModel;

// The window's program directory for the test's life.
class ProgramDirectory
{
public:
    explicit ProgramDirectory(const QString& directory = QStringLiteral(KELVO_BIN_DIR));
    ~ProgramDirectory();
};

// A window whose storage engines are the build's; the application
// settings ask for the startup wizard as told.
std::unique_ptr<QvoMainWindow> makeProjectWindow(bool startupWizard = false);

// Makes a test project one that opens in the window: the settings file and
// library of the installed default project of its kind beside its catalogue.
ProjectInfo openableProject(TestProject& project, TestProject::Kind kind = TestProject::Server);

// A copy of an installed default project of the build ("ServerProjects" or
// "ClientProjects") in a folder of its own, as project "copy".
class InstalledCopy
{
public:
    explicit InstalledCopy(const QString& installation = QStringLiteral("ServerProjects"));
    QString path(const QString& relative = QString()) const;
    ProjectInfo info() const;

private:
    QTemporaryDir m_dir;
};

// A file's whole content, written (with its folders) or read; empty when
// it cannot be read.
void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// The result tree of the last run as "name: message" lines, with a line
// "FAILED" after every node that ended in an error or a warning.
QStringList lastRunLines(QvoResultModel& model);

// Copies a folder's files and subfolders.
bool copyTree(const QString& source, const QString& target);

// What a run of the real program left: its exit code (-2 when it did not
// end by itself within the deadline) and what it wrote on standard error.
struct ProgramRun
{
    int exitCode = -2;
    QString errors;
};

// Runs the program offscreen to its end, with the application settings of
// configFolder (a fresh one when empty); ended when it has not ended by
// itself within the deadline.
ProgramRun runProgram(const QStringList& arguments, const QString& configFolder = QString(),
                      const QString& program = QStringLiteral(KELVO_BIN_DIR "/kelvo"), int deadlineMs = 90000);

// Runs the program once for each list of arguments, side by side (see
// kelvo::sideBySide), each with a fresh settings folder and a deadline of
// its own; the runs are given back in the order of their arguments.
std::vector<ProgramRun> runPrograms(const std::vector<QStringList>& arguments,
                                    const QString& program = QStringLiteral(KELVO_BIN_DIR "/kelvo"),
                                    int deadlineMs = 90000);

// The Save as... commands, each given as a user gives it: Save trace as...,
// Save client trace as..., Save Selection State..., and from the context
// menu of the conformance tree Export script... on a test case and Export
// Conformance Group... on "User Defined" (of the installed client project,
// shown in the window).
struct SaveAsCommand
{
    const char* name;
    std::function<void(QvoMainWindow&)> give;
};
QList<SaveAsCommand> saveAsCommands();

// The entries of the context menu that the window's slot shows for the
// index (invalid: the view's empty space), by the actions' object names;
// a submenu as "Title[first,second]". Empty when no menu was shown.
QStringList contextMenu(QvoMainWindow& window, QTreeView* view, const QModelIndex& index, const char* slot);

#endif // PROJECTOPSWINDOW_H
