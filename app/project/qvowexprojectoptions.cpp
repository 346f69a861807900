/*
 * Shows the settings dialog on this project and its settings model.
 */
#include "qvowexproject.h"

#include "qvodialogs.h"
#include "qvosettingsdialog.h"

void QvoWexProject::setOptions()
{
    QvoSettingsDialog dialog(m_pSettingsModel, this, nullptr);
    QvoDialogs::exec(&dialog);
}
