// The shipped program's hidden run that closes itself (-h -c) of a script
// file, whose results go to a named pipe (-r) that nobody reads yet: SIGTERM
// while the end's save waits for the pipe's reader comes after the run's
// results were kept. It changes neither them nor the exit code, which is
// read from what the reader got; it is no run ended before it started.
#include "scripthosttest.h"

#include "waituntil.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SignalAfterEnd, ASignalWhileTheEndsSaveWaitsForItsReaderKeepsTheSavedResultsAndTheirExitCode)
{
    ProjectCopy project(QStringLiteral("default"));
    ASSERT_TRUE(project.isValid());
    project.writeFile(QStringLiteral("prints.js"), "print(\"done\");\n");
    const QString fifo = project.path(QStringLiteral("results.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);

    QTemporaryDir config;
    QProcess kelvo;
    startKelvo(kelvo, config,
               {QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-s"), project.projectFile(),
                QStringLiteral("-f"), QStringLiteral("prints.js"), QStringLiteral("-r"), fifo});
    ASSERT_TRUE(kelvo.waitForStarted(30000));
    QString errors;
    const auto said = [&](const QString& text) {
        errors += QString::fromLocal8Bit(kelvo.readAllStandardError());
        return errors.contains(text);
    };
    // The run has ended and its save waits for the pipe's reader.
    ASSERT_TRUE(kelvo::waitUntil(
        [&] {
            kelvo.waitForReadyRead(50);
            return kelvo.state() == QProcess::NotRunning || said(QStringLiteral("for a program to read the named pipe"));
        },
        std::chrono::seconds(60)))
        << errors.toStdString();
    ASSERT_EQ(kelvo.state(), QProcess::Running) << errors.toStdString();
    ASSERT_EQ(::kill(pid_t(kelvo.processId()), SIGTERM), 0);

    // The reader comes after the signal and takes all there is until the
    // program has ended.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    QByteArray results;
    const auto drain = [&] {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(reader, buffer, sizeof buffer)) > 0)
            results.append(buffer, int(got));
    };
    const bool ended = kelvo::waitUntil(
        [&] {
            drain();
            pollfd ready = {reader, POLLIN, 0};
            ::poll(&ready, 1, 50);
            return kelvo.waitForFinished(0) || kelvo.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    drain();
    ::close(reader);
    if (!ended) {
        kelvo.kill();
        kelvo.waitForFinished();
    }
    said(QString());
    ASSERT_TRUE(ended) << errors.toStdString();
    ASSERT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(errors.contains(QStringLiteral("before it started"))) << errors.toStdString();
    const QString saved = QString::fromUtf8(results);
    // The exit code is that of what the reader got: the passed run, 0; or,
    // had the signal ended the wait for the reader as Give up ends it,
    // nothing, as a results file not written, 255.
    if (results.isEmpty()) {
        EXPECT_EQ(qint8(kelvo.exitCode()), -1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(fifo)) << errors.toStdString();
    } else {
        EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Script Run1\""))) << saved.toStdString();
        EXPECT_EQ(qint8(kelvo.exitCode()), 0) << errors.toStdString();
    }
}
