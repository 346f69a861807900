#ifndef QVOUPGRADEDIALOG_H
#define QVOUPGRADEDIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class QvoMainWindow;
class Ui_UpgradeDialog;
class ProjectInfo;

// Replaces the open project's scripts and library by those of the installed
// default project of its profile, keeping the user's own conformance units
// and the values of the settings the new project still has.
class QvoUpgradeDialog : public QDialog
{
    Q_OBJECT

public:
    // info is the window's project descriptor; the window's project is
    // replaced during the upgrade.
    QvoUpgradeDialog(ProjectInfo& info, const QString& installedPath, QvoMainWindow* window, QWidget* parent = nullptr);
    ~QvoUpgradeDialog() override;

    void initialize();
    void cleanup() {}
    // The upgrade itself; false only when no backup folder can be made or
    // the project has no folder.
    bool updateProject();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape must not close the dialog while the upgrade runs either.
    void reject() override;

private slots:
    void sltStartClicked();
    void sltCancelClicked();

private:
    void status(const QString& line);

    ProjectInfo& m_projectInfo;
    QString m_strInstalledPath;
    QvoMainWindow* m_pMainWindow;
    std::unique_ptr<Ui_UpgradeDialog> m_pUi;
    bool m_bCanClose = true;
};

#endif // QVOUPGRADEDIALOG_H
