#ifndef QVOSTARTUPWIZARD_H
#define QVOSTARTUPWIZARD_H

#include <QWizard>

// The wizard's result, written only when it is finished.
struct StartupInfo
{
    bool newProject = false;
    // No page offers the mode: always false, and nobody reads it.
    bool serverTest = false;
    bool showOnStartup = true;
};

// Greets the user at an interactive start: create a new project or open an
// existing one.
class QvoStartupWizard : public QWizard
{
    Q_OBJECT

public:
    static constexpr int ProjectPageId = 1;

    QvoStartupWizard(StartupInfo& info, QWidget* parent = nullptr);

private slots:
    void sltAccepted();

private:
    StartupInfo& m_info;
};

#endif // QVOSTARTUPWIZARD_H
