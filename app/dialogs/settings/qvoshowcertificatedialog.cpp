/*
 * Fills a dialog with a certificate's details and turns the pressed button into a result code. The
 * constructor copies the texts into the widgets once, so later changes to the certificate do not
 * show. showDialog() then blocks until the dialog closes and returns the stored code. That code
 * starts as a rejection, and each button's slot replaces it before closing the dialog.
 */
#include "qvoshowcertificatedialog.h"

#include <memory>

#include "qvodialogs.h"
#include "uapkicertificateclass.h"

namespace
{
// The certificate's getters hand out new objects.
template <class Handle>
std::unique_ptr<Handle> owned(Handle* handle)
{
    return std::unique_ptr<Handle>(handle);
}

QString dateText(UaDateTimeClass* date)
{
    // The temporary owner lives to the end of the statement, so the date is deleted only after its
    // text has been built.
    return owned(date)->toString();
}

QString hostNamesText(UaStringsClass* hosts)
{
    // Kept in a named owner because the loop needs the list alive. Two hosts a and b give "a, b",
    // and an empty list gives an empty text.
    const auto list = owned(hosts);
    QStringList names;
    for (int i = 0; i < list->size(); ++i)
        names << (*list)[i];
    return names.join(QStringLiteral(", "));
}

QString thumbprintText(UaByteStringClass* thumbprint)
{
    const auto bytes = owned(thumbprint);
    // A certificate that did not parse has no thumbprint to show.
    return bytes->getLength() > 0 ? bytes->toHexString() : QString();
}
} // namespace

QvoShowCertificateDialog::QvoShowCertificateDialog(UaPkiCertificateClass* certificate, QWidget* parent)
    : QDialog(parent)
    , m_pCertificate(certificate)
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
    // The return value of exec() is ignored: both accept buttons close through accept(), so only
    // m_iResult tells them apart.
    QvoDialogs::exec(this);
    return m_iResult;
}

QString QvoShowCertificateDialog::identityToString(const UaPkiIdentityClass* identity)
{
    // Used in place of a null identity, so the six labels appear in either case.
    const UaPkiIdentityClass none;
    const UaPkiIdentityClass& name = identity ? *identity : none;
    return QStringLiteral("Common Name: ") + name.getCommonName() + QLatin1Char('\n')
        + QStringLiteral("Organization: ") + name.getOrganization() + QLatin1Char('\n')
        + QStringLiteral("OrganizationUnit: ") + name.getOrganizationUnit() + QLatin1Char('\n')
        + QStringLiteral("Locality: ") + name.getLocality() + QLatin1Char('\n')
        + QStringLiteral("Country: ") + name.getCountry() + QLatin1Char('\n')
        + QStringLiteral("Domain Component: ") + name.getDomainComponent();
}

void QvoShowCertificateDialog::initializeFields()
{
    // Certificate texts are the peer's: shown as plain text, never as markup.
    for (QLabel* label : {ui.lbl_HostNames, ui.lbl_ApplicationURI, ui.lbl_ValidFrom, ui.lbl_ValidTo, ui.lbl_Serial,
                          ui.lbl_SigAlgo, ui.lbl_ThumbPrint})
        label->setTextFormat(Qt::PlainText);
    // Lets the same getters run when there is no certificate, instead of a null test for each
    // field.
    const UaPkiCertificateClass empty;
    const UaPkiCertificateClass& certificate = m_pCertificate ? *m_pCertificate : empty;
    // The owner outlives the call that uses its raw pointer, as temporaries are destroyed at the
    // end of the full statement.
    ui.txtSubject->setPlainText(identityToString(owned(certificate.getSubject()).get()));
    ui.txtIssuer->setPlainText(identityToString(owned(certificate.getIssuer()).get()));
    ui.lbl_HostNames->setText(hostNamesText(certificate.getHostnames()));
    ui.lbl_ApplicationURI->setText(certificate.getApplicationUri());
    // An empty certificate has no validity to show.
    const bool parsed = !certificate.getVersion().isEmpty();
    // Only the chosen branch is evaluated, so the date getter is not called at all for an unparsed
    // certificate.
    ui.lbl_ValidFrom->setText(parsed ? dateText(certificate.getValidFrom()) : QString());
    ui.lbl_ValidTo->setText(parsed ? dateText(certificate.getValidTo()) : QString());
    ui.lbl_Serial->setText(certificate.getSerialNumber());
    ui.lbl_SigAlgo->setText(certificate.getSignatureAlgorithm());
    ui.lbl_ThumbPrint->setText(thumbprintText(certificate.getThumbprint()));
}

void QvoShowCertificateDialog::sltBtnAcceptTempClick()
{
    // Stored before accept(), which ends the modal loop and lets showDialog() read the code.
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
    // This is the class's own Rejected, 2, which hides QDialog::Rejected, 0, a number that here
    // would mean temporary acceptance.
    m_iResult = Rejected;
    reject();
}
