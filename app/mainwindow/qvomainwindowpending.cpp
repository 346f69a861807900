// Commands of the main window whose behaviour arrives with the project,
// editor, run, help and client-trace work. Until then each one says so in the
// Trace log instead of doing nothing silently.
#include "qvomainwindow.h"

void QvoMainWindow::reportNotAvailable(const char* source)
{
    log(Info, tr("not available yet"), QLatin1String(source));
}

void QvoMainWindow::sltFileNew()
{
    reportNotAvailable("QvoMainWindow::sltFileNew()");
}

void QvoMainWindow::sltProjectProperties()
{
    reportNotAvailable("QvoMainWindow::sltProjectProperties()");
}

void QvoMainWindow::sltHelpAbout()
{
    reportNotAvailable("QvoMainWindow::sltHelpAbout()");
}

void QvoMainWindow::sltHelpAboutQt()
{
    reportNotAvailable("QvoMainWindow::sltHelpAboutQt()");
}

void QvoMainWindow::sltHelpContents()
{
    reportNotAvailable("QvoMainWindow::sltHelpContents()");
}

void QvoMainWindow::sltHelpPlugins()
{
    reportNotAvailable("QvoMainWindow::sltHelpPlugins()");
}

void QvoMainWindow::sltLaunchStartupWizard()
{
    reportNotAvailable("QvoMainWindow::sltLaunchStartupWizard()");
}

void QvoMainWindow::sltAddLibFolder()
{
    reportNotAvailable("QvoMainWindow::sltAddLibFolder()");
}

void QvoMainWindow::sltAddNewLibScript()
{
    reportNotAvailable("QvoMainWindow::sltAddNewLibScript()");
}

void QvoMainWindow::sltDeleteLibNode()
{
    reportNotAvailable("QvoMainWindow::sltDeleteLibNode()");
}

void QvoMainWindow::sltAddExistingLibScript()
{
    reportNotAvailable("QvoMainWindow::sltAddExistingLibScript()");
}

void QvoMainWindow::sltEditLibScriptProperties()
{
    reportNotAvailable("QvoMainWindow::sltEditLibScriptProperties()");
}

void QvoMainWindow::sltSortCurrentLibFolder()
{
    reportNotAvailable("QvoMainWindow::sltSortCurrentLibFolder()");
}

void QvoMainWindow::sltDeleteConformanceScript()
{
    reportNotAvailable("QvoMainWindow::sltDeleteConformanceScript()");
}

void QvoMainWindow::sltAddConformanceScript()
{
    reportNotAvailable("QvoMainWindow::sltAddConformanceScript()");
}

void QvoMainWindow::sltAddConformanceUnit()
{
    reportNotAvailable("QvoMainWindow::sltAddConformanceUnit()");
}

void QvoMainWindow::sltDeleteConformanceUnit()
{
    reportNotAvailable("QvoMainWindow::sltDeleteConformanceUnit()");
}

void QvoMainWindow::sltEditTestCaseProperties()
{
    reportNotAvailable("QvoMainWindow::sltEditTestCaseProperties()");
}

void QvoMainWindow::sltMoveUpConformanceNode()
{
    reportNotAvailable("QvoMainWindow::sltMoveUpConformanceNode()");
}

void QvoMainWindow::sltMoveDownConformanceNode()
{
    reportNotAvailable("QvoMainWindow::sltMoveDownConformanceNode()");
}

void QvoMainWindow::sltImportTestScript()
{
    reportNotAvailable("QvoMainWindow::sltImportTestScript()");
}

void QvoMainWindow::sltExportTestScript()
{
    reportNotAvailable("QvoMainWindow::sltExportTestScript()");
}

void QvoMainWindow::sltSortCurrentTestCaseFolder()
{
    reportNotAvailable("QvoMainWindow::sltSortCurrentTestCaseFolder()");
}

void QvoMainWindow::sltImportConformanceGroup()
{
    reportNotAvailable("QvoMainWindow::sltImportConformanceGroup()");
}

void QvoMainWindow::sltExportConformanceGroup()
{
    reportNotAvailable("QvoMainWindow::sltExportConformanceGroup()");
}


void QvoMainWindow::sltConformanceContextMenuRequested(const QPoint&)
{
    reportNotAvailable("QvoMainWindow::sltConformanceContextMenuRequested()");
}

void QvoMainWindow::sltConformanceViewExpanded()
{
    reportNotAvailable("QvoMainWindow::sltConformanceViewExpanded()");
}

void QvoMainWindow::sltLibContextMenuRequested(const QPoint&)
{
    reportNotAvailable("QvoMainWindow::sltLibContextMenuRequested()");
}

void QvoMainWindow::sltLibViewExpanded()
{
    reportNotAvailable("QvoMainWindow::sltLibViewExpanded()");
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
