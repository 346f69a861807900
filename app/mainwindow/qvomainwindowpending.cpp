// Commands of the main window whose behaviour arrives with the project,
// editor, run and help work. Until then each one says so in the
// Trace log instead of doing nothing silently.
#include "qvomainwindow.h"

#include "qvowexproject.h"

void QvoMainWindow::reportNotAvailable(const char* source)
{
    log(Info, tr("not available yet"), QLatin1String(source));
}

void QvoMainWindow::sltProjectProperties()
{
    if (m_pProject)
        m_pProject->setOptions();
}
