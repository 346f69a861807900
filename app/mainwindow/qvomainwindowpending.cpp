// Commands of the main window whose behaviour arrives with the project,
// editor, run, help and client-trace work. Until then each one says so in the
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

void QvoMainWindow::sltClientTraceClear()
{
    reportNotAvailable("QvoMainWindow::sltClientTraceClear()");
}

void QvoMainWindow::sltClientTraceSaveAs()
{
    reportNotAvailable("QvoMainWindow::sltClientTraceSaveAs()");
}

void QvoMainWindow::sltClientTraceAutoScroll(bool)
{
    reportNotAvailable("QvoMainWindow::sltClientTraceAutoScroll()");
}

void QvoMainWindow::sltClientTraceRecordToggled(bool)
{
    reportNotAvailable("QvoMainWindow::sltClientTraceRecordToggled()");
}

void QvoMainWindow::sltClientTracePauseToggled(bool)
{
    reportNotAvailable("QvoMainWindow::sltClientTracePauseToggled()");
}

void QvoMainWindow::sltClientTraceShowFilterDialog()
{
    reportNotAvailable("QvoMainWindow::sltClientTraceShowFilterDialog()");
}

void QvoMainWindow::sltClientDetailsTraceExpandToDepth(int)
{
    reportNotAvailable("QvoMainWindow::sltClientDetailsTraceExpandToDepth()");
}

void QvoMainWindow::sltClientDetailsTraceCollapseAll()
{
    reportNotAvailable("QvoMainWindow::sltClientDetailsTraceCollapseAll()");
}

void QvoMainWindow::sltClientDetailsTraceExpandAll()
{
    reportNotAvailable("QvoMainWindow::sltClientDetailsTraceExpandAll()");
}

void QvoMainWindow::sltClientDetailsTraceExpanded(const QModelIndex&)
{
    reportNotAvailable("QvoMainWindow::sltClientDetailsTraceExpanded()");
}
