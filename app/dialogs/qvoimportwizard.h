#ifndef QVOIMPORTWIZARD_H
#define QVOIMPORTWIZARD_H

#include "qvotransferpages.h"

#include <QString>
#include <QWizard>

// Where a project would be imported from; written when the wizard is finished.
struct ImportInfo
{
    // "csv://" and a folder, or "xml://" and a file.
    QString target;
};

class QvoImportStartPage : public QvoTransferStartPage
{
public:
    explicit QvoImportStartPage(QWidget* parent = nullptr) : QvoTransferStartPage(QvoTransferTexts::importTexts(), parent) {}
};

class QvoImportCsvPage : public QvoTransferCsvPage
{
public:
    explicit QvoImportCsvPage(QWidget* parent = nullptr) : QvoTransferCsvPage(QvoTransferTexts::importTexts(), parent) {}
};

class QvoImportXmlPage : public QvoTransferXmlPage
{
public:
    explicit QvoImportXmlPage(QWidget* parent = nullptr) : QvoTransferXmlPage(QvoTransferTexts::importTexts(), parent) {}
};

// Collects a format and a location for importing a project. No command
// opens it, and nothing imports from its result yet.
class QvoImportWizard : public QWizard
{
    Q_OBJECT

public:
    QvoImportWizard(ImportInfo* info, QWidget* parent = nullptr);

private slots:
    void sltAccepted();

private:
    ImportInfo* m_pInfo;
};

#endif // QVOIMPORTWIZARD_H
