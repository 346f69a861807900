// The select-certificate dialog: fetching the peer's endpoints, saving the
// chosen endpoint's certificate as DER, choosing a file, and the failures
// shown on its status line.
#include "browsertest.h"

#include "qvoselectcertificatedialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace
{
// The members are destroyed in reverse order, so the dialog goes first, while the project it
// points to and the responder still exist. Keep m_pDialog declared last.
class SelectCertificateTest : public ::testing::Test
{
protected:
    // The dialog is made at its first use, so a test can change the project's settings before the
    // dialog is constructed.
    QvoSelectCertificateDialog& dialog()
    {
        if (!m_pDialog)
            m_pDialog = std::make_unique<QvoSelectCertificateDialog>(nullptr, &m_project.project());
        return *m_pDialog;
    }
    // Finds a widget by object name and type, and gives null when either does not match. The
    // callers use the result unchecked, so a widget renamed in the dialog must be renamed here
    // too.
    template <typename Widget>
    Widget* widget(const char* name)
    {
        return dialog().findChild<Widget*>(QLatin1String(name));
    }
    QString status() { return widget<QLabel>("lblStatus")->text(); }
    // The status line tells success, warning and failure apart by its text colour, which is read
    // from the label's palette.
    QColor statusColour() { return widget<QLabel>("lblStatus")->palette().color(QPalette::WindowText); }

    BrowserProject m_project;
    ScriptedResponder m_responder;
    std::unique_ptr<QvoSelectCertificateDialog> m_pDialog;
};
} // namespace

TEST_F(SelectCertificateTest, FetchesTheEndpointsAndSavesTheChosenCertificate)
{
    EXPECT_EQ(dialog().windowTitle(), "Select Certificate");
    EXPECT_EQ(widget<QLineEdit>("txtEndpointUrl")->text(),
              m_project.settings().readSetting("/Server Test/Server URL", false).toString());
    EXPECT_EQ(widget<QComboBox>("cmbEndpoints")->count(), 0) << "nothing is fetched before Refresh";

    // The result is checked straight after the click, so the fetch has to finish within it; no
    // event loop is run here.
    widget<QPushButton>("btnRefresh")->click();
    EXPECT_EQ(status(), "GetEndpoints succeeded");
    EXPECT_EQ(statusColour(), QColor(Qt::black));
    // This reference is used to the end of the test, across the failing refresh, so the combo box
    // must be refilled and not replaced.
    QComboBox& endpoints = *widget<QComboBox>("cmbEndpoints");
    ASSERT_EQ(endpoints.count(), 7);
    EXPECT_EQ(dialog().endpointCount(), 7);
    QStringList items;
    for (int i = 0; i < endpoints.count(); ++i)
        items << endpoints.itemText(i);
    // The patterns are anchored at the end, where an item shows its policy and mode, and each must
    // match exactly one of the seven items.
    EXPECT_TRUE(items.filter(QRegularExpression(" - None - None$")).size() == 1) << items.join("\n").toStdString();
    EXPECT_TRUE(items.filter(QRegularExpression(" - Basic256Sha256 - SignAndEncrypt$")).size() == 1);

    // Saved into the project: the field shows the path relative to it.
    endpoints.setCurrentIndex(endpoints.count() - 1);
    // The answer must be set before the click, because the file is asked for while the click is
    // handled.
    m_responder.fileAnswer = m_project.path("PKI/CA/certs/peer.der");
    widget<QPushButton>("btnSaveCert")->click();
    ASSERT_EQ(m_responder.fileRequests.size(), 1);
    EXPECT_EQ(m_responder.fileRequests.first().at(3), "DER files (*.der)");
    EXPECT_EQ(dialog().getCurrentFile(), "PKI/CA/certs/peer.der");
    QFile saved(m_responder.fileAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file must hold the bare DER bytes of the peer's certificate, with no other encoding
    // around them.
    EXPECT_EQ(saved.readAll(), peerCertificateDer());

    // Cancelled save: nothing changes.
    m_responder.fileAnswer.clear();
    widget<QPushButton>("btnSaveCert")->click();
    EXPECT_EQ(dialog().getCurrentFile(), "PKI/CA/certs/peer.der");

    // A refresh that fails empties the list; Save then saves nothing.
    widget<QLineEdit>("txtEndpointUrl")->clear();
    widget<QPushButton>("btnRefresh")->click();
    EXPECT_EQ(status(), "Empty Server Url");
    EXPECT_EQ(statusColour(), QColor(Qt::red));
    EXPECT_EQ(endpoints.count(), 0);
    m_responder.fileAnswer = m_project.path("other.der");
    widget<QPushButton>("btnSaveCert")->click();
    // The responder had a file name ready, so the missing file shows that Save wrote nothing with
    // an empty list, and the field keeps the earlier path.
    EXPECT_FALSE(QFile::exists(m_project.path("other.der")));
    EXPECT_EQ(dialog().getCurrentFile(), "PKI/CA/certs/peer.der");
}

TEST_F(SelectCertificateTest, ClientCredentialsAreNeededEvenForTheUnsecuredChannel)
{
    // Set before the dialog exists. The second change below comes after its creation and still
    // takes effect, so the key setting is read at each refresh.
    m_project.set("/Advanced/Certificates/ClientPrivateKey", "");
    widget<QPushButton>("btnRefresh")->click();
    EXPECT_EQ(status(), "Can't get ClientPrivateKey from settings /Advanced/Certificates/ClientPrivateKey");
    EXPECT_EQ(widget<QComboBox>("cmbEndpoints")->count(), 0);

    m_project.set("/Advanced/Certificates/ClientPrivateKey", "PKI/own/private/missing.pem");
    widget<QPushButton>("btnRefresh")->click();
    // An empty setting and a file that can't be loaded give different messages. Just the start is
    // compared, as the reason after it comes from the loading.
    EXPECT_TRUE(status().startsWith("Error loading ClientPrivateKey: ")) << status().toStdString();
}

TEST_F(SelectCertificateTest, ChosenFileIsRelativeAndStatusColoursFollowTheType)
{
    dialog().setCurrentFile("PKI/old.der");
    m_responder.fileAnswer = m_project.path("PKI/own/certs/kelvo.der");
    widget<QToolButton>("btnSelectFile")->click();
    ASSERT_EQ(m_responder.fileRequests.size(), 1);
    // The path makes a round trip: the relative "PKI/old.der" is proposed to the file dialog as an
    // absolute path, and the absolute answer is stored relative to the project again.
    EXPECT_EQ(m_responder.fileRequests.first(),
              (QStringList{QString::number(QvoDialogResponder::OpenFile), "", m_project.path("PKI/old.der"),
                           "DER files (*.der)"}));
    EXPECT_EQ(dialog().getCurrentFile(), "PKI/own/certs/kelvo.der");

    dialog().statusMessage("careful", QvoSelectCertificateDialog::MessageType_Warning);
    // Warnings have an orange of their own, distinct from the black of a success and the red of a
    // failure.
    EXPECT_EQ(statusColour(), QColor(255, 100, 0));
    EXPECT_EQ(status(), "careful");
}
