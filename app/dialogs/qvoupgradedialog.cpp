#include "qvoupgradedialog.h"

#include "projectinfo.h"
#include "qvodialogs.h"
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
const QDir::Filters s_treeFilter = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;

// Empties a project folder by removing and creating it again.
bool recreateFolder(QDir project, const QString& name)
{
    QDir folder(project.absoluteFilePath(name));
    if (folder.exists())
        qvoRemoveDirectory(folder);
    return !project.exists(name) && project.mkdir(name);
}

// True when copy holds every file and folder of original (as the folder
// copy sees them: hidden entries and linked folders left out) with the
// same bytes.
bool sameTree(const QDir& original, const QDir& copy)
{
    const QFileInfoList entries = original.entryInfoList(s_treeFilter, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString copied = copy.absoluteFilePath(entry.fileName());
        if (entry.isDir()) {
            if (!entry.isSymLink() && !sameTree(QDir(entry.absoluteFilePath()), QDir(copied)))
                return false;
            continue;
        }
        QFile a(entry.absoluteFilePath());
        QFile b(copied);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
            return false;
        while (!a.atEnd()) {
            if (a.read(1 << 16) != b.read(1 << 16))
                return false;
        }
    }
    return true;
}

// Removes the folder's visible entries (the folder copy's view of it).
void emptyFolder(const QDir& folder)
{
    const QFileInfoList entries = folder.entryInfoList(s_treeFilter);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            QDir dir(entry.absoluteFilePath());
            qvoRemoveDirectory(dir);
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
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
    const bool updated = updateProject();
    QGuiApplication::restoreOverrideCursor();
    m_pUi->btnStart->setEnabled(true);
    m_pUi->btnStart->setText(QStringLiteral("Close"));
    m_bCanClose = true;
    if (!updated) {
        status(m_strFailure);
        QvoDialogs::warning(this, tr("Upgrade failed"), m_strFailure);
    }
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

// Nothing of the project is removed before a copy of the whole project
// folder and an export of the user's own units are made and checked; a
// failure after that puts the copy back.
bool QvoUpgradeDialog::updateProject()
{
    m_strFailure.clear();
    // Without a project folder the removals below would hit the working directory.
    const QDir project(m_projectInfo.projectDir);
    if (m_projectInfo.projectDir.isEmpty() || !project.exists())
        return fail(tr("The project has no folder."));
    QDir backup(QDir::tempPath());
    const QString backupName = QUuid::createUuid().toString();
    if (!backup.mkdir(backupName) || !backup.cd(backupName))
        return fail(tr("No backup folder can be made in \"%1\". Nothing was changed.").arg(QDir::tempPath()));

    const QString exportFile = backup.absoluteFilePath(QStringLiteral("exportConformanceGroup.xml"));
    status(QStringLiteral("Backup user defined Conformance Units to:\n\"%1\"\n").arg(exportFile));
    QvoWexProject* old = m_pMainWindow->project();
    if (!old || !old->exportUserDefinedConformanceGroup(exportFile))
        return abandon(backup, tr("The user defined conformance units could not be saved to \"%1\".").arg(exportFile));

    const QString projectFileName = QFileInfo(m_projectInfo.projectFile).fileName();
    const QDir saved(backup.absoluteFilePath(QStringLiteral("project")));
    const QString settingsBackup = saved.absoluteFilePath(projectFileName);
    status(QStringLiteral("Backup settings to:\n\"%1\"\n").arg(settingsBackup));
    if (!backup.mkdir(QStringLiteral("project")) || !QvoMainWindow::copyDirectory(saved, project, false)
        || !sameTree(project, saved))
        return abandon(backup, tr("The project could not be copied whole to \"%1\".").arg(saved.absolutePath()));

    bool replaced = true;
    for (const QString& folder : {QStringLiteral("library"), QStringLiteral("maintree")}) {
        status(QStringLiteral("Delete directory \"%1/%2\"\n").arg(m_projectInfo.projectDir, folder));
        replaced = recreateFolder(project, folder) && replaced;
    }
    status(QStringLiteral("Copy project from:\n\"%1\"\nto\n\"%2\"\n").arg(m_strInstalledPath, project.absolutePath()));
    replaced = replaced && QvoMainWindow::copyDirectory(project, QDir(m_strInstalledPath), true);
    const QString installedSettings = QStringLiteral("default.zel.xml");
    if (replaced && projectFileName != installedSettings)
        replaced = QDir(project).remove(projectFileName) && QDir(project).rename(installedSettings, projectFileName);
    if (!replaced)
        return restore(project, saved, backup, tr("The installed project could not be copied into \"%1\".").arg(project.absolutePath()));

    // The descriptor is the window's own, which the load replaces: a copy.
    const ProjectInfo info = m_projectInfo;
    if (!m_pMainWindow->loadProject(info, true))
        return restore(project, saved, backup, tr("The upgraded project could not be opened."));
    QvoWexProject* upgraded = m_pMainWindow->project();
    status(QStringLiteral("Import user defined Conformance Units from:\n\"%1\"\n").arg(exportFile));
    upgraded->importUserDefinedConformanceGroup(exportFile);
    status(QStringLiteral("Import settings from:\n\"%1\"\n").arg(settingsBackup));
    upgraded->settingsModel()->importSettings(settingsBackup);
    upgraded->settingsModel()->saveChanges();
    if (!upgraded->saveSettingsToCurrentDir())
        return fail(tr("The settings could not be written to \"%1\"; the former project is kept in \"%2\".")
                        .arg(m_projectInfo.projectFile, saved.absolutePath()));

    status(QStringLiteral("Remove temorary folder:\n\"%1\"\n").arg(backup.absolutePath()));
    qvoRemoveDirectory(backup);
    status(QStringLiteral("\nDone..."));
    return true;
}

bool QvoUpgradeDialog::fail(const QString& what)
{
    m_strFailure = what;
    return false;
}

// Before anything of the project was touched: the backup goes.
bool QvoUpgradeDialog::abandon(QDir& backup, const QString& what)
{
    qvoRemoveDirectory(backup);
    return fail(what + QLatin1Char(' ') + tr("Nothing was changed."));
}

// The project folder becomes the checked copy again.
bool QvoUpgradeDialog::restore(const QDir& project, const QDir& saved, QDir& backup, const QString& what)
{
    status(QStringLiteral("Restore project from:\n\"%1\"\n").arg(saved.absolutePath()));
    emptyFolder(project);
    if (!QvoMainWindow::copyDirectory(project, saved, true) || !sameTree(saved, project))
        return fail(what + QLatin1Char(' ')
                    + tr("The project could not be restored; its copy is kept in \"%1\".").arg(saved.absolutePath()));
    qvoRemoveDirectory(backup);
    return fail(what + QLatin1Char(' ') + tr("The project was restored as it was."));
}
