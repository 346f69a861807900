// The server certificate trust dialog: what it shows of a certificate made
// with OpenSSL, and the answer codes.
#include "settingsdialogtest.h"

#include "qvoshowcertificatedialog.h"
#include "uapkicertificateclass.h"

#include <QCryptographicHash>
#include <QTextEdit>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace
{
// One attribute of a certificate name. OpenSSL looks up `field` by its short name, such as "CN",
// and reads `value` as UTF-8. Both are plain pointers that must outlive the entry, so string
// literals suit them.
struct Entry
{
    const char* field;
    const char* value;
};

// What makeCertificate() puts into a certificate. The defaults cover everything but the subject,
// so a test sets no more than it is about.
struct CertificateSpec
{
    QList<Entry> subject;
    // Left empty, the issuer is filled with the subject's entries, as in a self-signed
    // certificate.
    QList<Entry> issuer;
    // subjectAltName in OpenSSL's configuration syntax; empty: none.
    const char* alternativeNames = nullptr;
    // Written in hexadecimal because the dialog shows the serial that way: this value appears as
    // "1A2B3C".
    long serial = 0x1A2B3C;
    // Validity as ASN.1 time texts (UTCTime with two-digit years).
    const char* notBefore = "240102030405Z";
    // UTCTime years below 50 belong to the 2000s, so "34" is read as 2034.
    const char* notAfter = "340102030405Z";
};

// A certificate signed with a fresh RSA key, as DER.
QByteArray makeCertificate(const CertificateSpec& spec)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The version field counts from zero: 2 stands for X.509 v3, the version that allows
    // extensions such as subjectAltName.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), spec.serial);
    ASN1_TIME_set_string(X509_getm_notBefore(certificate.get()), spec.notBefore);
    ASN1_TIME_set_string(X509_getm_notAfter(certificate.get()), spec.notAfter);
    X509_set_pubkey(certificate.get(), key.get());
    // The length -1 lets OpenSSL measure the text itself; position -1 with set 0 appends each
    // entry as a component of its own, so the names keep the order of the list.
    auto fill = [](X509_NAME* name, const QList<Entry>& entries) {
        for (const Entry& entry : entries)
            X509_NAME_add_entry_by_txt(name, entry.field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(entry.value), -1, -1, 0);
    };
    fill(X509_get_subject_name(certificate.get()), spec.subject);
    // A different issuer is a name and nothing more: the signature below is still made with the
    // certificate's own key.
    fill(X509_get_issuer_name(certificate.get()), spec.issuer.isEmpty() ? spec.subject : spec.issuer);
    if (spec.alternativeNames)
    {
        // The context has no configuration database, so `alternativeNames` must be complete in
        // itself and cannot refer to a section of a configuration file.
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, spec.alternativeNames);
        // X509_add_ext() stores a copy, which leaves this function owning `extension`; it is
        // therefore freed right after.
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above.
    X509_sign(certificate.get(), key.get(), EVP_sha256());
    // With a null pointer, i2d_X509() allocates the buffer itself. The QByteArray copies the bytes
    // before the buffer is released.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// The certificate as the browser hands it to the dialog.
std::unique_ptr<UaPkiCertificateClass> certificateOf(const QByteArray& der)
{
    return std::make_unique<UaPkiCertificateClass>(new UaPkiCertificatePrivate(der));
}

CertificateSpec fullSpec()
{
    CertificateSpec spec;
    // "Zürich" takes the names beyond ASCII, and "ST" is an attribute for which the dialog's
    // subject text has no line.
    spec.subject = {{"CN", "Kelvo Test Server"}, {"O", "Brennic"},   {"OU", "Lab"},  {"L", "Zürich"},
                    {"ST", "ZH"},                {"C", "CH"},        {"DC", "plant1"}};
    spec.issuer = {{"CN", "Plant CA"}, {"O", "Brennic"}, {"C", "CH"}};
    // Two URIs, and host names on both sides of an address, tell apart what is shown once from
    // what is listed: the first URI is the application's, while all DNS and IP entries are host
    // names.
    spec.alternativeNames = "URI:urn:plant1:server,DNS:plant1.example,IP:10.0.0.7,URI:urn:second,DNS:backup.example";
    return spec;
}

QString labelText(QWidget& dialog, const char* name)
{
    return part<QLabel>(dialog, name)->text();
}

// Presses a button of the dialog in place of the user.
int press(ScriptedResponder& responder, QvoShowCertificateDialog& dialog, const char* name)
{
    // The answer has to be in place before showDialog() runs. A null `name` stands for closing the
    // dialog without a button, done through reject().
    responder.dialogAnswer = [name](QDialog* shown) {
        if (name)
            shown->findChild<QPushButton*>(QLatin1String(name))->click();
        else
            shown->reject();
        return shown->result();
    };
    return dialog.showDialog();
}
} // namespace

TEST(CertificateTrustDialog, ShowsWhatToJudgeTheCertificateBy)
{
    const QByteArray der = makeCertificate(fullSpec());
    const auto certificate = certificateOf(der);
    QvoShowCertificateDialog dialog(certificate.get());
    EXPECT_EQ(dialog.windowTitle(), "Certificate not trusted");
    EXPECT_EQ(part<QTextEdit>(dialog, "txtSubject")->toPlainText(),
              "Common Name: Kelvo Test Server\nOrganization: Brennic\nOrganizationUnit: Lab\nLocality: Zürich\n"
              "Country: CH\nDomain Component: plant1");
    // A name without a domain component ends with the bare caption.
    EXPECT_EQ(part<QTextEdit>(dialog, "txtIssuer")->toPlainText(),
              "Common Name: Plant CA\nOrganization: Brennic\nOrganizationUnit: \nLocality: \nCountry: CH\n"
              "Domain Component: ");
    // DNS and IP entries are joined in the order they have in the certificate, with the URIs
    // between them left out.
    EXPECT_EQ(labelText(dialog, "lbl_HostNames"), "plant1.example, 10.0.0.7, backup.example");
    EXPECT_EQ(labelText(dialog, "lbl_ApplicationURI"), "urn:plant1:server");
    EXPECT_EQ(labelText(dialog, "lbl_ValidFrom"), "2024-01-02T03:04:05.000Z");
    EXPECT_EQ(labelText(dialog, "lbl_ValidTo"), "2034-01-02T03:04:05.000Z");
    EXPECT_EQ(labelText(dialog, "lbl_Serial"), "1A2B3C");
    EXPECT_EQ(labelText(dialog, "lbl_SigAlgo"), "RSA-SHA256");
    // The expected thumbprint is computed here from the complete DER bytes, independently of the
    // certificate class.
    EXPECT_EQ(labelText(dialog, "lbl_ThumbPrint"),
              "0x" + QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper());
}

TEST(CertificateTrustDialog, SparseCertificatesShowEmptyFields)
{
    struct Case
    {
        const char* what;
        const char* alternativeNames;
        QString hostNames;
        QString applicationUri;
    };
    // The cases cover no extension at all, an extension without a URI, and an address standing
    // before the URI with no DNS name.
    const Case cases[] = {
        {"no alternative names", nullptr, "", ""},
        {"one host name", "DNS:only.example", "only.example", ""},
        {"an address alone", "IP:192.168.1.20,URI:urn:x", "192.168.1.20", "urn:x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CertificateSpec spec;
        spec.subject = {{"CN", "bare"}};
        spec.alternativeNames = c.alternativeNames;
        const auto certificate = certificateOf(makeCertificate(spec));
        QvoShowCertificateDialog dialog(certificate.get());
        EXPECT_EQ(labelText(dialog, "lbl_HostNames"), c.hostNames);
        EXPECT_EQ(labelText(dialog, "lbl_ApplicationURI"), c.applicationUri);
    }
}

TEST(CertificateTrustDialog, CertificateTextIsNeverMarkup)
{
    CertificateSpec spec;
    spec.subject = {{"CN", "evil"}};
    spec.alternativeNames = "DNS:<b>trusted</b>";
    const auto certificate = certificateOf(makeCertificate(spec));
    QvoShowCertificateDialog dialog(certificate.get());
    // With Qt::PlainText the label draws the tags as characters; QLabel's default format would
    // detect markup and render it.
    EXPECT_EQ(part<QLabel>(dialog, "lbl_HostNames")->textFormat(), Qt::PlainText);
}

TEST(CertificateTrustDialog, AnswersComeBackAsCodes)
{
    ScriptedResponder responder;
    const auto certificate = certificateOf(makeCertificate(fullSpec()));
    const std::pair<const char*, int> answers[] = {
        {"btn_Accept_Temporary", 0},
        {"btn_Accept_Permanent", 1},
        {"btn_Reject", 2},
        // Closed by the window's button or Escape.
        {nullptr, 2},
    };
    // Each answer gets a new dialog, so a code left by the previous answer cannot satisfy the
    // check.
    for (const auto& answer : answers)
    {
        QvoShowCertificateDialog dialog(certificate.get());
        // Before any answer the code already means rejection, so a dialog that ends without a
        // choice does not accept the certificate.
        EXPECT_EQ(dialog.resultCode(), 2);
        EXPECT_EQ(press(responder, dialog, answer.first), answer.second) << (answer.first ? answer.first : "closed");
        EXPECT_EQ(dialog.resultCode(), answer.second);
    }
}

TEST(CertificateTrustDialog, UnreadableBytesShowAnEmptyCertificate)
{
    // The length is given because the literal contains a zero byte, at which a length taken from
    // the C string would stop: 4 bytes and 17 characters make 21.
    const auto garbage = certificateOf(QByteArray("\x30\x82\x01\x00not a certificate", 21));
    // A certificate that could not be read and no certificate at all must look the same: empty
    // labels, and captions without values.
    for (UaPkiCertificateClass* certificate : {garbage.get(), static_cast<UaPkiCertificateClass*>(nullptr)})
    {
        QvoShowCertificateDialog dialog(certificate);
        for (const char* label : {"lbl_ThumbPrint", "lbl_Serial", "lbl_ValidFrom", "lbl_HostNames"})
            EXPECT_EQ(labelText(dialog, label), "") << label;
        EXPECT_EQ(part<QTextEdit>(dialog, "txtSubject")->toPlainText(),
                  "Common Name: \nOrganization: \nOrganizationUnit: \nLocality: \nCountry: \nDomain Component: ");
    }
}
