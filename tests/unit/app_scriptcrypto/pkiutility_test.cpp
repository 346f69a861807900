// "UaPkiUtility": its settings, certificate and key files, and validation
// against a real directory store in the project folder.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "cryptofixtures.h"
#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"

namespace
{
// Gives the tests below a script object u whose two store folders exist and start out empty, so
// each test decides for itself what is trusted. The tests run script text through eval and text,
// pass binary data in and out with setBytes and bytes, and compare results as strings.
class PkiUtilityTest : public ProjectScriptTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because m_dir and eval, used below, are inherited from
        // it.
        ProjectScriptTest::SetUp();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs against a
        // missing store folder.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("pki/trusted")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("pki/crl")));
        eval(QStringLiteral("var u = new UaPkiUtility();"
                            "u.CertificateTrustListLocation = 'pki/trusted';"
                            "u.CertificateRevocationListLocation = 'pki/crl';"));
    }

    // Leaves issuerKey and issuerDer unset, which makes the certificate self-signed; the trust
    // list test fills both in for an issued one. The spec stores only a pointer to the key, so the
    // key must outlive it.
    static CertificateSpec selfSigned(const QString& commonName)
    {
        CertificateSpec spec;
        spec.subjectKey = &rsaKey(1024);
        spec.subject = {{QStringLiteral("CN"), commonName}};
        return spec;
    }
};
} // namespace

TEST_F(PkiUtilityTest, Settings)
{
    eval(QStringLiteral("var fresh = new UaPkiUtility();"));
    // A new object has type 2 and empty locations, which differs from a location that was
    // explicitly set to an empty string.
    EXPECT_EQ(text(QStringLiteral("fresh.PkiType")), "2");
    EXPECT_EQ(text(QStringLiteral("fresh.CertificateTrustListLocation")), "");
    EXPECT_EQ(text(QStringLiteral("fresh.CertificateRevocationListLocation")), "");
    EXPECT_EQ(text(QStringLiteral("fresh.toString()")), "");

    EXPECT_EQ(text(QStringLiteral("u.CertificateTrustListLocation")), projectPath(QStringLiteral("pki/trusted")));
    // Locations are resolved against the project folder when set: an empty one becomes the folder
    // itself, a relative one is appended to it, and an absolute one stays as it is.
    eval(QStringLiteral("fresh.CertificateTrustListLocation = '';"
                        "fresh.CertificateRevocationListLocation = '/var/lib/kelvo/crl';"));
    EXPECT_EQ(text(QStringLiteral("fresh.CertificateTrustListLocation")), QDir(m_dir.path()).absolutePath());
    EXPECT_EQ(text(QStringLiteral("fresh.CertificateRevocationListLocation")), "/var/lib/kelvo/crl");

    // Values outside 1 to 4 read back as 0, so 5 gives 0. The rows share one object, so the later
    // ones also show that a valid type can be set after an invalid one.
    const struct
    {
        const char* value;
        const char* reads;
    } types[] = {{"0", "0"}, {"5", "0"}, {"PkiType.Win32", "3"}, {"PkiType.None", "1"}, {"4", "4"}, {"2", "2"}};
    for (const auto& t : types)
        EXPECT_EQ(text(QStringLiteral("fresh.PkiType = %1; fresh.PkiType").arg(QLatin1String(t.value))),
                  QLatin1String(t.reads))
            << t.value;

    // A copy takes the settings and goes its own way.
    eval(QStringLiteral("u.PkiType = PkiType.Override; var copy = new UaPkiUtility(u); u.PkiType = 2;"
                        "u.CertificateTrustListLocation = 'elsewhere';"));
    // The copy was made while u had type 4 and the old folder; u has since changed to type 2 and
    // another folder, and neither change may show here.
    EXPECT_EQ(text(QStringLiteral("copy.PkiType")), "4");
    EXPECT_EQ(text(QStringLiteral("copy.CertificateTrustListLocation")), projectPath(QStringLiteral("pki/trusted")));
    EXPECT_EQ(text(QStringLiteral("copy.CertificateRevocationListLocation")), projectPath(QStringLiteral("pki/crl")));
    // An invalid type is copied as OpenSSL.
    eval(QStringLiteral("u.PkiType = 0; var fromInvalid = UaPkiUtility(u);"));
    // The source itself reads 0 at this point, so the 2 comes from copying. This copy is also made
    // without "new", which must give an object too.
    EXPECT_EQ(text(QStringLiteral("fromInvalid.PkiType")), "2");
}

TEST_F(PkiUtilityTest, StoresTheStackDoesNotOfferAreLogged)
{
    setBytes(QStringLiteral("certificate"), makeCertificate(selfSigned(QStringLiteral("a"))));
    // The message tells how far opening got: with PkiType.None the provider is created and the
    // store fails to open, while the other types already fail at the provider.
    const struct
    {
        const char* type;
        const char* message;
    } cases[] = {
        {"0", "Could not create PKI provider, error %1"},
        {"5", "Could not create PKI provider, error %1"},
        {"PkiType.Win32", "Could not create PKI provider, error %1"},
        {"PkiType.Override", "Could not create PKI provider, error %1"},
        {"PkiType.None", "Could not open certificate store, error %1"},
    };
    for (const auto& c : cases)
    {
        // Emptied for each type, so that the entries counted below belong to this type alone.
        m_application.clear();
        eval(QStringLiteral("u.PkiType = %1;").arg(QLatin1String(c.type)));
        EXPECT_EQ(text(QStringLiteral("u.validateCertificate(certificate).StatusCode")), status(OpcUa_BadNotSupported))
            << c.type;
        // The file x.der does not exist, yet the status is that of the store and not the one for a
        // missing file: the store is opened before the file is looked for.
        EXPECT_EQ(text(QStringLiteral("u.loadCertificateFromFile('x.der', certificate).StatusCode")),
                  status(OpcUa_BadNotSupported))
            << c.type;
        const QVector<RecordingApplication::Entry> entries = m_application.entries();
        // Two operations ran and each one opens the store itself, hence two entries. ASSERT is
        // needed because at(0) on an empty list would abort the whole test program.
        ASSERT_EQ(entries.size(), 2) << c.type;
        EXPECT_EQ(entries.at(0).level, QvoLogLevel::Warning);
        EXPECT_EQ(entries.at(0).source, "UaPkiUtilityPrivate::openStore()");
        EXPECT_EQ(entries.at(0).message,
                  QString::fromLatin1(c.message).arg(statusCodeText(OpcUa_BadNotSupported)));
    }

    // An OpenSSL store over a folder that is not there cannot be opened.
    m_application.clear();
    // Type 2 is supported, so this time only the folder is at fault. The exact status is left
    // open: the test asks for a bad one and compares just the start of the message.
    eval(QStringLiteral("u.PkiType = PkiType.OpenSSL; u.CertificateTrustListLocation = 'no such folder';"));
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(certificate).isBad()")), "true");
    ASSERT_EQ(m_application.entries().size(), 1);
    EXPECT_TRUE(m_application.entries().at(0).message.startsWith(QLatin1String("Could not open certificate store")));
}

TEST_F(PkiUtilityTest, CertificateFiles)
{
    const QByteArray der = makeCertificate(selfSigned(QStringLiteral("server")));
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("server.der")), der));
    // Known content in the target makes an unwanted write visible: after each failed load below it
    // must still read "kept".
    setBytes(QStringLiteral("kept"), QByteArray("kept"));

    EXPECT_EQ(text(QStringLiteral("u.loadCertificateFromFile('missing.der', kept).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    EXPECT_EQ(bytes(QStringLiteral("kept")), QByteArray("kept"));
    // A file that exists but holds no certificate gives the general Bad, which a script can tell
    // from BadInvalidArgument for a missing file.
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("garbage.der")), QByteArray(100, 'g')));
    EXPECT_EQ(text(QStringLiteral("u.loadCertificateFromFile('garbage.der', kept).StatusCode")), status(OpcUa_Bad));
    EXPECT_EQ(bytes(QStringLiteral("kept")), QByteArray("kept"));
    // The path exists but is the folder made in SetUp, so a check for existence alone would not
    // catch it.
    EXPECT_EQ(text(QStringLiteral("u.loadCertificateFromFile('pki', kept).isBad()")), "true");
    EXPECT_EQ(bytes(QStringLiteral("kept")), QByteArray("kept"));

    // Success replaces the old content completely: the four bytes of "kept" give way to the full
    // certificate.
    EXPECT_EQ(text(QStringLiteral("u.loadCertificateFromFile('server.der', kept).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(bytes(QStringLiteral("kept")), der);
    // Failed file loads are reported through the status only; the log is for stores that cannot be
    // opened.
    EXPECT_TRUE(m_application.entries().isEmpty());
    EXPECT_TRUE(error(QStringLiteral("u.loadCertificateFromFile('server.der', null)")).startsWith("TypeError"));
}

TEST_F(PkiUtilityTest, PrivateKeyFilesSignForTheCryptoProvider)
{
    const TestKey& key = rsaKey(1024);
    QFile file(projectPath(QStringLiteral("client.pem")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(privateKeyPem(key));
    // Closing flushes the buffered text. The script opens the file by name and could otherwise
    // find an incomplete key.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    eval(QStringLiteral("var privateKey = new UaByteString();"));
    EXPECT_EQ(text(QStringLiteral("u.loadPrivateKeyFromFile('client.pem', privateKey).StatusCode")),
              status(OpcUa_Good));
    // The file is PEM, but the byte string receives the DER form, which is what asymmetricSign is
    // given below.
    EXPECT_EQ(bytes(QStringLiteral("privateKey")), key.privateDer);
    setBytes(QStringLiteral("publicKey"), key.publicDer);
    setBytes(QStringLiteral("data"), QByteArray("to be signed"));
    // A 1024-bit RSA key gives a signature of 128 bytes, so 512 leaves ample room. The same
    // variable then goes to asymmetricVerify, which must accept it as asymmetricSign left it.
    eval(QStringLiteral("var p = new UaCryptoProvider(SecurityPolicy.Basic128Rsa15);"
                        "var signature = new UaByteString(); signature.length = 512;"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, privateKey, signature).StatusCode")), status(OpcUa_Good));
    // Verifying with the public half shows that the loaded bytes work as the matching private key.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricVerify(data, publicKey, signature).StatusCode")), status(OpcUa_Good));

    // Missing files and files without a key leave the target as it was; the
    // key never reaches the log.
    setBytes(QStringLiteral("kept"), QByteArray("kept"));
    EXPECT_EQ(text(QStringLiteral("u.loadPrivateKeyFromFile('missing.pem', kept).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    // A readable file that holds a certificate and no private key, to set Bad apart from the
    // status of a missing file.
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("server.der")), makeCertificate(selfSigned("s"))));
    EXPECT_EQ(text(QStringLiteral("u.loadPrivateKeyFromFile('server.der', kept).StatusCode")), status(OpcUa_Bad));
    EXPECT_EQ(bytes(QStringLiteral("kept")), QByteArray("kept"));
    EXPECT_TRUE(m_application.entries().isEmpty());
}

TEST_F(PkiUtilityTest, ValidationAgainstTheTrustList)
{
    // Both certificates are built alike and differ only in their name, so the different results
    // come from the trust folder.
    const QByteArray trusted = makeCertificate(selfSigned(QStringLiteral("trusted")));
    const QByteArray stranger = makeCertificate(selfSigned(QStringLiteral("stranger")));
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("pki/trusted/trusted.der")), trusted));
    setBytes(QStringLiteral("trusted"), trusted);
    setBytes(QStringLiteral("stranger"), stranger);

    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(trusted).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(stranger).StatusCode")),
              status(OpcUa_BadCertificateUntrusted));
    // Empty input has a status of its own, while for bytes that are no certificate it is enough
    // that the status is bad.
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(new UaByteString()).StatusCode")),
              status(OpcUa_BadCertificateInvalid));
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(UaByteString.fromHexString('0x3003020101')).isBad()")),
              "true");

    // A certificate issued by a trusted authority, which comes along behind it.
    CertificateSpec authority = selfSigned(QStringLiteral("authority"));
    authority.subjectKey = &rsaKey(2048);
    authority.authority = true;
    const QByteArray authorityDer = makeCertificate(authority);
    CertificateSpec issued = selfSigned(QStringLiteral("issued"));
    // Must be the key that the authority certificate was given, or the signature on the issued
    // certificate would not match its issuer.
    issued.issuerKey = &rsaKey(2048);
    issued.issuerDer = authorityDer;
    const QByteArray issuedDer = makeCertificate(issued);
    setBytes(QStringLiteral("issued"), issuedDer);
    // Knowing the issuer is not enough: until the authority's file lies in the trust folder, the
    // issued certificate counts as untrusted.
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(issued).StatusCode")), status(OpcUa_BadCertificateUntrusted));
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("pki/trusted/authority.der")), authorityDer));
    // The store is read afresh by every operation.
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(issued).StatusCode")), status(OpcUa_Good));

    // Expired.
    CertificateSpec old = selfSigned(QStringLiteral("old"));
    // The validity period lies wholly in the past, written as ASN.1 UTCTime with a two-digit year.
    old.notBefore = "100101000000Z";
    old.notAfter = "110101000000Z";
    const QByteArray oldDer = makeCertificate(old);
    // The expired certificate is put in the trust folder, so that a missing trust entry cannot
    // hide the time error.
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("pki/trusted/old.der")), oldDer));
    setBytes(QStringLiteral("old"), oldDer);
    EXPECT_EQ(text(QStringLiteral("u.validateCertificate(old).StatusCode")), status(OpcUa_BadCertificateTimeInvalid));
    // Rejecting a certificate is an ordinary result and leaves no log entry.
    EXPECT_TRUE(m_application.entries().isEmpty());
}
