#ifndef QVOEXPORTWIZARD_H
#define QVOEXPORTWIZARD_H

#include "qvotransferpages.h"

#include <QString>
#include <QWizard>

// Where and how a project would be exported; written when the wizard is
// finished. An XML export writes only the target.
struct ExportInfo
{
    // "csv://" and a folder, or "xml://" and a file.
    QString target;
    QString separator;
    QString encoding;
};

class QvoExportStartPage : public QvoTransferStartPage
{
public:
    explicit QvoExportStartPage(QWidget* parent = nullptr) : QvoTransferStartPage(QvoTransferTexts::exportTexts(), parent) {}
};

class QvoExportCsvPage : public QvoTransferCsvPage
{
public:
    explicit QvoExportCsvPage(QWidget* parent = nullptr) : QvoTransferCsvPage(QvoTransferTexts::exportTexts(), parent) {}
};

class QvoExportXmlPage : public QvoTransferXmlPage
{
public:
    explicit QvoExportXmlPage(QWidget* parent = nullptr) : QvoTransferXmlPage(QvoTransferTexts::exportTexts(), parent) {}
};

// Collects a format and a location for exporting a project. No command
// opens it, and nothing exports from its result yet.
class QvoExportWizard : public QWizard
{
    Q_OBJECT

public:
    QvoExportWizard(ExportInfo* info, QWidget* parent = nullptr);

private slots:
    void sltAccepted();

private:
    ExportInfo* m_pInfo;
};

#endif // QVOEXPORTWIZARD_H
