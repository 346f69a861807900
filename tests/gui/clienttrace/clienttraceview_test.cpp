// The client trace pane as the test engineer uses it, in the real main
// window with a client project open.
#include "../projectops/projectopswindow.h"
#include "tracetestsupport.h"

#include "filterdialog.h"
#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvoreaderwaitdialog.h"
#include "qvoservicedata.h"
#include "qvowexproject.h"
#include "eventwait.h"
#include "folderfiles.h"
#include "waituntil.h"
#include "uareadrequestclass.h"
#include "uareadvalueids.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The proxy server as far as the trace commands reach it.
class RecordingServer : public QvoProxyServerControl
{
public:
    explicit RecordingServer(QStringList* journal) : m_pJournal(journal) {}
    void startup() override {}
    void shutdown() override {}
    void setTraceEnabled(bool on) override { *m_pJournal << (on ? QStringLiteral("on") : QStringLiteral("off")); }
    void addHook(quint32, const QScriptValue&) override {}
    void removeHook(quint32) override {}
    void clearAllHooks() override {}

private:
    QStringList* m_pJournal;
};

class ClientTraceView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QvoMainWindow::setProxyServerFactory([this](QvoMainWindow*) { return new RecordingServer(&m_journal); });
        m_window.reset();
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        ASSERT_EQ(m_window->guiState(), QvoMainWindow::GuiClientTest);
        ASSERT_NE(model(), nullptr);
    }
    void TearDown() override
    {
        m_window.reset();
        QvoMainWindow::setProxyServerFactory(nullptr);
    }

    QvoClientTraceModel* model() const
    {
        return qobject_cast<QvoClientTraceModel*>(m_window->clientTraceView()->model());
    }
    bool isHighlighted(int row) const
    {
        return static_cast<QvoIndexData*>(model()->index(row, 0).internalPointer())->m_bHighlighted;
    }
    void select(int row)
    {
        m_window->clientTraceView()->selectionModel()->setCurrentIndex(
            model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString recordAndPause() const
    {
        return QStringLiteral("%1%2")
            .arg(m_window->m_pActClientTraceRecord->isChecked() ? "R" : "-")
            .arg(m_window->m_pActClientTracePause->isChecked() ? "P" : "-");
    }

    // A new window whose settings give a reader that takes nothing 2 s, its
    // trace holding 200 calls, and a named pipe at path that holds one
    // page, less than the trace, opened by a reader that reads nothing.
    void openStalledPipeWithCalls(const QString& path, int* readEnd)
    {
        // As the program does: a reader that goes fails the write.
        std::signal(SIGPIPE, SIG_IGN);
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                  QStringLiteral("OPC Unified Architecture Kelvo"))
            .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 2000);
        m_window.reset();
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        for (int i = 1; i <= 200; ++i)
            addCompleteRead(*model(), i);
        moveNow(*model());
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
        *readEnd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(*readEnd, 0) << std::strerror(errno);
        ::fcntl(*readEnd, F_SETPIPE_SZ, 4096);
    }

    // "trace.dat" of calls Reads saved by the project, no earlier file beside it.
    void saveCallsWithoutEarlierFiles(int calls)
    {
        model()->clear();
        for (int i = 1; i <= calls; ++i)
            addCompleteRead(*model(), i);
        moveNow(*model());
        ASSERT_TRUE(m_window->project()->saveToCurrentDir());
        const QDir folder(m_copy.path());
        for (const QString& file : folder.entryList({QStringLiteral("trace.dat.earlier-*")}))
            ASSERT_TRUE(QFile::remove(folder.filePath(file)));
    }
    // The Warning of a save that kept the earlier file of "trace.dat".
    QString keptMessage(int calls, const QString& kept) const
    {
        return QStringLiteral("Project files|\"%1\" held %2 recorded calls that the trace no longer holds. The "
                              "earlier file is kept as \"%3\".")
            .arg(QDir::toNativeSeparators(m_copy.path(QStringLiteral("trace.dat"))))
            .arg(calls)
            .arg(QDir::toNativeSeparators(kept));
    }
    // A window the command line opened on the project (-s) and left open,
    // whose "trace.dat" of 27 calls all gave way to newer ones.
    void openCommandLineWindowPastItsTrace(bool keepClientTrace = false)
    {
        ASSERT_NO_FATAL_FAILURE(saveCallsWithoutEarlierFiles(27));
        m_window.reset();
        m_window = makeProjectWindow();
        ProjectInfo info = m_copy.info();
        info.autorun = true;
        info.keepClientTrace = keepClientTrace;
        ASSERT_TRUE(m_window->loadProject(info, true));
        addReadsPastTheTrace();
    }
    // The titles of the messages a responder was shown.
    static QStringList titlesOf(const QStringList& messages)
    {
        QStringList titles;
        for (const QString& message : messages)
            titles << message.section(QLatin1Char('|'), 0, 0);
        return titles;
    }
    // 5,000 Reads: more than the trace's 10,000 rows, so that every call
    // read from the file gives way.
    void addReadsPastTheTrace()
    {
        for (int i = 0; i < 5000; ++i)
            addCompleteRead(*model(), 1000 + i);
        moveNow(*model());
    }

    ProgramDirectory m_program;
    InstalledCopy m_copy{QStringLiteral("ClientProjects")};
    QStringList m_journal;
    std::unique_ptr<QvoMainWindow> m_window;
};
} // namespace

TEST_F(ClientTraceView, PauseAndRecordNeverHoldTogether)
{
    EXPECT_EQ(recordAndPause(), QStringLiteral("R-"));
    m_window->m_pActClientTracePause->trigger();
    EXPECT_EQ(recordAndPause(), QStringLiteral("-P"));
    EXPECT_EQ(m_journal, QStringList{"off"});
    m_window->m_pActClientTraceRecord->trigger();
    EXPECT_EQ(recordAndPause(), QStringLiteral("R-"));
    EXPECT_EQ(m_journal, (QStringList{"off", "on"}));
    m_window->m_pActClientTraceRecord->trigger();
    EXPECT_EQ(recordAndPause(), QStringLiteral("--"));
    EXPECT_EQ(m_journal, (QStringList{"off", "on", "off"}));
    m_window->m_pActClientTracePause->trigger();
    m_window->m_pActClientTracePause->trigger();
    EXPECT_EQ(recordAndPause(), QStringLiteral("--")) << "unchecking Pause does not record again";
    EXPECT_EQ(m_journal.size(), 3);
}

TEST(ClientTraceWithoutProxy, RecordOnlyChangesTheAction)
{
    auto window = makeProjectWindow();
    window->m_pActClientTraceRecord->trigger();
    EXPECT_FALSE(window->m_pActClientTraceRecord->isChecked());
    window->m_pActClientTraceClear->trigger();
    window->m_pActClientTraceSaveAs->trigger();
    EXPECT_EQ(window->clientTraceView()->model(), nullptr);
}

TEST_F(ClientTraceView, SelectingARowHighlightsItsCallAndMovesOn)
{
    addCompleteRead(*model());
    addCompleteRead(*model());
    moveNow(*model());
    ASSERT_EQ(model()->rowCount(), 4);
    select(1);
    EXPECT_TRUE(isHighlighted(0) && isHighlighted(1));
    select(2);
    EXPECT_FALSE(isHighlighted(0) || isHighlighted(1)) << "the previous pair is released";
    EXPECT_TRUE(isHighlighted(2) && isHighlighted(3));
}

TEST_F(ClientTraceView, TheCurrentCallIsShownAsRequestAndResponseInTheDetails)
{
    addCompleteRead(*model());
    moveNow(*model());
    ASSERT_EQ(model()->rowCount(), 2);
    select(1);
    QAbstractItemModel* details = m_window->detailsView()->model();
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->rowCount(), 2);
    EXPECT_EQ(details->index(0, 0).data().toString(), QStringLiteral("Request"));
    EXPECT_EQ(details->index(1, 0).data().toString(), QStringLiteral("Response"));
    EXPECT_GT(details->rowCount(details->index(0, 0)), 0) << "the request's properties";

    m_window->m_pActClientTraceClear->trigger();
    EXPECT_EQ(details->rowCount(), 0);
}

TEST_F(ClientTraceView, TheFilterDialogFiltersTheOpenProjectsTrace)
{
    addCompleteRead(*model());
    QvoServiceData* browse = newBrowseCall();
    model()->addRequest(browse);
    model()->addResponse(browse);
    moveNow(*model());
    m_window->m_pActClientTraceSetFilter->trigger();
    FilterDialog* dialog = m_window->filterDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parent(), m_window.get());
    QTest::mouseClick(dialog->m_pButtonDeselectAll, Qt::LeftButton);
    EXPECT_EQ(model()->rowCount(), 0);
    dialog->findChild<QCheckBox*>(QStringLiteral("m_pCheckBox_Browse"))->click();
    EXPECT_EQ(rowsOf(*model()), QStringLiteral("---> Browse|<--- Browse"));

    // The next project's trace starts with every service and follows the
    // dialog from then on.
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    EXPECT_EQ(model()->filter(), FilterDialog::allServices());
    QTest::mouseClick(dialog->m_pButtonDeselectAll, Qt::LeftButton);
    EXPECT_TRUE(model()->filter().isEmpty());
}

TEST_F(ClientTraceView, ClearEmptiesTheTrace)
{
    addCompleteRead(*model());
    moveNow(*model());
    select(0);
    m_window->m_pActClientTraceClear->trigger();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(model()->isModified());
}

TEST_F(ClientTraceView, DepthCommandsGoThroughTheSpinBox)
{
    QSpinBox* depth = m_window->expandDepthSpinBox();
    m_window->m_pActClientDetailsTraceExpandAll->trigger();
    EXPECT_EQ(depth->value(), -1);
    EXPECT_EQ(depth->text(), QStringLiteral("Expand all"));
    m_window->m_pActClientDetailsTraceCollapseAll->trigger();
    EXPECT_EQ(depth->value(), 0);
    // Choosing a row fills the details pane without upsetting the depth.
    addCompleteRead(*model());
    moveNow(*model());
    select(1);
    EXPECT_EQ(depth->value(), 0);
}

TEST_F(ClientTraceView, AutoScrollFollowsNewRowsWhileSwitchedOn)
{
    m_window->show();
    QTreeView* view = m_window->clientTraceView();
    auto addRows = [&](int calls) {
        for (int i = 0; i < calls; ++i)
            addCompleteRead(*model());
        moveNow(*model());
        QCoreApplication::processEvents();
    };
    addRows(200);
    QScrollBar* bar = view->verticalScrollBar();
    // The view lays the rows out and scrolls in the event loop.
    const auto atTheEnd = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    EXPECT_TRUE(kelvo::waitTurningEvents(atTheEnd));
    ASSERT_GT(bar->maximum(), 0) << "the rows do not fit";
    EXPECT_EQ(bar->value(), bar->maximum());
    m_window->m_pActClientTraceAutoScroll->trigger();
    bar->setValue(0);
    addRows(50);
    EXPECT_EQ(bar->value(), 0);
    m_window->m_pActClientTraceAutoScroll->trigger();
    addRows(50);
    EXPECT_TRUE(kelvo::waitTurningEvents(atTheEnd));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The trace is part of the client project: saved into "trace.dat" with it
// and back when the project is opened again.
TEST_F(ClientTraceView, TheTraceIsSavedAndLoadedWithTheProject)
{
    addCompleteRead(*model(), 42);
    moveNow(*model());
    ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    EXPECT_TRUE(QFile::exists(m_copy.path(QStringLiteral("trace.dat"))));
    EXPECT_FALSE(model()->isModified());

    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    ASSERT_EQ(rowsOf(*model()), QStringLiteral("---> Read|<--- Read"));
    auto* entry = static_cast<QvoIndexData*>(model()->index(0, 0).internalPointer());
    EXPECT_EQ(entry->m_pServiceData->m_pRequest->object()->property("MaxAge").toDouble(), 42.0);
}

// A "trace.dat" that does not read is kept aside, and the warning says why.
TEST_F(ClientTraceView, ADamagedTraceFileIsReportedWithItsReason)
{
    addCompleteRead(*model());
    moveNow(*model());
    ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    const QString path = m_copy.path(QStringLiteral("trace.dat"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray good = saved.readAll();
    saved.close();
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"wrong magic number", QByteArray("KELV") + good.mid(4),
         "it begins with 0x4B454C56, not with the client trace's magic number 0x328D47BC"},
        {"cut header", good.left(10), "it ends inside its 16-byte header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        const QStringList warnings =
            traceMessages(*m_window).filter(QStringLiteral("\"%1\" cannot be read whole").arg(QDir::toNativeSeparators(path)));
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_TRUE(warnings.last().contains(QStringLiteral("(%1)").arg(QLatin1String(c.reason))))
            << warnings.last().toStdString();
        EXPECT_EQ(model()->rowCount(), 0);
        // Saved again in its place, the damaged one kept aside.
        ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    }
}

// A long session saved over an earlier trace: "trace.dat" of 27 calls, then
// 5,000 Reads, more than the trace's 10,000 rows, and Quit > Save. The new
// file holds the newest rows; the earlier one is kept beside it, byte for
// byte, and the warning names it. A save that drops none of the file's
// calls keeps no copy.
TEST_F(ClientTraceView, ASaveThatWouldDropTheFilesCallsKeepsTheEarlierFile)
{
    for (int i = 1; i <= 27; ++i)
        addCompleteRead(*model(), i);
    moveNow(*model());
    ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    const QString path = m_copy.path(QStringLiteral("trace.dat"));
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    ASSERT_EQ(model()->rowCount(), 54);
    const QDir folder(m_copy.path());
    const QStringList keptFiles{QStringLiteral("trace.dat.earlier-*")};

    addCompleteRead(*model(), 100);
    moveNow(*model());
    ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    EXPECT_TRUE(folder.entryList(keptFiles).isEmpty()) << "nothing of the file was dropped";
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    ASSERT_EQ(model()->rowCount(), 56);
    const QByteArray held = readFile(path);

    for (int i = 0; i < 5000; ++i)
        addCompleteRead(*model(), 1000 + i);
    moveNow(*model());
    ASSERT_EQ(model()->rowCount(), 10000);
    ScriptedResponder responder;
    responder.answers = {QMessageBox::Save};
    responder.messageAnswer = QMessageBox::Ok;
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    ASSERT_TRUE(m_window->close());

    const QStringList kept = folder.entryList(keptFiles);
    ASSERT_EQ(kept.size(), 1) << folder.entryList().join(' ').toStdString();
    EXPECT_EQ(readFile(folder.filePath(kept.first())), held);
    ASSERT_EQ(responder.messages.size(), 2) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.at(0).startsWith(QStringLiteral("Project is modified|")));
    EXPECT_EQ(responder.messages.at(1), keptMessage(28, folder.filePath(kept.first())));
    QvoClientTraceModel saved(10000, nullptr);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_4_8);
        ASSERT_TRUE(saved.load(in, 0));
    }
    EXPECT_EQ(saved.rowCount(), 10000);
}

// "Save client trace as..." onto the project's own "trace.dat", by its name,
// through a link to it or through a hard link of it, after the file's calls
// gave way: saved as the project saves it, with the earlier file kept and a
// true Warning, and the file named holds the new trace (a hard link of the
// file replaced would keep the old one); the project's next save finds
// nothing missing and keeps nothing more.
TEST_F(ClientTraceView, SaveAsOntoTheProjectsTraceFileKeepsTheEarlierFileAsTheProjectSaveDoes)
{
    const QString path = m_copy.path(QStringLiteral("trace.dat"));
    const QDir folder(m_copy.path());
    const QStringList keptFiles{QStringLiteral("trace.dat.earlier-*")};
    const struct
    {
        const char* name;
        QString target;
        bool (*make)(const QString& file, const QString& name);
        bool symLink;
    } cases[] = {
        {"trace.dat", path, nullptr, false},
        {"link", m_copy.path(QStringLiteral("link-to-trace.dat")),
         [](const QString& file, const QString& name) { return QFile::link(file, name); }, true},
        {"hard link", m_copy.path(QStringLiteral("records/hard-link-of-trace.dat")),
         [](const QString& file, const QString& name) {
             return QDir().mkpath(QFileInfo(name).absolutePath())
                 && ::link(QFile::encodeName(file).constData(), QFile::encodeName(name).constData()) == 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(saveCallsWithoutEarlierFiles(27));
        if (c.make)
            ASSERT_TRUE(c.make(path, c.target));
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
        const QByteArray held = readFile(path);
        addReadsPastTheTrace();

        ScriptedResponder responder;
        responder.fileAnswer = c.target;
        responder.messageAnswer = QMessageBox::Ok;
        m_window->m_pActClientTraceSaveAs->trigger();
        const QStringList kept = folder.entryList(keptFiles);
        ASSERT_EQ(kept.size(), 1) << folder.entryList().join(' ').toStdString();
        EXPECT_EQ(readFile(folder.filePath(kept.first())), held);
        EXPECT_EQ(responder.messages, QStringList(keptMessage(27, folder.filePath(kept.first()))));
        const QByteArray saved = readFile(path);
        EXPECT_NE(saved, held);
        EXPECT_TRUE(readFile(c.target) == saved) << "the file named holds the new trace";
        EXPECT_EQ(QFileInfo(c.target).isSymLink(), c.symLink) << "a link stays a link to the project's file";
        EXPECT_FALSE(m_window->project()->isModified());

        ASSERT_TRUE(m_window->project()->saveToCurrentDir());
        EXPECT_EQ(folder.entryList(keptFiles), kept);
        EXPECT_EQ(responder.messages.size(), 1) << responder.messages.join('\n').toStdString();
        if (c.make)
            ASSERT_TRUE(QFile::remove(c.target));
    }
}

// A window the command line opened on the project (-s, with or without -k)
// and that stays open: the Warning of the save at Quit, that the earlier
// file was kept, is shown while the window is still there.
TEST_F(ClientTraceView, QuitTellsOfTheEarlierFileKeptBeforeTheWindowGoes)
{
    struct WindowResponder : ScriptedResponder
    {
        QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
        {
            shown << (window && window->isVisible());
            return ScriptedResponder::message(icon, title, text, buttons, defaultButton);
        }
        QvoMainWindow* window = nullptr;
        QList<bool> shown;
    };
    const struct
    {
        bool keepClientTrace;
        QStringList titles;
    } cases[] = {
        {false, {QStringLiteral("Project is modified"), QStringLiteral("Project files")}},
        {true, {QStringLiteral("Project files")}},
    };
    const QDir folder(m_copy.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepClientTrace);
        ASSERT_NO_FATAL_FAILURE(openCommandLineWindowPastItsTrace(c.keepClientTrace));

        WindowResponder responder;
        responder.window = m_window.get();
        responder.answers = {QMessageBox::Save};
        responder.messageAnswer = QMessageBox::Ok;
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_TRUE(m_window->close());
        ASSERT_EQ(folder.entryList({QStringLiteral("trace.dat.earlier-*")}).size(), 1);
        EXPECT_EQ(titlesOf(responder.messages), c.titles) << responder.messages.join('\n').toStdString();
        ASSERT_FALSE(responder.messages.isEmpty());
        EXPECT_TRUE(responder.messages.last().contains(QLatin1String("The earlier file is kept as")));
        EXPECT_FALSE(responder.shown.contains(false)) << "every message comes before the window goes";
        // The next case starts from a window with the project open.
        m_window.reset();
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    }
}

// A window the command line opened on the project (-s) and left to the
// user: every save that keeps the earlier file of "trace.dat" shows its
// Warning, not only the save at Quit. Its Trace row shows only the start
// of it.
TEST_F(ClientTraceView, EverySaveOfAWindowTheCommandLineOpenedShowsTheEarlierFileKept)
{
    const QDir folder(m_copy.path());
    const QString path = m_copy.path(QStringLiteral("trace.dat"));
    const struct
    {
        const char* name;
        std::function<void(QvoMainWindow&)> save;
        QStringList titles;
    } cases[] = {
        {"Save All", [](QvoMainWindow& window) { window.m_pActSaveAll->trigger(); }, {QStringLiteral("Project files")}},
        {"Save client trace as... onto trace.dat",
         [](QvoMainWindow& window) { window.m_pActClientTraceSaveAs->trigger(); },
         {QStringLiteral("Project files")}},
        {"a project of Recent Projects, saving first",
         [](QvoMainWindow& window) { window.recentProjectAction(0)->trigger(); },
         {QStringLiteral("Project is modified"), QStringLiteral("Project files")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openCommandLineWindowPastItsTrace());

        ScriptedResponder responder;
        responder.fileAnswer = path;
        responder.messageAnswer = QMessageBox::Save;
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        c.save(*m_window);
        const QStringList kept = folder.entryList({QStringLiteral("trace.dat.earlier-*")});
        ASSERT_EQ(kept.size(), 1) << folder.entryList().join(' ').toStdString();
        EXPECT_EQ(titlesOf(responder.messages), c.titles) << responder.messages.join('\n').toStdString();
        ASSERT_FALSE(responder.messages.isEmpty());
        EXPECT_EQ(responder.messages.last(), keptMessage(27, folder.filePath(kept.first())));
    }
}

// Clear client trace empties the trace on purpose, yet the calls of
// "trace.dat" were the user's: the next save keeps the earlier file as for
// calls that gave way, says so, and "trace.dat" then holds no call.
TEST_F(ClientTraceView, AfterClearClientTraceASaveKeepsTheEarlierFile)
{
    ASSERT_NO_FATAL_FAILURE(saveCallsWithoutEarlierFiles(27));
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    const QString path = m_copy.path(QStringLiteral("trace.dat"));
    const QByteArray held = readFile(path);
    m_window->m_pActClientTraceClear->trigger();

    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Ok;
    m_window->m_pActSaveAll->trigger();
    const QDir folder(m_copy.path());
    const QStringList kept = folder.entryList({QStringLiteral("trace.dat.earlier-*")});
    ASSERT_EQ(kept.size(), 1) << folder.entryList().join(' ').toStdString();
    EXPECT_EQ(readFile(folder.filePath(kept.first())), held);
    EXPECT_EQ(responder.messages, QStringList(keptMessage(27, folder.filePath(kept.first()))));
    ASSERT_TRUE(m_window->loadProject(m_copy.info(), true));
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_NE(readFile(path), held);
}

// The Trace log tells of the open project's runs: Save trace as... proposes
// its file in the project's folder, not in the program's.
TEST_F(ClientTraceView, SaveTraceAsProposesTheProjectsFolder)
{
    ScriptedResponder responder;
    m_window->m_pActTraceSaveAs->trigger();
    ASSERT_EQ(responder.fileRequests.size(), 1);
    EXPECT_EQ(responder.fileRequests.at(0).value(2),
              QFileInfo(m_copy.info().projectFile).absoluteDir().filePath(QStringLiteral("UaZelTrace.log")));
}

TEST_F(ClientTraceView, SaveAsWritesATraceFileThatLoads)
{
    addCompleteRead(*model());
    moveNow(*model());
    ScriptedResponder responder;
    responder.fileAnswer = m_copy.path(QStringLiteral("copy-of-trace.dat"));
    m_window->m_pActClientTraceSaveAs->trigger();
    ASSERT_EQ(responder.fileRequests.size(), 1);
    QFile file(responder.fileAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_4_8);
    QvoClientTraceModel read(10000, nullptr);
    ASSERT_TRUE(read.load(in, 0));
    EXPECT_EQ(rowsOf(read), QStringLiteral("---> Read|<--- Read"));

    responder.fileAnswer = m_copy.path(QStringLiteral("no-such-folder/trace.dat"));
    m_window->m_pActClientTraceSaveAs->trigger();
    EXPECT_TRUE(traceMessages(*m_window).join('\n').contains(QStringLiteral("Can't save the client trace")));
}

// "Save client trace as..." onto a named pipe no program reads: the window
// does not wait for a reader; the save fails at once and says why. Should
// it wait, a reader comes after the deadline so that the test ends.
TEST_F(ClientTraceView, SaveAsOntoAPipeNobodyReadsFailsAtOnce)
{
    addCompleteRead(*model());
    moveNow(*model());
    const QString pipe = m_copy.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);

    std::mutex mutex;
    std::condition_variable returned;
    bool saveReturned = false;
    bool readerCame = false;
    std::thread reader([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, kelvo::kWaitDeadline, [&] { return saveReturned; }))
            return;
        readerCame = true;
        const int end = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        while (end >= 0 && ::read(end, buffer, sizeof buffer) > 0) {
        }
        if (end >= 0)
            ::close(end);
    });
    ScriptedResponder responder;
    responder.fileAnswer = pipe;
    m_window->m_pActClientTraceSaveAs->trigger();
    {
        std::lock_guard<std::mutex> lock(mutex);
        saveReturned = true;
    }
    returned.notify_all();
    reader.join();

    EXPECT_FALSE(readerCame) << "the save waited for a reader";
    EXPECT_TRUE(traceMessages(*m_window)
                    .join('\n')
                    .contains(QStringLiteral("Can't save the client trace to \"%1\": no program reads from the named pipe")
                                  .arg(pipe)))
        << traceMessages(*m_window).join('\n').toStdString();
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Save client trace as... and the Trace log's Save trace as... onto a file
// of the project's own (its settings, catalogue, a library script, an
// earlier file of its trace, one not there yet too, and for the Trace log
// "trace.dat" itself): refused in the "Save failed" message, which names
// what the file is to the project, and every file of the project stays as
// it was.
TEST_F(ClientTraceView, SavesAsRefuseTheProjectsOwnFiles)
{
    addCompleteRead(*model());
    moveNow(*model());
    ASSERT_TRUE(m_window->project()->saveToCurrentDir());
    const QString earlier = m_copy.path(QStringLiteral("trace.dat.earlier-000001-20261201T080000Z"));
    writeFile(earlier, "calls only the earlier file holds");
    const QString earlierRole = QStringLiteral("an earlier file of its client trace");
    const struct
    {
        const char* name;
        QString file;
        QString role;
        bool clientTrace;
    } cases[] = {
        {"settings", m_copy.path(QStringLiteral("copy.zel.xml")), QStringLiteral("its settings file"), true},
        {"catalogue", m_copy.path(QStringLiteral("uaprofiles.xml")), QStringLiteral("its catalogue"), true},
        {"library script", m_copy.path(QStringLiteral("library/Base/clientSettings.js")),
         QStringLiteral("a file of its library folder"), true},
        {"earlier trace file", earlier, earlierRole, true},
        {"earlier trace file not there yet", m_copy.path(QStringLiteral("trace.dat.earlier-000002-20261201T090000Z")),
         earlierRole, true},
        {"the client trace", m_copy.path(QStringLiteral("trace.dat")), QStringLiteral("its client trace"), false},
    };
    for (QAction* action : {m_window->m_pActClientTraceSaveAs, m_window->m_pActTraceSaveAs}) {
        for (const auto& c : cases) {
            if (action == m_window->m_pActClientTraceSaveAs && !c.clientTrace)
                continue;
            SCOPED_TRACE(action->objectName().toStdString() + ": " + c.name);
            const QMap<QString, QByteArray> before = kelvo::folderFiles(m_copy.path());
            ScriptedResponder responder;
            responder.fileAnswer = c.file;
            responder.messageAnswer = QMessageBox::Ok;
            action->trigger();
            const QString told = QStringLiteral("Save failed|These files could not be written:\n\"%1\": it belongs to the "
                                                "project \"%2\": it is %3. Nothing was written; choose a file of its own.")
                                     .arg(c.file, m_copy.info().projectFile, c.role);
            EXPECT_EQ(responder.messages, QStringList(told));
            EXPECT_EQ(kelvo::changedFiles(before, kelvo::folderFiles(m_copy.path())), QStringList());
        }
    }
    EXPECT_EQ(readFile(earlier), QByteArray("calls only the earlier file holds"));
}

// A Save client trace as... or Save trace as... that fails shows the
// "Save failed" message of the project's saves, naming the file and why:
// a missing folder, and a new file in a folder that takes none (/proc takes
// none from anyone, root included), of which no "old one" is told.
TEST_F(ClientTraceView, AFailedSaveAsShowsSaveFailed)
{
    addCompleteRead(*model());
    moveNow(*model());
    const QString missing = m_copy.path(QStringLiteral("no-such-folder/saved"));
    const QString refused = QStringLiteral("/proc/kelvo-saved");
    for (QAction* action : {m_window->m_pActClientTraceSaveAs, m_window->m_pActTraceSaveAs}) {
        for (const QString& file : {missing, refused}) {
            SCOPED_TRACE(action->objectName().toStdString() + ": " + file.toStdString());
            ScriptedResponder responder;
            responder.fileAnswer = file;
            responder.messageAnswer = QMessageBox::Ok;
            action->trigger();
            ASSERT_EQ(responder.messages.size(), 1);
            const QString start = QStringLiteral("Save failed|These files could not be written:\n\"%1\": ").arg(file);
            const QString message = responder.messages.first();
            EXPECT_TRUE(message.startsWith(start)) << message.toStdString();
            EXPECT_GT(message.size(), start.size()) << "no reason given";
            EXPECT_FALSE(message.contains(QStringLiteral("old one"))) << message.toStdString();
            if (file == refused)
                EXPECT_TRUE(message.contains(QStringLiteral("in the folder \"/proc\""))) << message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
}

// "Save client trace as..." onto a named pipe whose reader never reads: the
// window's events go on while the save waits (the timer below turns at
// least once a second), and the save fails once the reader took nothing for
// the time the window's settings give it, saying why. The pipe holds one
// page, less than the trace. Should the save wait in the write, the reader
// goes after the deadline so that the test ends.
TEST_F(ClientTraceView, SaveAsOntoAPipeWhoseReaderTakesNothingKeepsTheWindowGoingAndFails)
{
    const QString pipe = m_copy.path(QStringLiteral("pipe"));
    int readEnd = -1;
    ASSERT_NO_FATAL_FAILURE(openStalledPipeWithCalls(pipe, &readEnd));

    std::mutex mutex;
    std::condition_variable returned;
    bool saveReturned = false;
    bool readerWent = false;
    std::thread reader([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (returned.wait_for(lock, kelvo::kWaitDeadline, [&] { return saveReturned; }))
            return;
        readerWent = true;
        ::close(readEnd);
        readEnd = -1;
    });
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = 0;
    qint64 longestPause = 0;
    int turns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestPause = qMax(longestPause, clock.elapsed() - lastTurn);
        lastTurn = clock.elapsed();
        ++turns;
    });
    timer.start(100);
    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Ok;
    responder.fileAnswer = pipe;
    m_window->m_pActClientTraceSaveAs->trigger();
    timer.stop();
    longestPause = qMax(longestPause, clock.elapsed() - lastTurn);
    {
        std::lock_guard<std::mutex> lock(mutex);
        saveReturned = true;
    }
    returned.notify_all();
    reader.join();
    if (readEnd >= 0)
        ::close(readEnd);

    EXPECT_FALSE(readerWent) << "the save waited in the write";
    EXPECT_GE(turns, 5);
    EXPECT_LT(longestPause, 1000);
    EXPECT_TRUE(traceMessages(*m_window)
                    .join('\n')
                    .contains(QStringLiteral("Can't save the client trace to \"%1\": the program reading it took "
                                             "nothing for 2 s")
                                  .arg(pipe)))
        << traceMessages(*m_window).join('\n').toStdString();
    // Told in the "Save failed" message as every failed save is.
    ASSERT_EQ(responder.messages.size(), 1);
    EXPECT_TRUE(responder.messages.first().startsWith(QStringLiteral("Save failed|")))
        << responder.messages.first().toStdString();
    EXPECT_TRUE(responder.messages.first().contains(QStringLiteral("took nothing for 2 s")))
        << responder.messages.first().toStdString();
}

// File > Open, a recent project or File > New while "Save client trace
// as..." waits for the reader of a named pipe that takes nothing: the
// project the save writes from stays open while a box names the file and
// what is left; giving up fails the save, saying what it was given up for
// (the window stays), and then the command goes on.
TEST_F(ClientTraceView, ProjectCommandsWaitForASaveAsThatWaitsForItsReader)
{
    const struct
    {
        const char* name;
        std::function<void(QvoMainWindow&)> give;
        const char* givenUp;
    } commands[] = {
        {"File > Open", [](QvoMainWindow& window) { window.m_pActOpen->trigger(); },
         "given up to open another project"},
        {"a recent project", [](QvoMainWindow& window) { window.m_pMenuRecentProjects->actions().first()->trigger(); },
         "given up to open another project"},
        {"File > New", [](QvoMainWindow& window) { window.m_pActNew->trigger(); }, "given up to make a new project"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const QString pipe = m_copy.path(QStringLiteral("pipe"));
        QFile::remove(pipe);
        int readEnd = -1;
        ASSERT_NO_FATAL_FAILURE(openStalledPipeWithCalls(pipe, &readEnd));
        m_window->show();

        ScriptedResponder responder;
        responder.fileAnswer = pipe;
        // "Save failed" is acknowledged, the modified project discarded.
        responder.messageAnswer = QMessageBox::Discard;
        const QvoWexProject* saving = m_window->project();
        QTimer::singleShot(200, m_window.get(), [&] {
            responder.fileAnswer = m_copy.info().projectFile;
            c.give(*m_window);
        });
        QString text;
        bool sameProjectWithBox = false;
        int rowsWithBox = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QvoReaderWaitDialog*>(widget);
                if (!box || !box->isVisible() || !text.isEmpty())
                    continue;
                text = box->text();
                sameProjectWithBox = m_window->project() == saving;
                rowsWithBox = model() ? model()->rowCount() : -1;
                box->giveUpButton()->click();
            }
        });
        look.start(50);
        m_window->m_pActClientTraceSaveAs->trigger();
        // The command went on: the project it closed is gone.
        EXPECT_TRUE(kelvo::waitTurningEvents([&] { return !model() || model()->rowCount() < 400; }));
        look.stop();
        ::close(readEnd);

        EXPECT_TRUE(text.contains(QStringLiteral("Waiting for the program reading \"%1\" (").arg(pipe)))
            << text.toStdString();
        EXPECT_TRUE(sameProjectWithBox);
        EXPECT_EQ(rowsWithBox, 400);
        ASSERT_FALSE(responder.messages.isEmpty());
        const QString message = responder.messages.first();
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Save failed|These files could not be written:\n\"%1\": %2: ").arg(pipe, c.givenUp)))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral(" KB not written"))) << message.toStdString();
        EXPECT_TRUE(m_window->isVisible());
    }
}

// Expand All on a recorded Read of 5,000 nodes (45,000 rows) returns, with
// every row open; the time it takes is the benchmark's (app_details_bench).
TEST_F(ClientTraceView, ExpandAllOpensEveryRowOfALargeRead)
{
    const int nodes = 5000;
    QvoServiceData* call = new QvoServiceData(ReadRequestId);
    UaReadValueIdsClass ids;
    // An array grows by at most a thousand elements a step.
    for (int size = 0; size < nodes;)
        ASSERT_TRUE(ids.resize(size = qMin(nodes, size + 500)));
    UaReadRequestClass read;
    read.setNodesToRead(&ids);
    ASSERT_TRUE(call->m_pRequest->setObject(&read));
    model()->addRequest(call);
    setReadResponse(call);
    model()->addResponse(call);
    moveNow(*model());
    m_window->show();
    select(0);

    m_window->m_pActClientDetailsTraceExpandAll->trigger();
    QCoreApplication::processEvents();
    QTreeView* details = m_window->detailsView();
    const QModelIndex request = details->model()->index(0, 0);
    QModelIndex nodesToRead;
    for (int row = 0; row < details->model()->rowCount(request); ++row) {
        if (details->model()->index(row, 0, request).data().toString() == "NodesToRead")
            nodesToRead = details->model()->index(row, 0, request);
    }
    ASSERT_TRUE(nodesToRead.isValid());
    ASSERT_EQ(details->model()->rowCount(nodesToRead), nodes);
    const QModelIndex last = details->model()->index(nodes - 1, 0, nodesToRead);
    EXPECT_TRUE(details->isExpanded(nodesToRead));
    EXPECT_TRUE(details->isExpanded(last));
    EXPECT_EQ(last.data().toString(), QStringLiteral("[4999]"));
    // The columns were fitted to what is shown.
    EXPECT_GE(details->columnWidth(0), static_cast<QAbstractItemView*>(details)->sizeHintForColumn(0));

    m_window->m_pActClientDetailsTraceCollapseAll->trigger();
    EXPECT_FALSE(details->isExpanded(nodesToRead));
}
