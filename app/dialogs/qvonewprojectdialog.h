#ifndef QVONEWPROJECTDIALOG_H
#define QVONEWPROJECTDIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class QDir;
class Ui_CreateProjectDialog;

// The choice of New Project, written only when the dialog is accepted.
struct _NewProjectSettings
{
    // The chosen default project came from "ServerProjects".
    bool isServer = false;
    QString projectProfile;
    // The absolute path of the default project's folder: the copy source.
    QString defaultProjectDir;
    // The cleaned path of the new project file.
    QString projectFile;
};

// Asks which installed default project a new project copies, under which
// name and where.
class QvoNewProjectDialog : public QDialog
{
    Q_OBJECT

public:
    QvoNewProjectDialog(_NewProjectSettings& settings, const QString& location, QWidget* parent = nullptr);
    ~QvoNewProjectDialog() override;

    void initialize();
    void cleanup() {}
    // Appends the default projects of one installation folder to the choice.
    void loadProjects(const QString& folder, const QString& prefix, const QString& suffix, bool isServer);
    bool isWexProject(const QDir& dir, QString& profile);
    // False, with the reason logged, for a path inside an installation folder.
    bool validateNewProjectLocation(const QString& path);

private slots:
    void sltBrowseClicked();
    void sltDataChanged();
    void sltAccept();

private:
    _NewProjectSettings& m_settings;
    QString m_strLocation;
    std::unique_ptr<Ui_CreateProjectDialog> m_pUi;
};

#endif // QVONEWPROJECTDIALOG_H
