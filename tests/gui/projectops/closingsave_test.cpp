// A close whose save waits for the program reading the results: the wait
// shows in its box, and the window goes only once the wait has ended.
#include "projectopswindow.h"
#include "waitbox.h"

#include "qvoreaderwait.h"
#include "qvoreaderwaitdialog.h"
#include "qvoresultnode.h"
#include "qvowexproject.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// File > Quit, Save, with the results going (-r) to a named pipe whose
// reader takes nothing: while the save waits, a close of the window system
// (the window's x) keeps the window, which shows the wait in its box; giving
// up there fails the save, which says so, and the window stays with the
// project whose results were not written.
TEST(ClosingSave, ASecondCloseWhileTheSaveWaitsKeepsTheWindowAndItsBox)
{
    std::signal(SIGPIPE, SIG_IGN);
    InstalledCopy project;
    ProgramDirectory programDirectory;
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("results.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0) << std::strerror(errno);
    ::fcntl(readEnd, F_SETPIPE_SZ, 4096);
    // Only the user's word ends the wait: the reader's time is long.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 60000);
    auto window = makeProjectWindow();
    ProjectInfo info = project.info();
    info.resultFile = pipe;
    ASSERT_TRUE(window->loadProject(info, true));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // More results than the pipe holds.
    QvoResultNode* run = window->project()->startScriptRun(false);
    for (int i = 0; i < 100; ++i)
        run->addError(QStringLiteral("finding %1 %2").arg(i).arg(QString(100, QLatin1Char('x'))), nullptr,
                      QvoResultNode::NoStatusCode, false);

    ScriptedResponder responder;
    responder.answers = {QMessageBox::Save};
    responder.messageAnswer = QMessageBox::Ok;
    bool secondClose = false;
    bool shownWithBox = false;
    QString text;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!secondClose && !qvoReaderWaits().isEmpty()) {
            secondClose = true;
            window->windowHandle()->close();
            return;
        }
        QvoReaderWaitDialog* box = secondClose && text.isEmpty() ? kelvo::shownWaitBox() : nullptr;
        if (!box)
            return;
        shownWithBox = window->isVisible();
        text = box->text();
        box->giveUpButton()->click();
    });
    look.start(50);
    const bool closed = window->close();
    look.stop();
    ::close(readEnd);

    EXPECT_TRUE(secondClose);
    EXPECT_TRUE(shownWithBox);
    EXPECT_TRUE(text.contains(QStringLiteral("Waiting for the program reading \"%1\" (").arg(pipe)))
        << text.toStdString();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->project(), nullptr);
    EXPECT_TRUE(window->project()->isModified());
    ASSERT_EQ(responder.messages.size(), 2) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.at(0).startsWith(QStringLiteral("Project is modified|")));
    EXPECT_TRUE(responder.messages.at(1).startsWith(
        QStringLiteral("Save failed|These files could not be written:\n\"%1\": given up while the window closed: ")
            .arg(pipe)))
        << responder.messages.at(1).toStdString();
}
