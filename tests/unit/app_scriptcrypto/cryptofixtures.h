#ifndef CRYPTOFIXTURES_H
#define CRYPTOFIXTURES_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "recordingapplication.h"
#include "scripttest.h"

class QvoWexProject;
typedef struct evp_pkey_st EVP_PKEY;

// An RSA (or EC) key pair made once per size for the whole test program:
// the private key as PKCS #1 RSAPrivateKey DER, the public key as PKCS #1
// RSAPublicKey DER (for EC, the key's point).
struct TestKey
{
    EVP_PKEY* key;
    QByteArray privateDer;
    QByteArray publicDer;
    // Frees the key with the program's last copy.
    std::shared_ptr<EVP_PKEY> owner;
};
const TestKey& rsaKey(int bits);
const TestKey& ecKey();

// What a test certificate holds. Times are as the ASN.1 string takes them:
// 13 characters make a UTCTime, 15 a GeneralizedTime.
struct CertificateSpec
{
    const TestKey* subjectKey = nullptr;
    // Null: self-signed.
    const TestKey* issuerKey = nullptr;
    QByteArray issuerDer;
    // 0 is a version 1 certificate (no version field), 2 version 3.
    long version = 2;
    long serial = 1;
    QList<QPair<QString, QString>> subject = {{QStringLiteral("CN"), QStringLiteral("kelvo test")}};
    QByteArray notBefore = "200101000000Z";
    QByteArray notAfter = "20991231235959Z";
    // A certificate authority: basic constraints and key usage that allow
    // it to sign certificates.
    bool authority = false;
    // In OpenSSL's configuration syntax ("URI:urn:x,DNS:host"); empty: none.
    QByteArray subjectAltName;
};
QByteArray makeCertificate(const CertificateSpec& spec);

// A UaStatusCode's StatusCode as scripts read it: the code's bits as a
// signed number.
inline QString status(unsigned int code)
{
    return QString::number(static_cast<int>(code));
}

// "0x..." for UaByteString.fromHexString.
QString hexLiteral(const QByteArray& bytes);
QByteArray sha1(const QByteArray& bytes);
// The PEM text of an RSA private key, in the clear, as key files hold it.
QByteArray privateKeyPem(const TestKey& key);

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// A script engine (ScriptTest) with an open project in a temporary folder,
// whose log the test can read.
class ProjectScriptTest : public ScriptTest
{
protected:
    ProjectScriptTest();
    ~ProjectScriptTest() override;
    void SetUp() override;
    void TearDown() override;

    QString projectPath(const QString& name = QString()) const;
    // The bytes as the script global name, a UaByteString.
    void setBytes(const QString& name, const QByteArray& bytes);
    QByteArray bytes(const QString& script);

    QTemporaryDir m_dir;
    RecordingApplication m_application;
    std::unique_ptr<QvoWexProject> m_pProject;
};

#endif // CRYPTOFIXTURES_H
