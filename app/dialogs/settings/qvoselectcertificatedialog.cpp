/*
 * Lets the user choose a certificate file, or fetch a server's endpoints and save the certificate
 * of one of them. A refresh loads the client credentials from the settings, connects a temporary
 * channel, and fills the combo box and m_endpointCertificates in parallel. Saving uses the combo
 * box's index to find the bytes in that list. Both ways of choosing end in takeFile, which writes
 * the path into the file name field, and the outcome of a refresh is shown through statusMessage.
 */
#include "qvoselectcertificatedialog.h"

#include <QDir>

#include "qvoapplicationinterface.h"
#include "qvobrowsercredentials.h"
#include "qvobrowserendpoints.h"
#include "qvodialogs.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uachannelclass.h"
#include "uamessagesecuritymode.h"
#include "uapkicertificateclass.h"
#include "uapkitype.h"
#include "uasecuritypolicy.h"
#include "uastatuscodeclass.h"

namespace
{
const QString s_strDerFilter = QStringLiteral("DER files (*.der)");
// The part every standard security-policy URI shares.
const QString s_strPolicyPrefix = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#");

QString statusText(OpcUa_StatusCode status)
{
    return UaStatusCodeClass(status).toString();
}

// A connection failure names the URL it tried.
QString atUrl(OpcUa_StatusCode status, const QString& url)
{
    return QStringLiteral("%1 (URL \"%2\")").arg(statusText(status), url);
}

// Makes a deep copy, since the endpoint descriptions are gone when refresh returns. A null pointer
// or a length of 0 or -1 gives an empty array.
QByteArray bytesOf(const OpcUa_ByteString& value)
{
    return value.Data && value.Length > 0 ? QByteArray(reinterpret_cast<const char*>(value.Data), value.Length)
                                          : QByteArray();
}
} // namespace

QvoSelectCertificateDialog::QvoSelectCertificateDialog(QWidget* parent, QvoWexProject* project)
    : QDialog(parent)
    , m_pProject(project)
{
    // Without a given project the application's open one is used, which can be null as well; the
    // other methods therefore test m_pProject before they use it.
    if (!m_pProject && QvoApplicationInterface::instance())
        m_pProject = QvoApplicationInterface::instance()->project();
    if (m_pProject)
        m_sBaseDirectory = m_pProject->projectDirectory().path();
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui.btnRefresh, &QPushButton::clicked, this, &QvoSelectCertificateDialog::sltRefresh);
    connect(ui.btnSaveCert, &QPushButton::clicked, this, &QvoSelectCertificateDialog::sltSaveCert);
    connect(ui.btnSelectFile, &QToolButton::clicked, this, &QvoSelectCertificateDialog::sltGetFile);
    ui.txtEndpointUrl->setText(readSetting(QStringLiteral("/Server Test/Server URL")).toString());
}

QvoSelectCertificateDialog::~QvoSelectCertificateDialog() = default;

// Gives an invalid QVariant without a project or settings model, which the constructor turns into
// an empty URL.
QVariant QvoSelectCertificateDialog::readSetting(const QString& key) const
{
    QvoSettingsModel* settings = m_pProject ? m_pProject->settingsModel() : nullptr;
    return settings ? settings->readSetting(key, false) : QVariant();
}

void QvoSelectCertificateDialog::setCurrentFile(const QString& fileName)
{
    ui.txtFileName->setText(fileName);
}

QString QvoSelectCertificateDialog::getCurrentFile() const
{
    return ui.txtFileName->text();
}

void QvoSelectCertificateDialog::statusMessage(const QString& message, MessageType type)
{
    QPalette palette = ui.lblStatus->palette();
    QColor colour;
    switch (type)
    {
    case MessageType_Info:
        colour = Qt::black;
        break;
    case MessageType_Warning:
        colour = QColor(255, 100, 0, 255);
        break;
    case MessageType_Error:
        colour = Qt::red;
        break;
    }
    // A type outside the enum leaves the colour invalid, and the label then keeps its previous
    // one.
    if (colour.isValid())
    {
        // Set for all colour groups, so that the message keeps its colour while the window is
        // inactive or disabled.
        for (int group = 0; group < QPalette::NColorGroups; ++group)
            palette.setColor(static_cast<QPalette::ColorGroup>(group), QPalette::WindowText, colour);
    }
    ui.lblStatus->setPalette(palette);
    ui.lblStatus->setForegroundRole(QPalette::WindowText);
    // Status texts carry what a server sent: never markup.
    ui.lblStatus->setTextFormat(Qt::PlainText);
    ui.lblStatus->setText(message);
}

QString QvoSelectCertificateDialog::baseDirectory() const
{
    return m_sBaseDirectory;
}

// Where the file dialogs open: a relative name is resolved against the base directory, an absolute
// one stays as it is, and an empty base means the working directory.
QString QvoSelectCertificateDialog::startPath() const
{
    return QDir(baseDirectory()).absoluteFilePath(ui.txtFileName->text());
}

// With the base /project, the file /project/pki/server.der becomes pki/server.der and
// /other/server.der becomes ../other/server.der.
void QvoSelectCertificateDialog::takeFile(const QString& chosen)
{
    const QString base = baseDirectory();
    const QDir directory(base.isEmpty() ? QDir::currentPath() : base);
    ui.txtFileName->setText(directory.relativeFilePath(chosen));
    ui.txtFileName->setFocus(Qt::OtherFocusReason);
    setFocus(Qt::OtherFocusReason);
}

void QvoSelectCertificateDialog::sltRefresh()
{
    refresh();
}

// Each failing step shows its own message and returns false.
bool QvoSelectCertificateDialog::refresh()
{
    // Both lists are emptied before anything can fail, so a failed refresh leaves no endpoints of
    // an earlier server to save from.
    m_endpointCertificates.clear();
    ui.cmbEndpoints->clear();
    const QString url = ui.txtEndpointUrl->text();
    if (url.isEmpty())
    {
        statusMessage(QStringLiteral("Empty Server Url"), MessageType_Error);
        return false;
    }
    QvoBrowserCredentials credentials(m_pProject ? m_pProject->projectDirectory() : QDir::current());
    QString error;
    // The client's files are loaded before connecting, and a failure here ends the refresh
    // although the channel itself is unsecured.
    if (!credentials.load([this](const QString& key) { return readSetting(key); }, error))
    {
        statusMessage(error, MessageType_Error);
        return false;
    }
    UaChannelClass channel;
    credentials.configureChannel(channel, UaPkiType::OpenSSL);
    // An empty server certificate, mode None and policy None allow connecting before any
    // certificate of the server is known, which is the situation this dialog is for.
    const UaByteStringClass noServerCertificate;
    channel.setServerCertificate(&noServerCertificate);
    channel.setMessageSecurityMode(OpcUa_MessageSecurityMode_None);
    channel.setRequestedSecurityPolicyUri(UaSecurityPolicy::None);
    // Neither the connect nor the call keeps the dialog waiting for ever.
    const quint32 timeout = QvoBrowserCredentials::timeout([this](const QString& key) { return readSetting(key); });
    channel.setNetworkTimeout(timeout);
    const OpcUa_StatusCode connected = channel.connect(url);
    // The top two bits of a status code hold its severity, both zero for Good. Uncertain
    // (0x40000000) therefore counts as a failure here just as Bad (0x80000000) does.
    if ((connected & 0xC0000000u) != 0)
    {
        statusMessage(QStringLiteral("Error connecting channel: %1").arg(atUrl(connected, url)), MessageType_Error);
        return false;
    }
    QvoBrowserEndpoints endpoints;
    const OpcUa_StatusCode status = endpoints.fetch(channel, url, timeout);
    if ((status & 0xC0000000u) != 0)
    {
        // The channel closes with its object.
        statusMessage(QStringLiteral("GetEndpoints failed: %1").arg(atUrl(status, url)), MessageType_Error);
        return false;
    }
    statusMessage(QStringLiteral("GetEndpoints succeeded"), MessageType_Info);
    channel.disconnect();
    for (int i = 0; i < endpoints.count(); ++i)
    {
        const OpcUa_EndpointDescription& endpoint = endpoints.at(i);
        // An endpoint without a certificate still adds an empty entry; skipping it would shift the
        // later certificates against their combo box rows.
        m_endpointCertificates << bytesOf(endpoint.ServerCertificate);
        QString policy = QvoBrowserEndpoints::text(endpoint.SecurityPolicyUri);
        // A standard policy is thus shown by its short name, such as Basic256Sha256, while a URI
        // without the prefix is shown whole.
        policy.remove(s_strPolicyPrefix, Qt::CaseSensitive);
        // One arg call fills all three places at once, so a percent sign with a digit in the
        // server's application name is not taken for a place marker.
        ui.cmbEndpoints->addItem(QStringLiteral("%1 - %2 - %3")
                                     .arg(QvoBrowserEndpoints::text(endpoint.Server.ApplicationName.Text), policy,
                                          UaMessageSecurityMode::messageSecurityModeToString(endpoint.SecurityMode)));
    }
    return true;
}

void QvoSelectCertificateDialog::sltSaveCert()
{
    const QString chosen = QvoDialogs::getSaveFileName(this, QString(), startPath(), s_strDerFilter);
    if (chosen.isEmpty())
        return;
    const int selected = ui.cmbEndpoints->currentIndex();
    // An empty combo box has the current index -1, which must not reach the list.
    if (selected < 0 || selected >= m_endpointCertificates.size())
        return;
    // The file holds the certificate as parsed and encoded again, never
    // bytes that do not parse.
    const UaPkiCertificateClass certificate(new UaPkiCertificatePrivate(m_endpointCertificates.at(selected)));
    const OpcUa_StatusCode status = certificate.toDERFile(chosen);
    if ((status & 0xC0000000u) != 0)
    {
        statusMessage(QStringLiteral("Save certificate file failed: %1 (file \"%2\")").arg(statusText(status), chosen),
                      MessageType_Error);
        return;
    }
    // Reached only after the file was written, so the field never names a file whose saving
    // failed.
    takeFile(chosen);
}

void QvoSelectCertificateDialog::sltGetFile()
{
    const QString chosen = QvoDialogs::getOpenFileName(this, QString(), startPath(), s_strDerFilter);
    if (!chosen.isEmpty())
        takeFile(chosen);
}
