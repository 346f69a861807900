/*
 * Prepares what a browser test needs: a project directory with its own key pair and server URL, a
 * connection attempt that is waited for, a scripted answer to the trust prompt, and a peer server
 * run as a child process. The peer's output gathers in one buffer, which both the wait for its
 * start and later searches for printed text rely on.
 */
#include "browsertest.h"

#include "eventwait.h"
#include "freeport.h"
#include "kelvopeer.h"
#include "qvoaddressspacemodel.h"
#include "waituntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>

#include <gtest/gtest.h>

BrowserProject::BrowserProject()
{
    QDir(path()).mkpath(QStringLiteral("PKI/CA/certs"));
    QDir(path()).mkpath(QStringLiteral("PKI/CA/crl"));
    QDir(path()).mkpath(QStringLiteral("PKI/own/certs"));
    QDir(path()).mkpath(QStringLiteral("PKI/own/private"));
    QProcess openssl;
    // Self-signed, with the key unencrypted in PEM and the certificate in DER.
    openssl.start(QStringLiteral(KELVO_OPENSSL_EXECUTABLE),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-sha256",
                   "-subj", "/CN=kelvo browser/O=kelvo", "-addext", "subjectAltName=URI:urn:kelvo:browser,DNS:localhost",
                   "-addext", "basicConstraints=critical,CA:FALSE",
                   "-addext", "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment",
                   "-addext", "extendedKeyUsage=serverAuth,clientAuth",
                   "-keyout", path("PKI/own/private/kelvo.pem"), "-outform", "DER", "-out", path("PKI/own/certs/kelvo.der")});
    openssl.waitForFinished(120000);
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    set(QStringLiteral("/Server Test/Server URL"), QString::fromStdString(kelvo::peerEndpointUrl()));
}

bool connectBrowser(QvoAddressSpaceModel& model)
{
    bool finished = false;
    bool connected = false;
    // Connected before beginConnect(), so that an outcome signalled during that call is not
    // missed.
    const QMetaObject::Connection heard =
        QObject::connect(&model, &QvoAddressSpaceModel::sigConnectFinished, [&](bool outcome) {
            finished = true;
            connected = outcome;
        });
    model.beginConnect();
    const bool ended = kelvo::waitTurningEvents([&finished] { return finished; }, std::chrono::minutes(2));
    // The lambda holds references to this function's locals; after a timeout a late signal would
    // otherwise write to them once they are gone.
    QObject::disconnect(heard);
    EXPECT_TRUE(ended) << "the connection attempt never ended";
    return connected;
}

// Converts the peer's PEM certificate to DER; empty when the file cannot be opened.
QByteArray peerCertificateDer()
{
    QFile file(QString::fromStdString(kelvo::peerServerCertificatePath()));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QSslCertificate(file.readAll(), QSsl::Pem).toDer();
}

void answerTrustPrompt(ScriptedResponder& responder, const char* button)
{
    const QString name = QLatin1String(button);
    // The name is captured by value because the responder keeps this function after the call has
    // returned. Without a button of that name nothing is clicked and the dialog's current result
    // is returned.
    responder.dialogAnswer = [name](QDialog* dialog) {
        if (QPushButton* pressed = dialog->findChild<QPushButton*>(name))
            pressed->click();
        return dialog->result();
    };
}

OwnPeer::OwnPeer(const QStringList& options)
{
    m_iPort = kelvo::freeListenPort();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                    QStringList{"--security-revert=CVE-2023-46809", KELVO_PEER_SERVER, QString::number(m_iPort),
                                "--state", m_state.path()} +
                        options);
    // An early exit of the process ends the wait too, so construction can finish without a running
    // peer.
    kelvo::waitUntil([this] { return ready() || m_process.state() == QProcess::NotRunning; },
                     std::chrono::milliseconds(120000), [this] { output(); });
}

// Waits up to 100 ms for new output, then returns everything read since the start, not just the
// new part.
QByteArray OwnPeer::output()
{
    m_process.waitForReadyRead(100);
    m_output += m_process.readAll();
    return m_output;
}

// The count covers the whole run: to see a text again that was already printed once, pass 2.
bool OwnPeer::printed(const QByteArray& text, int times)
{
    return kelvo::waitUntil([this, &text, times] { return m_output.count(text) >= times; }, kelvo::kWaitDeadline,
                            [this] { output(); });
}

void OwnPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Asks first and kills after 30 seconds; the last wait lets the killed process be reaped.
    if (!m_process.waitForFinished(30000))
        m_process.kill();
    m_process.waitForFinished(30000);
}
