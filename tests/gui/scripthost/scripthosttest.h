#ifndef SCRIPTHOSTTEST_H
#define SCRIPTHOSTTEST_H

// Shared by the script-host tests: copies of the fixture project, a real main
// window with the build's storage engines, and readable dumps of what a run
// leaves (results tree, Script Output, Trace).

#include "../window/windowtestsupport.h"

#include <QDir>
#include <QScriptValue>
#include <QStringList>

#include <functional>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QAction;
class QProcess;
class QvoResultModel;
class QvoResultNode;

// A copy of a fixture project in a temporary folder of its own.
class ProjectCopy
{
public:
    // "run": the fixture of this folder; "default": the installed default
    // server project; "client default": the installed default client project.
    explicit ProjectCopy(const QString& fixture = QStringLiteral("run"));

    bool isValid() const { return m_bValid; }
    QString path(const QString& relative = QString()) const;
    QString projectFile() const;
    QString resultsFile() const;
    QString selectionFile() const;
    ProjectInfo info() const;

    // Replaces a test case's script: unit is "A Group/A1" and so on.
    void writeTestCase(const QString& unit, const QString& name, const QString& text) const;
    void writeLibraryScript(const QString& name, const QString& text) const;
    void writeFile(const QString& relative, const QByteArray& data) const;
    QByteArray readFile(const QString& relative) const;
    // A selection file that selects nothing.
    void selectNothing() const;
    // A copy of the installed client project: its proxy endpoint on a free
    // port of 127.0.0.1, its underlying server at the URL when one is
    // given. The endpoint URL.
    QString useFreeEndpoint(const QByteArray& underlyingUrl = QByteArray()) const;

private:
    QTemporaryDir m_dir;
    QString m_strName;
    bool m_bValid = false;
};

// A copy of the installed default server project, the last one opened for
// the windows made from now on: where File > Open, a recent project or New
// take the window from the project under test.
class OtherProject : public ProjectCopy
{
public:
    OtherProject();
};

// What a run of the real program left.
struct Outcome
{
    int exitCode = -2;
    QString output; // the -o file
    QString errors; // standard error
};

// The real program, offscreen, with a settings folder of its own; the
// output file is read when the program has ended.
Outcome runKelvo(const QStringList& arguments, const QString& outputFile);
// The same, started: the caller waits for its end.
void startKelvo(QProcess& kelvo, const QTemporaryDir& config, const QStringList& arguments);

// A main window that finds the build's storage engines.
std::unique_ptr<QvoMainWindow> makeHostWindow(const ProjectInfo& info = ProjectInfo());

// The results below a run, one line per node, indented one blank per level:
// "Error: message" for findings (back traces left out), "name (Result)" for
// the other nodes, "name" alone when they passed. The last run unless
// another row is given.
QStringList resultDump(QvoResultModel& model, int run = -1);
QvoResultNode* resultNode(QvoResultModel& model, int run = -1);
QStringList nodeDump(const QvoResultNode* node);
// The findings below a test case's node, unindented.
QStringList findingLines(const QvoResultNode* node);
// A finding's message without the line breaks the results wrap it with.
QString findingText(const QvoResultNode* node);

// Script Output lines as "N|text", "W|text" or "E|text".
QStringList outputLines(QvoMainWindow& window);

// Evaluates in the window's engine; an uncaught exception gives
// "Exception: <text>".
QString evaluate(QvoMainWindow& window, const QString& program, const QString& fileName = QString());

// Invokes a private slot of the window.
void invokeSlot(QvoMainWindow& window, const char* slot);

// Runs the action once, from the event loop that a run turns, as soon as the
// condition holds: a test acts in the middle of a run when the run has got
// there, not after a guessed time.
void actWhen(QvoMainWindow& window, const std::function<bool()>& condition, const std::function<void()>& action);

// The File menu's ways from the open project to another.
enum class ProjectCommand
{
    Open,
    Recent,
    New
};

// Each command with its name for a test's trace. New's own dialog is
// cancelled: the open project goes, and none comes.
struct ProjectCommandCase
{
    const char* name;
    ProjectCommand command;
};
extern const ProjectCommandCase g_projectCommands[3];

// The command's action (for Recent: the entry of that project), or null.
QAction* projectCommand(QvoMainWindow& window, ProjectCommand command, const QString& recentProject);
// Whether the user can pick the command: its action, and the menu of a
// recent project, enabled and shown.
bool canPick(QvoMainWindow& window, ProjectCommand command, const QString& recentProject);

// A window with a copy of the fixture project open and an engine made.
class ScriptHostTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QString eval(const QString& program, const QString& fileName = QString());
    // "TypeError: <message>" for what the call raised, "none" otherwise.
    QString raised(const QString& call);

    ProjectCopy m_project;
    std::unique_ptr<QvoMainWindow> m_window;
};

#endif // SCRIPTHOSTTEST_H
