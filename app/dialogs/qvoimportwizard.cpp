#include "qvoimportwizard.h"

#include <QVariant>

QvoImportWizard::QvoImportWizard(ImportInfo* info, QWidget* parent)
    : QWizard(parent)
    , m_pInfo(info)
{
    setPage(QvoTransferStartPage::Id, new QvoImportStartPage(this));
    setPage(QvoTransferCsvPage::Id, new QvoImportCsvPage(this));
    setPage(QvoTransferXmlPage::Id, new QvoImportXmlPage(this));
    setStartId(QvoTransferStartPage::Id);
    setWindowTitle(tr("Import Wizard"));
    connect(this, &QDialog::accepted, this, &QvoImportWizard::sltAccepted);
}

void QvoImportWizard::sltAccepted()
{
    // Both path fields exist whichever page was visited; this flag picks the one to read.
    const bool csv = field(QStringLiteral("select.csv")).toBool();
    m_pInfo->target = (csv ? QStringLiteral("csv://") + field(QStringLiteral("csv.filepath")).toString()
                           : QStringLiteral("xml://") + field(QStringLiteral("xml.filepath")).toString());
    close();
}
