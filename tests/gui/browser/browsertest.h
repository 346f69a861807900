// Shared by the browser tests: a server project whose settings point at the
// running peer, with a client certificate and key made by the openssl
// command, and answers to the trust prompt.
#ifndef BROWSERTEST_H
#define BROWSERTEST_H

#include "settingsdialogtest.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The project's settings for the peer: anonymous over None, trust list and
// revocation list folders that exist and are empty.
class BrowserProject
{
public:
    BrowserProject();

    QvoWexProject& project() { return m_copy.project(); }
    QvoSettingsModel& settings() { return m_copy.settings(); }
    QString path(const QString& relative = QString()) const { return m_copy.path(relative); }
    // A saved setting, as the browser reads them.
    void set(const QString& key, const QVariant& value) { settings().writeSetting(key, value, false); }
    QString trustList() const { return path(QStringLiteral("PKI/CA/certs")); }

private:
    ProjectCopy m_copy;
};

class QvoAddressSpaceModel;

// Starts the model's connection as the settings dialog does and waits for
// its outcome, turning the events the connection needs.
bool connectBrowser(QvoAddressSpaceModel& model);

// The peer's own certificate, DER.
QByteArray peerCertificateDer();
// Answers the trust prompt with one of its buttons ("btn_Accept_Temporary",
// "btn_Accept_Permanent", "btn_Reject"); counts the prompts.
void answerTrustPrompt(ScriptedResponder& responder, const char* button);

// A node-opcua peer of the test's own, started with the given options, so
// that stopping it or its options disturb no other test.
class OwnPeer
{
public:
    explicit OwnPeer(const QStringList& options = QStringList());
    ~OwnPeer() { stop(); }
    bool ready() const { return m_output.contains("kelvo-peer ready"); }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_iPort); }
    // Everything the peer printed so far.
    QByteArray output();
    // Whether the peer has printed the text at least that often, waiting
    // for it up to the deadline.
    bool printed(const QByteArray& text, int times);
    void stop();

private:
    QTemporaryDir m_state;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_iPort = 0;
};

#endif // BROWSERTEST_H
