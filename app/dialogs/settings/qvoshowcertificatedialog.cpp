#include "qvoshowcertificatedialog.h"

#include "qvodialogs.h"

namespace
{
// The form of the tool's own date texts: UTC with milliseconds.
QString dateText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) : QString();
}
} // namespace

QvoShowCertificateDialog::QvoShowCertificateDialog(const QvoCertificateInfo& certificate, QWidget* parent)
    : QDialog(parent)
    , m_certificate(certificate)
{
    ui.setupUi(this);
    connect(ui.btn_Accept_Temporary, &QPushButton::clicked, this, &QvoShowCertificateDialog::sltBtnAcceptTempClick);
    connect(ui.btn_Accept_Permanent, &QPushButton::clicked, this, &QvoShowCertificateDialog::sltBtnAcceptPermClick);
    connect(ui.btn_Reject, &QPushButton::clicked, this, &QvoShowCertificateDialog::sltBtnRejectClick);
    initializeFields();
}

QvoShowCertificateDialog::~QvoShowCertificateDialog() = default;

int QvoShowCertificateDialog::showDialog()
{
    QvoDialogs::exec(this);
    return m_iResult;
}

QString QvoShowCertificateDialog::identityToString(const QvoCertificateName& name)
{
    return QStringLiteral("Common Name: ") + name.commonName + QLatin1Char('\n')
        + QStringLiteral("Organization: ") + name.organization + QLatin1Char('\n')
        + QStringLiteral("OrganizationUnit: ") + name.organizationUnit + QLatin1Char('\n')
        + QStringLiteral("Locality: ") + name.locality + QLatin1Char('\n')
        + QStringLiteral("Country: ") + name.country + QLatin1Char('\n')
        + QStringLiteral("Domain Component: ") + name.domainComponent;
}

void QvoShowCertificateDialog::initializeFields()
{
    // Certificate texts are the peer's: shown as plain text, never as markup.
    for (QLabel* label : {ui.lbl_HostNames, ui.lbl_ApplicationURI, ui.lbl_ValidFrom, ui.lbl_ValidTo, ui.lbl_Serial,
                          ui.lbl_SigAlgo, ui.lbl_ThumbPrint})
        label->setTextFormat(Qt::PlainText);
    ui.txtSubject->setPlainText(identityToString(m_certificate.subject()));
    ui.txtIssuer->setPlainText(identityToString(m_certificate.issuer()));
    ui.lbl_HostNames->setText(m_certificate.hostNames().join(QStringLiteral(", ")));
    ui.lbl_ApplicationURI->setText(m_certificate.applicationUri());
    ui.lbl_ValidFrom->setText(dateText(m_certificate.validFrom()));
    ui.lbl_ValidTo->setText(dateText(m_certificate.validTo()));
    ui.lbl_Serial->setText(m_certificate.serialNumber());
    ui.lbl_SigAlgo->setText(m_certificate.signatureAlgorithm());
    const QByteArray thumbprint = m_certificate.thumbprint();
    ui.lbl_ThumbPrint->setText(thumbprint.isEmpty() ? QString()
                                                    : QStringLiteral("0x") + QString::fromLatin1(thumbprint.toHex().toUpper()));
}

void QvoShowCertificateDialog::sltBtnAcceptTempClick()
{
    m_iResult = AcceptedTemporarily;
    accept();
}

void QvoShowCertificateDialog::sltBtnAcceptPermClick()
{
    m_iResult = AcceptedPermanently;
    accept();
}

void QvoShowCertificateDialog::sltBtnRejectClick()
{
    m_iResult = Rejected;
    reject();
}
