#ifndef QVOSHOWCERTIFICATEDIALOG_H
#define QVOSHOWCERTIFICATEDIALOG_H

#include "ui_showcertificatedialog.h"

#include <QDialog>

class UaPkiCertificateClass;
class UaPkiIdentityClass;

// Asks whether to trust a server certificate that failed validation. The
// answer comes back as a code; acting on it (going on, storing the
// certificate in the trust list, refusing) is the caller's business.
class QvoShowCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result
    {
        AcceptedTemporarily = 0,
        AcceptedPermanently = 1,
        Rejected = 2
    };

    // The certificate stays the caller's and must outlive the dialog; null
    // shows empty fields.
    explicit QvoShowCertificateDialog(UaPkiCertificateClass* certificate, QWidget* parent = nullptr);
    ~QvoShowCertificateDialog() override;

    // Runs the dialog modally; closing it without an answer is a rejection.
    int showDialog();
    // The answer, readable after showDialog() returns.
    int resultCode() const { return m_iResult; }

    // The name as six lines, "Common Name: " to "Domain Component: ".
    static QString identityToString(const UaPkiIdentityClass* identity);

private slots:
    void sltBtnAcceptTempClick();
    void sltBtnAcceptPermClick();
    void sltBtnRejectClick();

private:
    void initializeFields();

    Ui_ShowCertificateDialog ui;
    UaPkiCertificateClass* m_pCertificate;
    int m_iResult = Rejected;
};

#endif // QVOSHOWCERTIFICATEDIALOG_H
