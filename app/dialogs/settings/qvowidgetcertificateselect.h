#ifndef QVOWIDGETCERTIFICATESELECT_H
#define QVOWIDGETCERTIFICATESELECT_H

#include "qvowidgetpathchooser.h"

// The server certificate file a setting names, relative to the project.
// Its chooser is a DER file choice; fetching the certificate from a server's
// endpoints comes with the select-certificate dialog, which takes the place
// of that file choice in sltSelectCertificate.
class QvoWidgetCertificateSelect : public QvoWidgetPathChooser
{
    Q_OBJECT

public:
    QvoWidgetCertificateSelect(const QString& basePath, QWidget* parent);

private slots:
    void sltSelectCertificate();
};

#endif // QVOWIDGETCERTIFICATESELECT_H
