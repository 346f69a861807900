#include "qvoupgradedialog.h"

#include "projectinfo.h"
#include "qvomainwindow.h"
#include "qvoremovedirectory.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "ui_qvoupgradedialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUuid>

namespace
{
// Empties a project folder by removing and creating it again.
void recreateFolder(QDir project, const QString& name)
{
    QDir folder(project.absoluteFilePath(name));
    if (folder.exists())
        qvoRemoveDirectory(folder);
    project.mkdir(name);
}
} // namespace

QvoUpgradeDialog::QvoUpgradeDialog(ProjectInfo& info, const QString& installedPath, QvoMainWindow* window, QWidget* parent)
    : QDialog(parent)
    , m_projectInfo(info)
    , m_strInstalledPath(installedPath)
    , m_pMainWindow(window)
    , m_pUi(new Ui_UpgradeDialog)
{
    m_pUi->setupUi(this);
    initialize();
}

QvoUpgradeDialog::~QvoUpgradeDialog() = default;

void QvoUpgradeDialog::initialize()
{
    m_bCanClose = true;
    connect(m_pUi->btnStart, &QPushButton::clicked, this, &QvoUpgradeDialog::sltStartClicked, Qt::UniqueConnection);
    connect(m_pUi->btnCancel, &QPushButton::clicked, this, &QvoUpgradeDialog::sltCancelClicked, Qt::UniqueConnection);
}

void QvoUpgradeDialog::closeEvent(QCloseEvent* event)
{
    if (m_bCanClose)
        event->accept();
    else
        event->ignore();
}

void QvoUpgradeDialog::reject()
{
    if (m_bCanClose)
        QDialog::reject();
}

void QvoUpgradeDialog::sltStartClicked()
{
    // After an upgrade the Start button reads "Close".
    if (!m_pUi->btnCancel->isEnabled()) {
        reject();
        return;
    }
    m_bCanClose = false;
    m_pUi->btnStart->setEnabled(false);
    m_pUi->btnCancel->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    updateProject();
    QGuiApplication::restoreOverrideCursor();
    m_pUi->btnStart->setEnabled(true);
    m_pUi->btnStart->setText(QStringLiteral("Close"));
    m_bCanClose = true;
}

void QvoUpgradeDialog::sltCancelClicked()
{
    reject();
}

void QvoUpgradeDialog::status(const QString& line)
{
    m_pUi->txtStatus->append(line);
    QCoreApplication::processEvents();
}

bool QvoUpgradeDialog::updateProject()
{
    // Without a project folder the removals below would hit the working directory.
    const QDir project(m_projectInfo.projectDir);
    if (m_projectInfo.projectDir.isEmpty() || !project.exists())
        return false;
    QDir backup(QDir::tempPath());
    const QString backupName = QUuid::createUuid().toString();
    if (!backup.mkdir(backupName) || !backup.cd(backupName))
        return false;

    const QString exportFile = backup.absoluteFilePath(QStringLiteral("exportConformanceGroup.xml"));
    status(QStringLiteral("Backup user defined Conformance Units to:\n\"%1\"\n").arg(exportFile));
    if (QvoWexProject* old = m_pMainWindow->project())
        old->exportUserDefinedConformanceGroup(exportFile);

    const QString projectFileName = QFileInfo(m_projectInfo.projectFile).fileName();
    const QString settingsBackup = backup.absoluteFilePath(projectFileName);
    status(QStringLiteral("Backup settings to:\n\"%1\"\n").arg(settingsBackup));
    QFile::copy(m_projectInfo.projectFile, settingsBackup);

    for (const QString& folder : {QStringLiteral("library"), QStringLiteral("maintree")}) {
        status(QStringLiteral("Delete directory \"%1/%2\"\n").arg(m_projectInfo.projectDir, folder));
        recreateFolder(project, folder);
    }

    status(QStringLiteral("Copy project from:\n\"%1\"\nto\n\"%2\"\n").arg(m_strInstalledPath, project.absolutePath()));
    QvoMainWindow::copyDirectory(project, QDir(m_strInstalledPath), true);
    QDir(project).remove(projectFileName);
    QDir(project).rename(QStringLiteral("default.zel.xml"), projectFileName);

    // The descriptor is the window's own, which the load replaces: a copy.
    const ProjectInfo info = m_projectInfo;
    m_pMainWindow->loadProject(info, true);
    if (QvoWexProject* upgraded = m_pMainWindow->project()) {
        status(QStringLiteral("Import user defined Conformance Units from:\n\"%1\"\n").arg(exportFile));
        upgraded->importUserDefinedConformanceGroup(exportFile);
        status(QStringLiteral("Import settings from:\n\"%1\"\n").arg(settingsBackup));
        upgraded->settingsModel()->importSettings(settingsBackup);
        upgraded->settingsModel()->saveChanges();
        upgraded->saveSettingsToCurrentDir();
    }

    status(QStringLiteral("Remove temorary folder:\n\"%1\"\n").arg(backup.absolutePath()));
    qvoRemoveDirectory(backup);
    status(QStringLiteral("\nDone..."));
    return true;
}
