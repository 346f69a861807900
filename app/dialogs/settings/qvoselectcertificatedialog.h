#ifndef QVOSELECTCERTIFICATEDIALOG_H
#define QVOSELECTCERTIFICATEDIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QList>

#include "ui_certificatedialog.h"

class QvoWexProject;

// Picks the server certificate file a setting names: an existing DER file,
// or the certificate of one endpoint of a running server, fetched over an
// unsecured channel and saved as DER. The file name field is the result,
// relative to the project directory (or the working directory without one).
class QvoSelectCertificateDialog : public QDialog
{
    Q_OBJECT

public:
    enum MessageType
    {
        MessageType_Info = 0,
        MessageType_Warning = 1,
        MessageType_Error = 2
    };

    // The project's saved settings give the endpoint URL and the client's
    // certificate files; null: the open project.
    explicit QvoSelectCertificateDialog(QWidget* parent = nullptr, QvoWexProject* project = nullptr);
    ~QvoSelectCertificateDialog() override;

    // Where chosen files are made relative to; the project directory unless
    // set (empty: the working directory).
    void setBaseDirectory(const QString& path) { m_sBaseDirectory = path; }
    void setCurrentFile(const QString& fileName);
    QString getCurrentFile() const;
    void statusMessage(const QString& message, MessageType type);

    // The server certificates of the endpoints of the last refresh, in the
    // combo box's order.
    int endpointCount() const { return m_endpointCertificates.size(); }

private slots:
    void sltRefresh();
    void sltSaveCert();
    void sltGetFile();

private:
    QVariant readSetting(const QString& key) const;
    QString baseDirectory() const;
    QString startPath() const;
    void takeFile(const QString& chosen);
    bool refresh();

    Ui_CertificateDialog ui;
    QvoWexProject* m_pProject;
    QList<QByteArray> m_endpointCertificates;
    QString m_sBaseDirectory;
};

#endif // QVOSELECTCERTIFICATEDIALOG_H
