/*
 * Builds the startup wizard's single page and publishes its three choices as fields, which the
 * wizard reads by name once it is accepted.
 */
#include "qvostartupprojectpage.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

QvoStartupProjectPage::QvoStartupProjectPage(QWidget* parent)
    : QWizardPage(parent)
    , m_pNewProject(new QRadioButton(tr("Create a new project"), this))
    , m_pOpenProject(new QRadioButton(tr("Open an existing project"), this))
    , m_pNotShowOnStartup(new QCheckBox(tr("Don't show this wizard again on startup"), this))
{
    setTitle(tr("Select Action"));
    // The text is set on the page even though a label displays it, because the label below takes
    // it from subTitle().
    setSubTitle(tr("Choose what you want to do.\nIf this is the first time you're using this tool you'll probably want "
                   "to create a new project."));
    // Wrapped in a label of the page's own, whose layout gives it every line.
    auto* subTitleLabel = new QLabel(subTitle(), this);
    subTitleLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(subTitleLabel);
    layout->addSpacing(subTitleLabel->fontMetrics().height() / 2);
    layout->addWidget(m_pNewProject);
    layout->addWidget(m_pOpenProject);
    layout->addStretch();
    layout->addWidget(m_pNotShowOnStartup);
    // A choice exists even if the user touches nothing.
    m_pNewProject->setChecked(true);

    registerField(QStringLiteral("projectpage.new"), m_pNewProject);
    registerField(QStringLiteral("projectpage.open"), m_pOpenProject);
    registerField(QStringLiteral("projectpage.notshowonstartup"), m_pNotShowOnStartup);
}

int QvoStartupProjectPage::nextId() const
{
    // -1 tells QWizard that no page follows, so it offers Finish here.
    return -1;
}
