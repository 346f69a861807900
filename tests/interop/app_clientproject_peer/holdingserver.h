// The real server behind kelvo's proxy that tests/peer/holding_server.js
// is, shared by the tests of this folder.
#ifndef HOLDINGSERVER_H
#define HOLDINGSERVER_H

#include "clientprojectrun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <csignal>

namespace clientproject
{

// tests/peer/holding_server.js on a free port: it holds every request, or
// refuses every connection as the options say ("--refuse", "hello:error:60000").
class HoldingServer
{
public:
    explicit HoldingServer(const QStringList& options = QStringList())
        : m_port(kelvo::freeListenPort())
    {
        clientproject::startNode(m_process, QStringList{QStringLiteral(KELVO_PEER_SCRIPTS "/holding_server.js"),
                                                        QString::number(m_port)}
                                                + options);
        m_ready = waitForLine("\"ready\"");
    }
    ~HoldingServer() { kill(); }

    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_port); }
    // Until it holds that many requests.
    bool waitForHeld(int count) { return waitForLine(QStringLiteral("{\"step\":\"held\",\"count\":%1}").arg(count)); }
    // Until that many connections ended, after all that came on them.
    bool waitForClosed(int count)
    {
        return waitForLine(QStringLiteral("{\"step\":\"closed\",\"count\":%1}").arg(count));
    }
    // The most requests it held at once so far.
    int held() const
    {
        int most = 0;
        for (const QString& line : m_output.split(QLatin1Char('\n'))) {
            const QJsonObject step = QJsonDocument::fromJson(line.toUtf8()).object();
            if (step.value("step").toString() == QLatin1String("held"))
                most = std::max(most, step.value("count").toInt());
        }
        return most;
    }
    // Gone at once, as a crashed server goes: its connections close.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }

private:
    bool waitForLine(const QString& line)
    {
        return kelvo::waitUntil(
            [&] {
                m_process.waitForReadyRead(50);
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.contains(line);
            },
            std::chrono::seconds(60));
    }

    quint16 m_port;
    QProcess m_process;
    QString m_output;
    bool m_ready = false;
};

} // namespace clientproject

#endif // HOLDINGSERVER_H
