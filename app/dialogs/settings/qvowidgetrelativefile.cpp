/*
 * Lets the user choose an existing file and passes it to the base class, which stores and commits
 * it.
 */
#include "qvowidgetrelativefile.h"

#include "qvodialogs.h"

#include <QToolButton>

QvoWidgetRelativeFile::QvoWidgetRelativeFile(const QString& filter, const QString& basePath, QWidget* parent)
    : QvoWidgetPathChooser(basePath, parent)
    , m_sFilter(filter)
{
    connect(m_pButton, &QToolButton::clicked, this, &QvoWidgetRelativeFile::sltGetFile);
}

void QvoWidgetRelativeFile::sltGetFile()
{
    const QString chosen = QvoDialogs::getOpenFileName(this, QString(), startPath(), m_sFilter);
    // Empty after a cancel: the old value stays uncommitted.
    if (!chosen.isEmpty())
        takeChosenPath(chosen);
}
