/*
 * Lets the user choose an existing directory and passes it to the base class, which stores and
 * commits it.
 */
#include "qvowidgetrelativepath.h"

#include "qvodialogs.h"

#include <QToolButton>

QvoWidgetRelativePath::QvoWidgetRelativePath(const QString& basePath, QWidget* parent)
    : QvoWidgetPathChooser(basePath, parent)
{
    connect(m_pButton, &QToolButton::clicked, this, &QvoWidgetRelativePath::sltGetExistingDirectory);
}

void QvoWidgetRelativePath::sltGetExistingDirectory()
{
    const QString chosen = QvoDialogs::getExistingDirectory(this, QString(), startPath(), QFileDialog::ShowDirsOnly);
    // Empty after a cancel: the old value stays uncommitted.
    if (!chosen.isEmpty())
        takeChosenPath(chosen);
}
