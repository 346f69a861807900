#ifndef QVOSTARTUPPROJECTPAGE_H
#define QVOSTARTUPPROJECTPAGE_H

#include <QWizardPage>

class QCheckBox;
class QRadioButton;

// The startup wizard's one page: a new or an existing project, and whether
// the wizard appears again at the next start.
class QvoStartupProjectPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit QvoStartupProjectPage(QWidget* parent = nullptr);
    int nextId() const override;

private:
    QRadioButton* m_pNewProject = nullptr;
    QRadioButton* m_pOpenProject = nullptr;
    QCheckBox* m_pNotShowOnStartup = nullptr;
};

#endif // QVOSTARTUPPROJECTPAGE_H
