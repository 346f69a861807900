// A fresh copy of the installed server project opened in the window gets a
// certificate of its own that the settings dialog's connections use as it
// is; and no connection of the dialog waits for ever for a server that
// never answers.
#include "eventwait.h"
#include "projectopswindow.h"

#include "kelvopeer.h"
#include "qvoselectcertificatedialog.h"
#include "qvosettingsdialog.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "underlyingserver.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>


#include <gtest/gtest.h>

namespace
{
const char* const s_certificate = "PKI/own/certs/kelvo.der";
const char* const s_privateKey = "PKI/own/private/kelvo.pem";

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a peer sees of the certificate.
struct CertificateFacts
{
    bool parsed = false;
    long version = -1;
    int signature = NID_undef;
    int bits = 0;
    QString uri;
    QString dns;
    bool valid = false;
};

CertificateFacts factsOf(const QByteArray& der)
{
    CertificateFacts facts;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &data, der.size());
    if (!certificate)
        return facts;
    facts.parsed = true;
    facts.version = X509_get_version(certificate);
    facts.signature = X509_get_signature_nid(certificate);
    facts.bits = EVP_PKEY_get_bits(X509_get0_pubkey(certificate));
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        const auto text = [](const ASN1_IA5STRING* value) {
            return QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                       ASN1_STRING_length(value));
        };
        if (name->type == GEN_URI)
            facts.uri = text(name->d.uniformResourceIdentifier);
        else if (name->type == GEN_DNS)
            facts.dns = text(name->d.dNSName);
    }
    GENERAL_NAMES_free(names);
    // Valid now and for close to five years from now.
    const time_t inFourYears = QDateTime::currentDateTimeUtc().addYears(4).addMonths(11).toSecsSinceEpoch();
    facts.valid = X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0
        && X509_cmp_time(X509_get0_notAfter(certificate), const_cast<time_t*>(&inFourYears)) > 0;
    X509_free(certificate);
    return facts;
}

int fileMode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// The window with a fresh copy of the installed server project open, and
// answers that accept the peer's certificate for the connection.
class ProjectCertificateTest : public ::testing::Test
{
protected:
    ProjectCertificateTest()
    {
        m_responder.dialogAnswer = [](QDialog* dialog) {
            if (QPushButton* accept = dialog->findChild<QPushButton*>(QStringLiteral("btn_Accept_Temporary")))
                accept->click();
            return dialog->result();
        };
    }
    bool open() { return m_window->loadProject(m_copy.info(), true); }
    QvoSettingsModel& settings() { return *m_window->project()->settingsModel(); }
    void set(const QString& key, const QVariant& value) { settings().writeSetting(key, value, false); }

    ProgramDirectory m_program;
    InstalledCopy m_copy{QStringLiteral("ServerProjects")};
    ScriptedResponder m_responder;
    std::unique_ptr<QvoMainWindow> m_window = makeProjectWindow();
};

TEST_F(ProjectCertificateTest, AFreshCopyGetsItsOwnCertificateAndTheBrowserConnectsWithIt)
{
    ASSERT_FALSE(QFileInfo::exists(m_copy.path(s_certificate)));
    ASSERT_TRUE(open());

    const CertificateFacts facts = factsOf(fileBytes(m_copy.path(s_certificate)));
    ASSERT_TRUE(facts.parsed);
    EXPECT_EQ(facts.version, 2); // X.509 v3
    EXPECT_EQ(facts.signature, NID_sha256WithRSAEncryption);
    EXPECT_EQ(facts.bits, 2048);
    EXPECT_TRUE(facts.uri.startsWith(QLatin1String("urn:"))) << facts.uri.toStdString();
    EXPECT_FALSE(facts.dns.isEmpty());
    EXPECT_TRUE(facts.valid);
    EXPECT_EQ(fileMode(m_copy.path(s_privateKey)), 0600);
    EXPECT_TRUE(QFileInfo(m_copy.path("PKI/CA/certs")).isDir());
    EXPECT_TRUE(QFileInfo(m_copy.path("PKI/CA/crl")).isDir());
    const QStringList trace = traceMessages(*m_window);
    EXPECT_TRUE(trace.filter(QStringLiteral("Created the project's certificate \"%1\"").arg(m_copy.path(s_certificate)))
                    .size() == 1)
        << trace.join('\n').toStdString();

    // Signed and encrypted: the peer checks the certificate, its key and its
    // application URI.
    set("/Server Test/Server URL", QString::fromStdString(kelvo::peerEndpointUrl()));
    set("/Server Test/Secure Channel/MessageSecurityMode", 3);
    set("/Server Test/Secure Channel/RequestedSecurityPolicyUri", 2);
    QvoSettingsDialog dialog(&settings(), m_window->project(), m_window.get());
    QPushButton* browse = dialog.findChild<QPushButton*>(QStringLiteral("btn_Browse"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    QTreeView* tree = dialog.findChild<QTreeView*>(QStringLiteral("tv_Browse"));
    // The browser connects while the dialog runs on.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return tree->model() || browse->text() == "Open Browser"; }));
    EXPECT_NE(tree->model(), nullptr) << dialog.findChild<QLabel*>(QStringLiteral("lb_Description"))->text().toStdString();
    browse->click();
}

// Opening the project again changes none of what is there; a certificate
// whose key is gone is kept as it is and no other pair replaces it.
TEST_F(ProjectCertificateTest, ExistingFilesAreNeverTouched)
{
    ASSERT_TRUE(open());
    const QByteArray certificate = fileBytes(m_copy.path(s_certificate));
    const QByteArray key = fileBytes(m_copy.path(s_privateKey));
    ASSERT_FALSE(certificate.isEmpty());
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(open());
    EXPECT_EQ(fileBytes(m_copy.path(s_certificate)), certificate);
    EXPECT_EQ(fileBytes(m_copy.path(s_privateKey)), key);

    ASSERT_TRUE(QFile::remove(m_copy.path(s_privateKey)));
    ASSERT_TRUE(open());
    EXPECT_EQ(fileBytes(m_copy.path(s_certificate)), certificate);
    EXPECT_FALSE(QFileInfo::exists(m_copy.path(s_privateKey)));
    EXPECT_FALSE(traceMessages(*m_window).filter(QStringLiteral("no certificate is made")).isEmpty());
}

// The browser and the select-certificate dialog give up on GetEndpoints
// after the project's network timeout with BadTimeout and the URL, instead
// of hanging the dialog.
TEST_F(ProjectCertificateTest, AServerThatNeverAnswersGetEndpointsTimesOutNamingItsUrl)
{
    // Its GetEndpoints calls are held until it goes.
    UnderlyingServer silent;
    ASSERT_TRUE(silent.isOpen());
    ASSERT_TRUE(open());
    const int timeout = 1500;
    set("/Server Test/Server URL", silent.url());
    set("/Server Test/Secure Channel/NetworkTimeout", timeout);
    const QString expected = QStringLiteral("BadTimeout (0x800a0000) (URL \"%1\")").arg(silent.url());

    QvoSettingsDialog dialog(&settings(), m_window->project(), m_window.get());
    QPushButton* browse = dialog.findChild<QPushButton*>(QStringLiteral("btn_Browse"));
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return browse->text() == "Open Browser"; }));
    EXPECT_EQ(dialog.findChild<QTreeView*>(QStringLiteral("tv_Browse"))->model(), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lb_Description"))->text(),
              QStringLiteral("GetEndpoints returned: ") + expected);
    EXPECT_TRUE(silent.waitForHeld(1));

    QvoSelectCertificateDialog select(nullptr, m_window->project());
    EXPECT_EQ(select.findChild<QLineEdit*>(QStringLiteral("txtEndpointUrl"))->text(), silent.url());
    select.findChild<QPushButton*>(QStringLiteral("btnRefresh"))->click();
    EXPECT_EQ(select.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
              QStringLiteral("GetEndpoints failed: ") + expected);
    EXPECT_EQ(select.findChild<QComboBox*>(QStringLiteral("cmbEndpoints"))->count(), 0);
}

} // namespace
