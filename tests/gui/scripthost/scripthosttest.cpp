/*
 * Gives the script host tests a throwaway copy of a project, a window to run it in, and the
 * results as plain text lines that can be compared. A test changes files in its copy, makes a
 * window, loads the copy through info() and calls a slot by name; the slot returns when its work
 * is done, so actions meant for the middle of a run have to be set up first with actWhen. Result
 * and output models are brought up to date before they are read. The last part starts the built
 * program as a process of its own and finds the window's commands for changing the project.
 */
#include "scripthosttest.h"

#include "folderfiles.h"
#include "freeport.h"
#include "kelvoenvironment.h"
#include "qvooutputmodel.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "waituntil.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QScriptEngine>
#include <QSettings>
#include <QTimer>

namespace
{
// Indexed by a node's result, so the order must follow the values of QvoTestResult from 0 up to
// Log.
const char* const s_resultNames[] = {"Error", "Warning", "NotImplemented", "Skipped", "NotSupported", "Passed", "Log"};

// Tells a node that carries a message from a run, group, unit or script, going by its name alone.
// The names are those shown in the tree, "Not Implemented" with a space, unlike the suffixes in
// the table above.
bool isFinding(const QString& name)
{
    static const QStringList findings = {"Log", "Warning", "Error", "Skipped", "Not Implemented", "Not Supported"};
    return findings.contains(name);
}

// A finding as "Name: message"; any other node by its name, with its
// result unless it passed.
void dumpNode(const QvoResultNode* node, int depth, QStringList& lines)
{
    const QString name = node->data(0, Qt::DisplayRole).toString();
    // Leaves out the whole back trace, so that expected dumps need not list source places.
    if (name == QLatin1String("Backtrace"))
        return;
    const QString indent(depth, QLatin1Char(' '));
    const int result = node->result();
    // Findings are tested first, as they have a result too: a log two levels down becomes "  Log:
    // before" and not "  Log (Log)". A result outside the table is written as the bare name, which
    // also keeps the index below in range.
    if (isFinding(name))
        lines << indent + name + QLatin1String(": ") + findingText(node);
    else if (result == QvoTestResult::Passed || result < 0 || result > QvoTestResult::Log)
        lines << indent + name;
    else
        lines << indent + name + QLatin1String(" (") + QLatin1String(s_resultNames[result]) + QLatin1Char(')');
    for (const QvoResultNode* child : node->lstChildren())
        dumpNode(child, depth + 1, lines);
}
} // namespace

// Copies a project into a temporary folder. Both built-in names lead to a project called
// "default", one for the server and one for the client; any other name is a fixture folder whose
// files bear the folder's name. A failed copy is only remembered, so a test has to ask isValid().
ProjectCopy::ProjectCopy(const QString& fixture)
{
    QString source;
    if (fixture == QLatin1String("default")) {
        source = QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default");
        m_strName = QStringLiteral("default");
    } else if (fixture == QLatin1String("client default")) {
        source = QStringLiteral(KELVO_BIN_DIR "/ClientProjects/default");
        m_strName = QStringLiteral("default");
    } else {
        source = QStringLiteral(KELVO_SCRIPTHOST_FIXTURES "/") + fixture;
        m_strName = fixture;
    }
    // The order matters: nothing is copied unless the temporary folder and the source both exist.
    m_bValid = m_dir.isValid() && QDir(source).exists() && kelvo::copyFolder(source, m_dir.path());
}

QString ProjectCopy::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

QString ProjectCopy::projectFile() const
{
    return path(m_strName + QLatin1String(".zel.xml"));
}

QString ProjectCopy::resultsFile() const
{
    return path(m_strName + QLatin1String(".results.xml"));
}

QString ProjectCopy::selectionFile() const
{
    return path(m_strName + QLatin1String(".selection.xml"));
}

ProjectInfo ProjectCopy::info() const
{
    ProjectInfo info;
    // Set first, because the two calls below take no argument and build their paths from what the
    // object already holds.
    info.projectFile = projectFile();
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    return info;
}

void ProjectCopy::writeTestCase(const QString& unit, const QString& name, const QString& text) const
{
    // For example, "A Group/A1" and "t1.js" give "maintree/A Group/A1/Test Cases/t1.js". Both
    // values go into one arg() call, so a percent sign in the first is not taken as a place for
    // the second.
    writeFile(QStringLiteral("maintree/%1/Test Cases/%2").arg(unit, name), text.toUtf8());
}

void ProjectCopy::writeLibraryScript(const QString& name, const QString& text) const
{
    writeFile(QStringLiteral("library/RunOnce/") + name, text.toUtf8());
}

void ProjectCopy::writeFile(const QString& relative, const QByteArray& data) const
{
    // Creates the folders on the way, so a test can add a script to a unit that does not exist
    // yet. An existing file is replaced as a whole.
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

QByteArray ProjectCopy::readFile(const QString& relative) const
{
    QFile file(path(relative));
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ProjectCopy::selectNothing() const
{
    // writeFile takes a path relative to the copy, hence only the file name. The selection is
    // valid but holds no group.
    writeFile(QFileInfo(selectionFile()).fileName(),
              "<UaTestCaseSelection>\n <ConformanceGroups/>\n</UaTestCaseSelection>\n");
}

// Moves the endpoint in the copy's settings to a port that was free at the time, so that tests do
// not meet on a fixed port. The second address changes only if a URL is given. The new endpoint is
// returned for the test to connect to.
QString ProjectCopy::useFreeEndpoint(const QByteArray& underlyingUrl) const
{
    const QString endpoint = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(kelvo::freeListenPort());
    const QString settingsFile = QFileInfo(projectFile()).fileName();
    QByteArray settings = readFile(settingsFile);
    settings.replace("opc.tcp://127.0.0.1:4841", endpoint.toUtf8());
    if (!underlyingUrl.isEmpty())
        settings.replace("opc.tcp://127.0.0.1:4840", underlyingUrl);
    writeFile(settingsFile, settings);
    return endpoint;
}

std::unique_ptr<QvoMainWindow> makeHostWindow(const ProjectInfo& info)
{
    // Set before the window is constructed, so that the directory is already known to its
    // constructor.
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    return std::make_unique<QvoMainWindow>(ApplicationCfg(), info, nullptr);
}

QvoResultNode* resultNode(QvoResultModel& model, int run)
{
    // Pending changes are applied before the rows are counted, or the newest run could be missed.
    // A negative run means the last one: with two runs, row 1.
    model.sltApplyPendingChanges();
    const int row = run < 0 ? model.rowCount() - 1 : run;
    return model.nodeFromIndex(model.index(row, 0));
}

// A null node gives an empty list, so callers can dump a run that may not exist.
QStringList nodeDump(const QvoResultNode* node)
{
    QStringList lines;
    if (node)
        dumpNode(node, 0, lines);
    return lines;
}

QString findingText(const QvoResultNode* node)
{
    // The results break a long line after a space (120 columns): where the
    // test's folder lies decides where.
    return node->data(2, Qt::DisplayRole).toString().replace(QLatin1String(" \n"), QLatin1String(" "));
}

// Drops the node's own line and one space from each line below it. "t1.js" followed by " Log: one"
// becomes just "Log: one", whatever the depth of the node in the tree.
QStringList findingLines(const QvoResultNode* node)
{
    QStringList lines = nodeDump(node).mid(1);
    for (QString& line : lines)
        line.remove(0, 1);
    return lines;
}

QStringList resultDump(QvoResultModel& model, int run)
{
    return nodeDump(resultNode(model, run));
}

QStringList outputLines(QvoMainWindow& window)
{
    QvoOutputModel* model = window.outputWidget()->model();
    // Output still held back would otherwise be missing from the rows.
    model->flushPending();
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // The severity is read back from the text colour: red gives "E|", black gives "N|" and any
        // other colour "W|".
        const QColor colour = index.data(Qt::ForegroundRole).value<QBrush>().color();
        const QString severity = colour == QColor(Qt::red) ? QStringLiteral("E")
                                 : colour == QColor(Qt::black) ? QStringLiteral("N")
                                                               : QStringLiteral("W");
        lines << severity + QLatin1Char('|') + index.data().toString();
    }
    return lines;
}

QString evaluate(QvoMainWindow& window, const QString& program, const QString& fileName)
{
    QScriptEngine* engine = window.scriptEngine();
    if (!engine)
        return QStringLiteral("no engine");
    // Lines count from 1, so places in messages match the program text. When the program throws,
    // the returned value is the exception itself, which is used for the text below.
    const QScriptValue result = engine->evaluate(program, fileName, 1);
    if (engine->hasUncaughtException()) {
        // Cleared so that the exception does not show up again in the next evaluation on the same
        // engine.
        engine->clearExceptions();
        return QStringLiteral("Exception: ") + result.toString();
    }
    return result.toString();
}

void invokeSlot(QvoMainWindow& window, const char* slot)
{
    // A direct call, so it returns only when the slot has, which for the run slots means after the
    // whole run.
    QMetaObject::invokeMethod(&window, slot, Qt::DirectConnection);
}

// Polls for a condition from inside the event loop and acts once. It returns at once, so the
// condition and action are copied into the timer's handler; what they refer to must live until the
// action has run. The timer belongs to the window and goes with it.
void actWhen(QvoMainWindow& window, const std::function<bool()>& condition, const std::function<void()>& action)
{
    auto* poll = new QTimer(&window);
    // Acts at the deadline all the same, so that a run meant to be ended by
    // the action cannot hold the test for ever.
    const auto deadline = std::chrono::steady_clock::now() + kelvo::kWaitDeadline;
    QObject::connect(poll, &QTimer::timeout, &window, [poll, condition, action, deadline] {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (!late && !condition())
            return;
        if (late)
            ADD_FAILURE() << "the condition to act on did not come within the deadline";
        // Stopped before the action, which may itself handle events and would otherwise be started
        // a second time. The timer cannot be deleted directly inside its own signal, hence
        // deleteLater.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(10);
}

void ScriptHostTest::SetUp()
{
    ASSERT_TRUE(m_project.isValid());
    m_window = makeHostWindow();
    ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
    // Outside a run there is no engine, so it is created here to let the tests evaluate programs
    // without starting a run.
    m_window->initializeScriptEngine();
}

QString ScriptHostTest::eval(const QString& program, const QString& fileName)
{
    return evaluate(*m_window, program, fileName);
}

QString ScriptHostTest::raised(const QString& call)
{
    // The value of the last statement is the result: 'none' if the call went through, otherwise
    // text such as "TypeError: ...". The exception is caught in the script, so evaluate() does not
    // add its own prefix.
    return eval(QStringLiteral("try { %1; 'none' } catch (e) { e.name + ': ' + e.message }").arg(call));
}

void startKelvo(QProcess& kelvo, const QTemporaryDir& config, const QStringList& arguments)
{
    // The process works on the given configuration folder, which must therefore outlive it.
    kelvo.setProcessEnvironment(kelvo::programEnvironment(config.path()));
    kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
}

Outcome runKelvo(const QStringList& arguments, const QString& outputFile)
{
    // Declared before the process, so it is destroyed after it and the folder is still there while
    // the program runs.
    QTemporaryDir config;
    QProcess kelvo;
    startKelvo(kelvo, config, arguments);
    Outcome outcome;
    // After 90 seconds the program is killed and waited for, so that it is gone before its
    // QProcess is. The outcome then keeps its initial values.
    if (!kelvo.waitForFinished(90000)) {
        kelvo.kill();
        kelvo.waitForFinished();
        return outcome;
    }
    // A crash leaves the exit code at its initial value, because QProcess has no meaningful code
    // for it.
    if (kelvo.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = kelvo.exitCode();
    outcome.errors = QString::fromLocal8Bit(kelvo.readAllStandardError());
    QFile file(outputFile);
    if (file.open(QIODevice::ReadOnly))
        outcome.output = QString::fromUtf8(file.readAll());
    return outcome;
}

const ProjectCommandCase g_projectCommands[3] = {
    {"File > Open", ProjectCommand::Open},
    {"File > Recent Projects", ProjectCommand::Recent},
    {"File > New, the new project's dialog cancelled", ProjectCommand::New},
};

// A second project to change to, entered as the only recent project. The entry goes into the
// user's settings, and endArray() records the length of the list from the last index used.
OtherProject::OtherProject()
    : ProjectCopy(QStringLiteral("default"))
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                       QStringLiteral("OPC Unified Architecture Kelvo"));
    settings.beginGroup(QStringLiteral("RecentProjects"));
    settings.beginWriteArray(QStringLiteral("ProjectList"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("ProjectFilePath"), projectFile());
    settings.endArray();
}

QAction* projectCommand(QvoMainWindow& window, ProjectCommand command, const QString& recentProject)
{
    if (command == ProjectCommand::Open)
        return window.m_pActOpen;
    if (command == ProjectCommand::New)
        return window.m_pActNew;
    // Recent projects are found by the text of their menu entry. If none matches, the result is
    // null, which canPick() takes as not available.
    for (int i = 0; i < QvoRecentProjects::MenuEntries; ++i) {
        if (window.recentProjectAction(i)->text() == recentProject)
            return window.recentProjectAction(i);
    }
    return nullptr;
}

bool canPick(QvoMainWindow& window, ProjectCommand command, const QString& recentProject)
{
    const QAction* action = projectCommand(window, command, recentProject);
    // The recent entries sit in a submenu. An action does not report that its menu is disabled, so
    // the menu is asked as well.
    return action && action->isEnabled() && action->isVisible()
        && (command != ProjectCommand::Recent || window.m_pMenuRecentProjects->isEnabled());
}
