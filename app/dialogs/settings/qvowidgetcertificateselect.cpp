#include "qvowidgetcertificateselect.h"

#include "qvodialogs.h"

#include <QToolButton>

namespace
{
const QString s_strDerFilter = QStringLiteral("DER files (*.der)");
} // namespace

QvoWidgetCertificateSelect::QvoWidgetCertificateSelect(const QString& basePath, QWidget* parent)
    : QvoWidgetPathChooser(basePath, parent)
{
    connect(m_pButton, &QToolButton::clicked, this, &QvoWidgetCertificateSelect::sltSelectCertificate);
}

void QvoWidgetCertificateSelect::sltSelectCertificate()
{
    const QString previous = getText();
    const QString chosen = QvoDialogs::getOpenFileName(this, QString(), startPath(), s_strDerFilter);
    // The same file again is no edit.
    if (!chosen.isEmpty() && relativePath(chosen) != previous)
        takeChosenPath(chosen);
}
