#ifndef QVOUPGRADEDIALOG_H
#define QVOUPGRADEDIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class QDir;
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
    // The upgrade itself; false, with failure() saying what failed, when the
    // project could not be upgraded. The project is then left as it was
    // unless failure() says otherwise.
    bool updateProject();
    QString failure() const { return m_strFailure; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape must not close the dialog while the upgrade runs either.
    void reject() override;

private slots:
    void sltStartClicked();
    void sltCancelClicked();

private:
    void status(const QString& line);
    bool fail(const QString& what);
    bool abandon(QDir& backup, const QString& what);
    bool restore(const QDir& project, const QDir& saved, QDir& backup, const QString& what);

    ProjectInfo& m_projectInfo;
    QString m_strInstalledPath;
    QvoMainWindow* m_pMainWindow;
    std::unique_ptr<Ui_UpgradeDialog> m_pUi;
    bool m_bCanClose = true;
    QString m_strFailure;
};

#endif // QVOUPGRADEDIALOG_H
