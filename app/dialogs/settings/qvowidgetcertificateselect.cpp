/*
 * Connects the inherited button to the select-certificate dialog and takes over its answer as the
 * new value if it was accepted and differs from the old one.
 */
#include "qvowidgetcertificateselect.h"

#include "qvodialogs.h"
#include "qvoselectcertificatedialog.h"

#include <QLineEdit>
#include <QToolButton>

QvoWidgetCertificateSelect::QvoWidgetCertificateSelect(const QString& basePath, QWidget* parent)
    : QvoWidgetPathChooser(basePath, parent)
{
    connect(m_pButton, &QToolButton::clicked, this, &QvoWidgetCertificateSelect::sltSelectCertificate);
}

void QvoWidgetCertificateSelect::sltSelectCertificate()
{
    const QString previous = getText();
    QvoSelectCertificateDialog dialog(this);
    dialog.setBaseDirectory(m_sBasePath);
    dialog.setCurrentFile(previous);
    if (QvoDialogs::exec(&dialog) != QDialog::Accepted)
        return;
    const QString chosen = dialog.getCurrentFile();
    // The same file again is no edit; the dialog's name is relative to this
    // editor's base already.
    if (chosen.isEmpty() || chosen == previous)
        return;
    // Set directly, not through takeChosenPath(), which would make the name relative again.
    // QLineEdit does not emit editingFinished() for setText(), so it is emitted here.
    m_pLineEdit->setText(chosen);
    emit editingFinished();
    setFocus(Qt::OtherFocusReason);
}
