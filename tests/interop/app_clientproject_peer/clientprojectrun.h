// The installed client project as a user runs it: a copy whose endpoint is
// a free port and whose underlying server is the peer, and the kelvo
// program running it unattended with one script. The tests of this folder
// share it.
#ifndef CLIENTPROJECTRUN_H
#define CLIENTPROJECTRUN_H

#include "freeport.h"
#include "kelvopeer.h"
#include "ownserver.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace clientproject
{
inline const QString s_installedProject = QStringLiteral(KELVO_BIN_DIR "/ClientProjects/default");
// The installed project's two URLs, replaced in the copy.
inline const QByteArray s_installedEndpointUrl = "opc.tcp://127.0.0.1:4841";
inline const QByteArray s_installedUnderlyingUrl = "opc.tcp://127.0.0.1:4840";

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "app_clientproject_peer_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// A copy of the installed client project whose endpoint is a free port and
// whose underlying server is the peer (or the one at the URL given), and the
// program running it unattended with one script.
class ClientProjectRun
{
public:
    explicit ClientProjectRun(const std::string& underlyingUrl = kelvo::peerEndpointUrl())
    {
        QDirIterator it(s_installedProject, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = m_dir.filePath(QDir(s_installedProject).relativeFilePath(file));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QFile::copy(file, copy);
        }
        m_port = kelvo::freeListenPort();
        m_endpointUrl = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_port);
        QFile settings(projectFile());
        EXPECT_TRUE(settings.open(QIODevice::ReadOnly));
        QByteArray text = settings.readAll();
        settings.close();
        EXPECT_TRUE(text.contains(s_installedEndpointUrl) && text.contains(s_installedUnderlyingUrl));
        text.replace(s_installedEndpointUrl, m_endpointUrl.toUtf8());
        text.replace(s_installedUnderlyingUrl, QByteArray::fromStdString(underlyingUrl));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(text);
    }
    ~ClientProjectRun()
    {
        if (m_kelvo.state() != QProcess::NotRunning) {
            m_kelvo.terminate();
            if (!m_kelvo.waitForFinished(20000)) {
                m_kelvo.kill();
                m_kelvo.waitForFinished();
            }
        }
    }

    QString projectFile() const { return m_dir.filePath(QStringLiteral("default.zel.xml")); }

    // Sets the copy's "/Client Test/Network Timeout" (ms), the value that
    // follows its name in the project file.
    bool setNetworkTimeout(int msecTimeout)
    {
        QFile settings(projectFile());
        if (!settings.open(QIODevice::ReadOnly))
            return false;
        QByteArray text = settings.readAll();
        settings.close();
        const QByteArray value = "<Value type=\"2\" data=\"";
        const int name = text.indexOf("data=\"Network Timeout\"");
        const int at = name < 0 ? -1 : text.indexOf(value, name);
        const int end = at < 0 ? -1 : text.indexOf('"', at + value.size());
        if (end < 0)
            return false;
        text.replace(at + value.size(), end - at - value.size(), QByteArray::number(msecTimeout));
        return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) && settings.write(text) == text.size();
    }
    QString endpointUrl() const { return m_endpointUrl; }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // A selection file naming the test cases of the unit "Client Discovery
    // Get Endpoints", for -l; its path.
    QString selectGetEndpoints(const QStringList& testCases) const
    {
        QByteArray names;
        for (const QString& testCase : testCases)
            names += "<TestCase name=\"" + testCase.toUtf8() + "\"/>";
        QFile chosen(path(QStringLiteral("chosen.selection.xml")));
        EXPECT_TRUE(chosen.open(QIODevice::WriteOnly));
        chosen.write("<UaTestCaseSelection><ConformanceGroups><ConformanceGroup name=\"Discovery Services\">"
                     "<ConformanceUnit name=\"Client Discovery Get Endpoints\"><TestCases>"
                     + names + "</TestCases></ConformanceUnit></ConformanceGroup></ConformanceGroups>"
                     "</UaTestCaseSelection>\n");
        return chosen.fileName();
    }
    // The test case 001.js of that unit, which a test may replace.
    QString getEndpointsTestCase() const
    {
        return path(QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js"));
    }

    // Starts the program with the script and waits until its endpoint
    // takes connections and the script has printed its line.
    bool start(const QString& script, const QString& printed)
    {
        if (!launch({QStringLiteral("-h")}, script))
            return false;
        return kelvo::waitUntil([&] { return m_kelvo.state() == QProcess::NotRunning || output().contains(printed); },
                                std::chrono::seconds(60))
            && waitForEndpoint();
    }
    // Starts the program with a script that only waits for clients, so
    // that its endpoint serves them as the proxy alone.
    bool startWaiting()
    {
        return start(QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js"),
                     QStringLiteral("Waiting for the client's GetEndpoints calls"));
    }
    QString outputFile() const
    {
        return m_strOutputFile.isEmpty() ? m_dir.filePath(QStringLiteral("out.txt")) : m_strOutputFile;
    }
    // The -o file of the next runs, such as a named pipe, in place of out.txt.
    void setOutputFile(const QString& path) { m_strOutputFile = path; }
    // Where the next runs write their standard error, in place of the test's own.
    void setErrorFile(const QString& path) { m_strErrorFile = path; }
    QString output() const
    {
        QFile file(outputFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    qint64 pid() const { return m_kelvo.processId(); }

    // Runs the program with the options and the script to its end; its exit
    // code, or -2 when it did not end by itself.
    int runToEnd(const QStringList& options, const QString& script)
    {
        return launch(options, script) ? waitForEnd() : -2;
    }
    // The program's exit code once it has ended by itself, or -2.
    int waitForEnd()
    {
        if (!m_kelvo.waitForFinished(120000)) {
            m_kelvo.kill();
            m_kelvo.waitForFinished();
            return -2;
        }
        return m_kelvo.exitStatus() == QProcess::NormalExit ? qint8(m_kelvo.exitCode()) : -2;
    }
    // True once the program's endpoint takes connections, false when the
    // program ended first or a minute passed.
    bool waitForEndpoint()
    {
        return kelvo::waitUntil(
            [&] {
                if (m_kelvo.state() == QProcess::NotRunning)
                    return false;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                return probe.waitForConnected(1000);
            },
            std::chrono::seconds(60));
    }

    // A variable of the environment the next runs get, such as TZ.
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
    // The soft and hard limit of descriptors the next runs start with, as
    // "ulimit -n" in the shell that starts them sets it (0: the test's own).
    void setDescriptorLimit(int limit) { m_iDescriptorLimit = limit; }

    // Starts the program with the options and the script (none: the
    // project's selection runs).
    bool launch(const QStringList& options, const QString& script)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
            environment.insert(it.key(), it.value());
        m_kelvo.setProcessEnvironment(environment);
        // A forwarded channel is never redirected.
        m_kelvo.setProcessChannelMode(m_strErrorFile.isEmpty() ? QProcess::ForwardedChannels
                                                               : QProcess::ForwardedOutputChannel);
        if (!m_strErrorFile.isEmpty())
            m_kelvo.setStandardErrorFile(m_strErrorFile);
        const QStringList run = script.isEmpty() ? QStringList() : QStringList{QStringLiteral("-f"), script};
        const QStringList arguments = options + QStringList{QStringLiteral("-s"), projectFile()} + run
            + QStringList{QStringLiteral("-o"), outputFile()};
        // The shell becomes the program: its process id is the program's.
        if (m_iDescriptorLimit > 0)
            m_kelvo.start(QStringLiteral("/bin/sh"),
                          QStringList{QStringLiteral("-c"),
                                      QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(m_iDescriptorLimit),
                                      QStringLiteral(KELVO_BIN_DIR "/kelvo")}
                              + arguments);
        else
            m_kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
        return m_kelvo.waitForStarted(30000);
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_endpointUrl;
    QMap<QString, QString> m_environment;
    QString m_strOutputFile;
    QString m_strErrorFile;
    int m_iDescriptorLimit = 0;
    QProcess m_kelvo;
};

// Starts a node script of tests/peer with the arguments.
inline void startNode(QProcess& client, const QStringList& arguments)
{
    client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                 QStringList{QStringLiteral("--security-revert=CVE-2023-46809")} + arguments);
}

// Waits for a node script started with the arguments to finish; its output
// lines by step. A script that does not finish, or prints an "error" step,
// fails the test.
inline QMap<QString, QJsonObject> finishNode(QProcess& client, const QStringList& arguments)
{
    if (!client.waitForFinished(120000)) {
        client.kill();
        client.waitForFinished();
        ADD_FAILURE() << "the client did not finish: " << arguments.join(' ').toStdString();
    }
    QMap<QString, QJsonObject> steps;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            steps.insert(object.value("step").toString(), object);
    }
    if (steps.contains("error"))
        ADD_FAILURE() << arguments.join(' ').toStdString() << ": "
                      << steps.value("error").value("message").toString().toStdString() << " "
                      << client.readAllStandardError().toStdString();
    return steps;
}

// The last line of the step of that name in what a node script of
// tests/peer printed; empty when none.
inline QJsonObject lastStep(const QByteArray& output, const char* name)
{
    QJsonObject found;
    for (const QByteArray& line : output.split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.value("step").toString() == QLatin1String(name))
            found = step;
    }
    return found;
}

// Runs a node script of tests/peer with the arguments, as finishNode.
inline QMap<QString, QJsonObject> runNode(const QStringList& arguments)
{
    QProcess client;
    startNode(client, arguments);
    return finishNode(client, arguments);
}

} // namespace clientproject

#endif // CLIENTPROJECTRUN_H
