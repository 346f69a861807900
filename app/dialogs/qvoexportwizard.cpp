/*
 * Assembles the export wizard's pages and, once the user accepts, copies their fields into the
 * ExportInfo passed in.
 */
#include "qvoexportwizard.h"

#include <QVariant>

QvoExportWizard::QvoExportWizard(ExportInfo* info, QWidget* parent)
    : QWizard(parent)
    , m_pInfo(info)
{
    // The separator and encoding fields give the texts shown.
    setDefaultProperty("QComboBox", "currentText", SIGNAL(currentTextChanged(QString)));
    // Pages are added after the default property is set, because a field's property is resolved
    // when its page joins the wizard.
    setPage(QvoTransferStartPage::Id, new QvoExportStartPage(this));
    setPage(QvoTransferCsvPage::Id, new QvoExportCsvPage(this));
    setPage(QvoTransferXmlPage::Id, new QvoExportXmlPage(this));
    setStartId(QvoTransferStartPage::Id);
    setWindowTitle(tr("Export Wizard"));
    connect(this, &QDialog::accepted, this, &QvoExportWizard::sltAccepted);
}

void QvoExportWizard::sltAccepted()
{
    if (field(QStringLiteral("select.csv")).toBool()) {
        m_pInfo->encoding = field(QStringLiteral("csv.encoding")).toString();
        m_pInfo->target = QStringLiteral("csv://") + field(QStringLiteral("csv.filepath")).toString();
        m_pInfo->separator = field(QStringLiteral("csv.separator")).toString();
    } else {
        // Encoding and separator keep their previous values for XML.
        m_pInfo->target = QStringLiteral("xml://") + field(QStringLiteral("xml.filepath")).toString();
    }
    close();
}
