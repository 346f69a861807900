#ifndef QVOUPGRADEDIALOG_H
#define QVOUPGRADEDIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_UpgradeDialog;

// Shows the upgrade of a project folder to the installed default project of
// its profile (QvoProjectUpgrade does the work): Start runs it once and
// lists its steps, then reads "Close".
class QvoUpgradeDialog : public QDialog
{
    Q_OBJECT

public:
    // projectFile: the project's settings file; installedPath: the folder
    // of the installed default project.
    QvoUpgradeDialog(const QString& projectFile, const QString& installedPath, QWidget* parent = nullptr);
    ~QvoUpgradeDialog() override;

    void initialize();
    void cleanup() {}
    // The upgrade itself; false, with failure() saying what failed and what
    // became of the project, when the project was not upgraded.
    bool updateProject();
    QString failure() const { return m_strFailure; }
    // True once Start ran the upgrade: the project folder may have
    // changed, and whoever has the project open reads it again.
    bool started() const { return m_bStarted; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape must not close the dialog while the upgrade runs either.
    void reject() override;

private slots:
    void sltStartClicked();
    void sltCancelClicked();

private:
    void status(const QString& line);

    QString m_strProjectFile;
    QString m_strInstalledPath;
    std::unique_ptr<Ui_UpgradeDialog> m_pUi;
    bool m_bCanClose = true;
    bool m_bStarted = false;
    QString m_strFailure;
};

#endif // QVOUPGRADEDIALOG_H
