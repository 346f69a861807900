#include "qvostartupwizard.h"

#include "qvostartupprojectpage.h"

#include <QVariant>

QvoStartupWizard::QvoStartupWizard(StartupInfo& info, QWidget* parent)
    : QWizard(parent)
    , m_info(info)
{
    // The wizard's own header cuts a subtitle that wraps: the page shows it.
    setOption(QWizard::IgnoreSubTitles);
    setPage(ProjectPageId, new QvoStartupProjectPage(this));
    setStartId(ProjectPageId);
    setWindowTitle(tr("Startup Wizard"));
    connect(this, &QDialog::accepted, this, &QvoStartupWizard::sltAccepted);
}

void QvoStartupWizard::sltAccepted()
{
    // The mode follows from the type of the project loaded: no page asks for it.
    m_info.serverTest = false;
    m_info.newProject = field(QStringLiteral("projectpage.new")).toBool();
    m_info.showOnStartup = !field(QStringLiteral("projectpage.notshowonstartup")).toBool();
    close();
}
