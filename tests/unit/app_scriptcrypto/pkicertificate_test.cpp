// "UaPkiCertificate" and "UaPkiIdentity": certificates made by OpenSSL read
// back field by field, written and read as DER bytes and files, and the
// public key as the crypto provider takes it.
#include <QFile>
#include <QFileInfo>

#include <openssl/asn1.h>

#include <gtest/gtest.h>

#include "cryptofixtures.h"
#include "opcua_statuscodes.h"
#include "uapkicertificateprivate.h"

namespace
{
using PkiCertificateTest = ProjectScriptTest;

// Describes a self-signed certificate with repeated and non-ASCII entries, so that the tests can
// see which of several values is taken and whether text survives as UTF-8.
CertificateSpec serverCertificate()
{
    CertificateSpec spec;
    // The spec keeps only a pointer. It stays valid after the return because rsaKey hands out a
    // reference into its static map.
    spec.subjectKey = &rsaKey(2048);
    spec.serial = 0x1234abcd;
    // CN appears first and last. Subject.CommonName is expected to be the first, "Prüfstand", and
    // the second must not replace it.
    spec.subject = {{QStringLiteral("CN"), QStringLiteral("Prüfstand")},
                    {QStringLiteral("O"), QStringLiteral("Kelvo Test")},
                    {QStringLiteral("OU"), QStringLiteral("Lab")},
                    {QStringLiteral("L"), QStringLiteral("Linz")},
                    {QStringLiteral("ST"), QStringLiteral("OÖ")},
                    {QStringLiteral("C"), QStringLiteral("AT")},
                    {QStringLiteral("DC"), QStringLiteral("bench1")},
                    {QStringLiteral("CN"), QStringLiteral("second common name")}};
    spec.notBefore = "240301081500Z";
    spec.notAfter = "491231235959Z";
    // Two URIs, two DNS names and two IP addresses are mixed with an e-mail address. The first URI
    // becomes ApplicationUri; Hostnames takes the DNS and IP entries in this order and leaves out
    // the rest, which makes four.
    spec.subjectAltName = "URI:urn:kelvo:server,DNS:bench1,URI:urn:second,DNS:bench1.example,IP:10.0.0.1,"
                          "email:lab@example.com,IP:::1";
    return spec;
}
} // namespace

TEST_F(PkiCertificateTest, FieldsOfACertificate)
{
    const QByteArray der = makeCertificate(serverCertificate());
    setBytes(QStringLiteral("der"), der);
    eval(QStringLiteral("var c = UaPkiCertificate.fromDER(der);"));

    // Each row is a script expression and the text it must give. The two date rows get their
    // expected text from UaDateTime itself, so they compare moments without depending on how
    // toString() formats a date.
    const struct
    {
        const char* script;
        QString result;
    } cases[] = {
        {"c.Version", QStringLiteral("V3")},
        {"c.SerialNumber", QStringLiteral("1234ABCD")},
        {"c.SignatureAlgorithm", QStringLiteral("RSA-SHA256")},
        {"c.ValidFrom.toString()", text(QStringLiteral("UaDateTime.fromString('2024-03-01T08:15:00Z').toString()"))},
        {"c.ValidTo.toString()", text(QStringLiteral("UaDateTime.fromString('2049-12-31T23:59:59Z').toString()"))},
        {"c.ApplicationUri", QStringLiteral("urn:kelvo:server")},
        {"c.Hostnames.size", QStringLiteral("4")},
        {"[c.Hostnames[0], c.Hostnames[1], c.Hostnames[2], c.Hostnames[3]].join('|')",
         QStringLiteral("bench1|bench1.example|10.0.0.1|0000:0000:0000:0000:0000:0000:0000:0001")},
        {"c.KeyUsage.size", QStringLiteral("0")},
        {"c.Subject.CommonName", QStringLiteral("Prüfstand")},
        {"c.Subject.State", QStringLiteral("OÖ")},
        {"c.Subject.toString()",
         QStringLiteral("Organization: Kelvo Test, OrganizationUnit: Lab, Locality: Linz, State: OÖ, Country: AT, "
                        "CommonName: Prüfstand, DomainComponent: bench1")},
        // Self-signed: the issuer is the subject.
        {"c.Issuer.toString() == c.Subject.toString()", QStringLiteral("true")},
        {"c.toString()", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QLatin1String(c.script)), c.result) << c.script;

    // The thumbprint is the SHA-1 digest of the complete DER encoding, signature included, so it
    // can be computed here from the same bytes.
    EXPECT_EQ(bytes(QStringLiteral("c.Thumbprint")), sha1(der));
    EXPECT_EQ(bytes(QStringLiteral("c.PublicKey")), rsaKey(2048).publicDer);
    // The bytes must come back identical, because a changed encoding would break both the
    // signature and the thumbprint.
    EXPECT_EQ(bytes(QStringLiteral("c.toDER()")), der);
    // The status starts as Bad, so reading Good afterwards proves that toDER wrote to it.
    eval(QStringLiteral("var ok = new UaStatusCode(); ok.StatusCode = StatusCode.Bad;"));
    EXPECT_EQ(bytes(QStringLiteral("c.toDER(ok)")), der);
    EXPECT_EQ(text(QStringLiteral("ok.StatusCode")), status(OpcUa_Good));

    // Each read is a new object: changing one leaves the certificate alone.
    eval(QStringLiteral("var s = c.Subject; s.CommonName = 'changed';"));
    EXPECT_EQ(text(QStringLiteral("c.Subject.CommonName")), QStringLiteral("Prüfstand"));
    // The === operator compares object identity in script, so two reads of an unchanged property
    // still differ.
    EXPECT_FALSE(isTrue(QStringLiteral("c.Thumbprint === c.Thumbprint")));
}

TEST_F(PkiCertificateTest, OtherCertificateForms)
{
    CertificateSpec spec;
    spec.subjectKey = &rsaKey(1024);
    // The smallest form: no version field, no extensions, and a serial number of one byte, which
    // is shown with two hex digits, so 10 becomes "0A".
    spec.version = 0;
    spec.serial = 10;
    // The two dates use different ASN.1 types: 13 characters make this one a UTCTime with a
    // two-digit year, while the 15 of notAfter make a GeneralizedTime.
    spec.notBefore = "700101000000Z";
    spec.notAfter = "20500101000000Z";
    setBytes(QStringLiteral("v1"), makeCertificate(spec));
    eval(QStringLiteral("var c = UaPkiCertificate.fromDER(v1);"));
    EXPECT_EQ(text(QStringLiteral("c.Version")), "V1");
    EXPECT_EQ(text(QStringLiteral("c.SerialNumber")), "0A");
    EXPECT_EQ(text(QStringLiteral("c.ValidFrom.toString()")),
              text(QStringLiteral("UaDateTime.fromString('1970-01-01T00:00:00Z').toString()")));
    EXPECT_EQ(text(QStringLiteral("c.ValidTo.toString()")),
              text(QStringLiteral("UaDateTime.fromString('2050-01-01T00:00:00Z').toString()")));
    // No alternative names: no URI, a null host list.
    EXPECT_EQ(text(QStringLiteral("c.ApplicationUri")), "");
    EXPECT_EQ(text(QStringLiteral("c.Hostnames.size")), "0");
    // The default subject holds only a common name, and a field that is absent reads as an empty
    // string.
    EXPECT_EQ(text(QStringLiteral("c.Issuer.Organization")), "");

    CertificateSpec ec;
    ec.subjectKey = &ecKey();
    setBytes(QStringLiteral("ec"), makeCertificate(ec));
    // PublicKey returns the key bits for an EC certificate too, while publicKeyFromDER below gives
    // nothing for the same bytes.
    EXPECT_EQ(bytes(QStringLiteral("UaPkiCertificate.fromDER(ec).PublicKey")), ecKey().publicDer);
    EXPECT_EQ(text(QStringLiteral("UaPkiCertificate.fromDER(ec).SignatureAlgorithm")), "ecdsa-with-SHA256");
    // The stack's provider takes RSA keys only.
    EXPECT_TRUE(isTrue(QStringLiteral("UaPkiCertificate.publicKeyFromDER(ec).isEmpty()")));
}

// Calls the static conversion directly, so this test needs no script engine or project and can use
// texts that makeCertificate would not produce.
TEST(PkiCertificateTimes, TextOfAsn1Times)
{
    // Two-digit years up to 69 are read as 20xx and from 70 on as 19xx. The seconds are required:
    // "9901010000+0100" lacks them and gives nothing, while "990101000000+0100" is read up to the
    // seconds and its offset is ignored, leaving midnight.
    const struct
    {
        int type;
        const char* raw;
        const char* text;
    } cases[] = {
        {V_ASN1_UTCTIME, "491231235959Z", "2049-12-31T23:59:59Z"},
        {V_ASN1_UTCTIME, "691231235959Z", "2069-12-31T23:59:59Z"},
        {V_ASN1_UTCTIME, "700101000000Z", "1970-01-01T00:00:00Z"},
        // Offsets and fractions are not read.
        {V_ASN1_UTCTIME, "9901010000+0100", ""},
        {V_ASN1_UTCTIME, "990101000000+0100", "1999-01-01T00:00:00Z"},
        {V_ASN1_UTCTIME, "99010100a000Z", ""},
        {V_ASN1_UTCTIME, "9901", ""},
        {V_ASN1_GENERALIZEDTIME, "20500101000000Z", "2050-01-01T00:00:00Z"},
        {V_ASN1_GENERALIZEDTIME, "20500101000000.25Z", "2050-01-01T00:00:00Z"},
        {V_ASN1_GENERALIZEDTIME, "205001010000", ""},
        {V_ASN1_OCTET_STRING, "20500101000000Z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UaPkiCertificatePrivate::timeText(c.type, QByteArray(c.raw)), QLatin1String(c.text)) << c.raw;
}

TEST_F(PkiCertificateTest, EmptyCertificates)
{
    setBytes(QStringLiteral("der"), makeCertificate(serverCertificate()));
    // Several ways to end up without a certificate: no argument, bytes given to the constructor
    // instead of fromDER, bytes that are cut short or empty, and files that cannot be read. All
    // must behave alike and none may throw.
    for (const char* script : {"new UaPkiCertificate()", "new UaPkiCertificate(der)",
                               "UaPkiCertificate.fromDER(UaByteString.fromHexString('0x3082'))",
                               "UaPkiCertificate.fromDER(new UaByteString())",
                               "UaPkiCertificate.fromDERFile('missing.der')", "UaPkiCertificate.fromDERFile('')"})
    {
        // The variable e is a script global that each round replaces. After the loop it still
        // holds the last empty certificate, which the checks below use.
        eval(QStringLiteral("var e = %1;").arg(QLatin1String(script)));
        EXPECT_EQ(text(QStringLiteral("e.Version")), "") << script;
        EXPECT_EQ(text(QStringLiteral("e.SerialNumber")), "") << script;
        EXPECT_EQ(text(QStringLiteral("e.Hostnames.size")), "0") << script;
        EXPECT_TRUE(isTrue(QStringLiteral("e.Thumbprint.isEmpty() && e.PublicKey.isEmpty()"))) << script;
        EXPECT_TRUE(isTrue(QStringLiteral("e.ValidTo.isNull()"))) << script;
        EXPECT_EQ(text(QStringLiteral("e.Subject.CommonName")), "") << script;
    }
    eval(QStringLiteral("var ok = new UaStatusCode();"));
    EXPECT_TRUE(isTrue(QStringLiteral("e.toDER(ok).isEmpty()")));
    // Writing an empty certificate is reported as Bad, although reading its properties is not an
    // error.
    EXPECT_EQ(text(QStringLiteral("ok.StatusCode")), status(OpcUa_Bad));
    EXPECT_EQ(text(QStringLiteral("e.toDERFile('empty.der').StatusCode")), status(OpcUa_Bad));
    // The refusal has to come before the file is opened for writing, or an empty file would be
    // left behind.
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("empty.der"))));

    // Script forms of the statics take exactly their arguments.
    for (const char* script : {"UaPkiCertificate.fromDER()", "UaPkiCertificate.fromDER('0x30')",
                               "UaPkiCertificate.fromDER(der, der)", "UaPkiCertificate.fromDERFile()",
                               "UaPkiCertificate.fromDERFile([])", "UaPkiCertificate.publicKeyFromDER(5)"})
        EXPECT_EQ(text(QLatin1String(script)), "undefined") << script;
}

TEST_F(PkiCertificateTest, DerFilesInTheProject)
{
    const QByteArray der = makeCertificate(serverCertificate());
    setBytes(QStringLiteral("der"), der);
    eval(QStringLiteral("var c = UaPkiCertificate.fromDER(der);"));
    // toDERFile does not create folders, as the 'missing/server.der' case below shows, so the
    // folder is made first.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("certs")));
    EXPECT_EQ(text(QStringLiteral("c.toDERFile('certs/server.der').StatusCode")), status(OpcUa_Good));
    // The script gave a relative name. Reading the file back by its full path proves that the name
    // was resolved against the project folder and not the working directory.
    EXPECT_EQ(readFile(projectPath(QStringLiteral("certs/server.der"))), der);
    eval(QStringLiteral("var loaded = UaPkiCertificate.fromDERFile('certs/server.der');"));
    EXPECT_EQ(bytes(QStringLiteral("loaded.toDER()")), der);
    // Absolute names stay as they are.
    const QString absolute = projectPath(QStringLiteral("certs/absolute.der"));
    // If the project folder were put in front of this path as well, the result would name a file
    // in a folder that does not exist.
    EXPECT_EQ(text(QStringLiteral("c.toDERFile('%1').StatusCode").arg(absolute)), status(OpcUa_Good));
    EXPECT_EQ(text(QStringLiteral("UaPkiCertificate.fromDERFile('%1').SerialNumber").arg(absolute)), "1234ABCD");
    // Names outside Latin-1 name the file the script meant.
    EXPECT_EQ(text(QStringLiteral("c.toDERFile('certs/сервер.der').StatusCode")), status(OpcUa_Good));
    // Reading through QFile checks the name on disk independently. If saving and loading garbled
    // the name in the same way, the script's own round trip would still succeed.
    EXPECT_EQ(readFile(projectPath(QStringLiteral("certs/сервер.der"))), der);
    EXPECT_EQ(text(QStringLiteral("UaPkiCertificate.fromDERFile('certs/сервер.der').Version")), "V3");

    // A folder that does not exist, and a folder in the file's place.
    EXPECT_EQ(text(QStringLiteral("c.toDERFile('missing/server.der').StatusCode")), status(OpcUa_Bad));
    EXPECT_EQ(text(QStringLiteral("c.toDERFile('certs').StatusCode")), status(OpcUa_Bad));
    // Loading has no status to return, so a failure only shows as an empty certificate, here
    // through its empty Version.
    EXPECT_EQ(text(QStringLiteral("UaPkiCertificate.fromDERFile('certs').Version")), "");
    // A file that holds no DER certificate.
    ASSERT_TRUE(writeFile(projectPath(QStringLiteral("certs/text.der")), "-----BEGIN CERTIFICATE-----\n"));
    EXPECT_EQ(text(QStringLiteral("UaPkiCertificate.fromDERFile('certs/text.der').Version")), "");
}

TEST_F(PkiCertificateTest, CopiesAndIdentities)
{
    setBytes(QStringLiteral("der"), makeCertificate(serverCertificate()));
    // Unlike bytes, another certificate is accepted by the constructor. Equal thumbprints mean
    // that the copy holds the same DER encoding.
    eval(QStringLiteral("var c = UaPkiCertificate.fromDER(der); var copy = new UaPkiCertificate(c);"));
    EXPECT_TRUE(isTrue(QStringLiteral("copy.Thumbprint.equals(c.Thumbprint)")));

    // The labels are there even when the fields are empty, so the text always has seven parts in
    // the same order.
    EXPECT_EQ(text(QStringLiteral("new UaPkiIdentity().toString()")),
              "Organization: , OrganizationUnit: , Locality: , State: , Country: , CommonName: , DomainComponent: ");
    // The order matters: b is made while a still says 'Org %2', and a is changed afterwards. Were
    // the two to share their data, b would read 'Other'.
    eval(QStringLiteral("var a = new UaPkiIdentity(); a.Organization = 'Org %2'; a.Country = 'AT';"
                        "var b = new UaPkiIdentity(a); a.Organization = 'Other';"));
    // The %2 is meant for toString(): in a text filled by chained QString::arg calls, a marker
    // inside the first value would be replaced by the second.
    EXPECT_EQ(text(QStringLiteral("b.Organization")), "Org %2");
    // A field that holds a place marker is shown as it is.
    EXPECT_EQ(text(QStringLiteral("b.toString()")),
              "Organization: Org %2, OrganizationUnit: , Locality: , State: , Country: AT, CommonName: , "
              "DomainComponent: ");
    // An argument that is no identity is ignored and gives a blank object, with no exception.
    EXPECT_EQ(text(QStringLiteral("new UaPkiIdentity(5).Country")), "");
}

TEST_F(PkiCertificateTest, PublicKeyFromDerVerifiesSignatures)
{
    // Follows the way a peer's certificate is used: the public key is taken from its DER bytes and
    // must then verify what the matching private key has signed.
    setBytes(QStringLiteral("der"), makeCertificate(serverCertificate()));
    setBytes(QStringLiteral("privateKey"), rsaKey(2048).privateDer);
    setBytes(QStringLiteral("data"), QByteArray("client nonce"));
    eval(QStringLiteral("var publicKey = UaPkiCertificate.publicKeyFromDER(der);"));
    // The modulus has 256 bytes plus a leading zero that keeps it positive, and a header of 4,
    // which makes 261. The exponent 65537 takes 3 bytes and a header of 2, and the outer sequence
    // header another 4: 261 + 5 + 4 = 270.
    EXPECT_EQ(text(QStringLiteral("publicKey.length")), "270");
    EXPECT_EQ(bytes(QStringLiteral("publicKey")), rsaKey(2048).publicDer);
    // Basic256 allows keys from 128 to 512 bytes, so the 2048-bit key fits. The buffer is set to
    // that maximum because signing refuses one that is too short.
    eval(QStringLiteral("var p = new UaCryptoProvider(SecurityPolicy.Basic256);"
                        "var signature = new UaByteString(); signature.length = 512;"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, privateKey, signature).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricVerify(data, publicKey, signature).StatusCode")), status(OpcUa_Good));
    // Empty input gives an empty byte string, whereas an argument of the wrong type gives
    // undefined, as EmptyCertificates checks.
    EXPECT_TRUE(isTrue(QStringLiteral("UaPkiCertificate.publicKeyFromDER(new UaByteString()).isEmpty()")));
}
