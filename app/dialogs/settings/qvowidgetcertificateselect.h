#ifndef QVOWIDGETCERTIFICATESELECT_H
#define QVOWIDGETCERTIFICATESELECT_H

#include "qvowidgetpathchooser.h"

// The server certificate file a setting names, relative to the project. Its
// chooser is the select-certificate dialog: a DER file, or the certificate
// of a running server's endpoint saved as one.
class QvoWidgetCertificateSelect : public QvoWidgetPathChooser
{
    Q_OBJECT

public:
    QvoWidgetCertificateSelect(const QString& basePath, QWidget* parent);

private slots:
    void sltSelectCertificate();
};

#endif // QVOWIDGETCERTIFICATESELECT_H
