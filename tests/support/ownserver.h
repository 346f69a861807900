// A node-opcua server of tests/peer (server.js) of the test's own, for what
// the shared peer must not be started with. The test target defines
// KELVO_NODE_EXECUTABLE and KELVO_PEER_SCRIPTS.
#ifndef OWNSERVER_H
#define OWNSERVER_H

#include "freeport.h"
#include "waituntil.h"

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

namespace kelvo {

// Started with the options on a free port; stopped when it goes.
class OwnServer
{
public:
    explicit OwnServer(const QStringList& options)
    {
        const quint16 port = freeListenPort();
        m_url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port);
        m_process.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                        QStringList{QStringLiteral("--security-revert=CVE-2023-46809"),
                                    QStringLiteral(KELVO_PEER_SCRIPTS "/server.js"), QString::number(port),
                                    QStringLiteral("--state"), m_state.path()} +
                            options);
        // Its start-up may take long on a loaded machine; it says when it listens.
        waitUntil([&] { return ready() || m_process.state() == QProcess::NotRunning; }, std::chrono::minutes(2), [&] {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardOutput();
        });
    }
    ~OwnServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool ready() const { return m_output.contains("kelvo-peer ready"); }
    QString url() const { return m_url; }
    QByteArray output() const { return m_output; }

private:
    QTemporaryDir m_state;
    QProcess m_process;
    QByteArray m_output;
    QString m_url;
};

} // namespace kelvo

#endif // OWNSERVER_H
