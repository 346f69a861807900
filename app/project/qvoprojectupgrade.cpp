#include "qvoprojectupgrade.h"

#include "qvoapplicationinterface.h"
#include "qvodamagedfile.h"
#include "qvolibmodel.h"
#include "qvolibnode.h"
#include "qvoremovedirectory.h"
#include "qvosettingsmodel.h"
#include "qvouserfile.h"
#include "qvowexproject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace
{
// Hidden files are the user's too: every copy and comparison takes them.
const QDir::Filters s_allEntries = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
const QString s_installedSettings = QStringLiteral("default.zel.xml");
const QString s_installedPrefix = QStringLiteral("default.");
const QStringList s_scriptFolders{QStringLiteral("library"), QStringLiteral("maintree")};

bool isBackupFolder(const QString& name)
{
    return name.startsWith(QvoProjectUpgrade::backupFolderPrefix());
}

// The paths of the files, links and folders below root, relative to base;
// folders end in "/". Linked folders are not entered.
QStringList treeEntries(const QString& root, const QDir& base)
{
    QStringList entries;
    if (!QFileInfo(root).isDir())
        return entries;
    QDirIterator it(root, s_allEntries, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const bool folder = entry.isDir() && !entry.isSymLink();
        entries << base.relativeFilePath(entry.absoluteFilePath()) + (folder ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

bool sameBytes(const QString& first, const QString& second)
{
    QFile a;
    QFile b;
    if (!qvoOpenRegularFile(first, a, QIODevice::ReadOnly) || !qvoOpenRegularFile(second, b, QIODevice::ReadOnly)
        || a.size() != b.size())
        return false;
    while (!a.atEnd()) {
        if (a.read(1 << 16) != b.read(1 << 16))
            return false;
    }
    return true;
}

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// A link's target as it was written: a relative link stays relative, so
// that it leads to the same place once it is back where it was.
QString linkText(const QString& path)
{
    QByteArray target(4096, '\0');
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return size < 0 || size >= target.size() ? QString() : QFile::decodeName(target.left(int(size)));
}

// Links are compared as links, never through what they lead to.
bool sameContent(const QString& original, const QString& copy)
{
    if (isLink(original))
        return isLink(copy) && linkText(original) == linkText(copy);
    return !isLink(copy) && sameBytes(original, copy);
}

// A target that already holds the content is left alone: a file that could
// not be removed is then no failure when it is put back. A link is copied
// as a link: what it leads to is not the project's to copy.
bool copyFile(const QString& source, const QString& target)
{
    if (QFileInfo::exists(target) || isLink(target)) {
        if (sameContent(source, target))
            return true;
        QFile::remove(target);
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    if (!isLink(source))
        return qvoCopyFile(source, target);
    const QString text = linkText(source);
    return !text.isEmpty()
        && ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(target).constData()) == 0;
}

bool copyEntry(const QFileInfo& entry, const QString& target);

// Copies every entry of source into target, replacing files of the same
// name. False when anything failed.
bool copyTree(const QString& source, const QString& target)
{
    bool copied = QDir().mkpath(target);
    for (const QFileInfo& entry : QDir(source).entryInfoList(s_allEntries))
        copied = copyEntry(entry, target + QLatin1Char('/') + entry.fileName()) && copied;
    return copied;
}

// True when copy holds exactly the entries of original, with the same content.
bool sameTree(const QString& original, const QString& copy)
{
    const QDir originalDir(original);
    const QDir copyDir(copy);
    const QStringList entries = treeEntries(original, originalDir);
    if (entries != treeEntries(copy, copyDir))
        return false;
    for (const QString& entry : entries) {
        if (!entry.endsWith(QLatin1Char('/')) && !sameContent(originalDir.filePath(entry), copyDir.filePath(entry)))
            return false;
    }
    return true;
}

// One entry of a folder: a file, a link or a whole folder.
bool copyEntry(const QFileInfo& entry, const QString& target)
{
    if (entry.isDir() && !entry.isSymLink())
        return copyTree(entry.absoluteFilePath(), target);
    return copyFile(entry.absoluteFilePath(), target);
}

bool sameEntry(const QFileInfo& entry, const QString& copy)
{
    if (entry.isDir() && !entry.isSymLink())
        return sameTree(entry.absoluteFilePath(), copy);
    return sameContent(entry.absoluteFilePath(), copy);
}

// The project folder's entries but its backups.
QFileInfoList projectEntries(const QString& project)
{
    QFileInfoList entries;
    for (const QFileInfo& entry : QDir(project).entryInfoList(s_allEntries)) {
        if (!isBackupFolder(entry.fileName()))
            entries << entry;
    }
    return entries;
}

// Removes a file, or a folder with everything in it; the path that stayed
// in the way, or empty.
QString removeEntry(const QFileInfo& entry)
{
    if (entry.isDir() && !entry.isSymLink()) {
        QDir dir(entry.absoluteFilePath());
        QString blocked;
        qvoRemoveDirectory(dir, &blocked);
        return blocked;
    }
    return QFile::remove(entry.absoluteFilePath()) ? QString() : entry.absoluteFilePath();
}

// "name." of the project's files: its settings file "name.zel.xml" gives
// "name.selection.xml" and "name.results.xml" as the window names them.
QString projectFilePrefix(const QString& settingsFileName)
{
    const QString suffix = QStringLiteral("zel.xml");
    return settingsFileName.endsWith(suffix) ? settingsFileName.chopped(suffix.size())
                                             : QFileInfo(settingsFileName).completeBaseName() + QLatin1Char('.');
}

// The project of a settings file as the window opens it, with its
// selection; null, with the reason in error, when it cannot be read.
std::unique_ptr<QvoWexProject> openProject(const QString& settingsFile, QString& error)
{
    auto project = std::make_unique<QvoWexProject>();
    const QString prefix = QFileInfo(settingsFile).absolutePath() + QLatin1Char('/')
        + projectFilePrefix(QFileInfo(settingsFile).fileName());
    project->setSettingsFile(settingsFile);
    project->setSelectionFile(prefix + QStringLiteral("selection.xml"));
    project->setResultsFile(prefix + QStringLiteral("results.xml"));
    if (!project->loadFromCurrentDir()) {
        error = project->loadError();
        return nullptr;
    }
    project->loadSelection();
    return project;
}

// Shows a kept library script in the library tree, with the folders on the
// way; descriptions come from the former library tree where it had them.
void addToLibraryTree(QvoLibModel* model, const QvoLibModel* former, const QString& relativePath)
{
    const QStringList names = relativePath.split(QLatin1Char('/'));
    QvoLibNode* node = model->rootNode();
    for (int i = 0; i < names.size() && node; ++i) {
        const bool script = i == names.size() - 1;
        QvoLibNode* child = nullptr;
        for (QvoLibNode* candidate : node->children()) {
            if (candidate->name() == names.at(i))
                child = candidate;
        }
        if (!child) {
            const QvoLibNode* old = former->getNodeByRelativeFilePath(names.mid(0, i + 1).join(QLatin1Char('/')));
            const QString description = old ? old->description() : QString();
            const QModelIndex parent = model->indexFromNode(node);
            if (script)
                model->addScript(parent, names.at(i), description);
            else
                model->addFolder(parent, names.at(i), description);
            for (QvoLibNode* candidate : node->children()) {
                if (candidate->name() == names.at(i))
                    child = candidate;
            }
        }
        node = child;
    }
}
} // namespace

QvoProjectUpgrade::QvoProjectUpgrade(const QString& projectFile, const QString& installedPath)
    : m_strProjectFile(QFileInfo(projectFile).absoluteFilePath())
    , m_strProjectDir(QFileInfo(projectFile).absolutePath())
    , m_strInstalledPath(QDir(installedPath).absolutePath())
{
}

QString QvoProjectUpgrade::backupFolderPrefix()
{
    return QStringLiteral("upgrade-backup-");
}

void QvoProjectUpgrade::report(const QString& line)
{
    if (m_progress)
        m_progress(line);
}

// Nothing of the project is removed before the user's units are exported
// and a copy of the whole project folder is made and checked; a failure
// after that puts the copy back, and the copy stays either way.
bool QvoProjectUpgrade::run(const Progress& progress)
{
    m_progress = progress;
    m_strFailure.clear();
    m_strBackup.clear();
    m_lstKept.clear();
    m_lstReplaced.clear();
    if (!QFileInfo(m_strProjectFile).isFile())
        return fail(tr("The project file \"%1\" does not exist. Nothing was changed.").arg(m_strProjectFile));
    if (!QFileInfo(m_strInstalledPath).isDir() || QDir(m_strInstalledPath) == QDir(m_strProjectDir))
        return fail(tr("The installed project \"%1\" cannot be used. Nothing was changed.").arg(m_strInstalledPath));

    // The upgrade replaces what the script folders hold: through a link it
    // would write into a folder outside the project.
    for (const QString& folder : s_scriptFolders) {
        const QString path = QDir(m_strProjectDir).absoluteFilePath(folder);
        if (isLink(path))
            return fail(tr("\"%1\" is a link to \"%2\": the upgrade replaces the scripts in it and never writes "
                           "through a link. Replace the link by a copy of the folder it leads to, then open the project "
                           "again. Nothing was changed.")
                            .arg(QDir::toNativeSeparators(path), linkText(path)));
    }
    QString error;
    const std::unique_ptr<QvoWexProject> former = openProject(m_strProjectFile, error);
    if (!former)
        return fail(tr("The project cannot be read: %1 Nothing was changed.").arg(error));
    QTemporaryDir scratch;
    const QString unitsExport = scratch.filePath(QStringLiteral("exportConformanceGroup.xml"));
    report(QStringLiteral("Export user defined Conformance Units to:\n\"%1\"\n").arg(unitsExport));
    if (!scratch.isValid() || !former->exportUserDefinedConformanceGroup(unitsExport))
        return fail(tr("The user defined conformance units could not be saved to \"%1\". Nothing was changed.").arg(unitsExport));

    if (!makeBackup() || !replaceByInstalled())
        return false;
    putBackUserFiles();
    if (!finishProject(unitsExport, *former))
        return false;
    report(QStringLiteral("\nDone. The project as it was before is kept in:\n\"%1\"\nRemove that folder when you no longer "
                          "need it.")
               .arg(m_strBackup));
    qvoLog(Info, tr("The project was upgraded; the project as it was before is kept in \"%1\".").arg(m_strBackup),
           QStringLiteral("QvoProjectUpgrade"));
    return true;
}

bool QvoProjectUpgrade::makeBackup()
{
    const QDir project(m_strProjectDir);
    const QString name = QFileInfo(qvoFreeTimestampedPath(project.filePath(backupFolderPrefix()))).fileName();
    if (!project.mkdir(name))
        return fail(tr("No backup folder can be made in \"%1\". Nothing was changed.").arg(m_strProjectDir));
    m_strBackup = project.absoluteFilePath(name);
    report(QStringLiteral("Backup project to:\n\"%1\"\n").arg(m_strBackup));
    const QFileInfoList entries = projectEntries(m_strProjectDir);
    bool same = true;
    for (const QFileInfo& entry : entries)
        same = copyEntry(entry, QDir(m_strBackup).filePath(entry.fileName())) && same;
    // Checked against the project (without its backups), and complete.
    for (const QFileInfo& entry : entries)
        same = same && sameEntry(entry, QDir(m_strBackup).filePath(entry.fileName()));
    same = same && QDir(m_strBackup).entryList(s_allEntries).size() == entries.size();
    if (!same)
        return abandon(tr("The project could not be copied whole to \"%1\".").arg(m_strBackup));
    return true;
}

// The installed project's files replace the project's scripts and library.
// Its "default.*" files take the project's name: the settings file always,
// the others (selection, results) only where the project has none, since
// the user's own are kept.
bool QvoProjectUpgrade::replaceByInstalled()
{
    const QDir project(m_strProjectDir);
    for (const QString& folder : s_scriptFolders) {
        report(QStringLiteral("Delete directory \"%1/%2\"\n").arg(m_strProjectDir, folder));
        const QFileInfo entry(project.absoluteFilePath(folder));
        const QString blocked = entry.exists() ? removeEntry(entry) : QString();
        if (!blocked.isEmpty())
            return restore(tr("\"%1\" could not be removed.").arg(blocked));
    }
    report(QStringLiteral("Copy project from:\n\"%1\"\nto\n\"%2\"\n").arg(m_strInstalledPath, m_strProjectDir));
    const QString prefix = projectFilePrefix(QFileInfo(m_strProjectFile).fileName());
    QStringList failed;
    for (const QFileInfo& entry : QDir(m_strInstalledPath).entryInfoList(s_allEntries)) {
        QString name = entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            if (!copyTree(entry.absoluteFilePath(), project.absoluteFilePath(name)))
                failed << name;
            continue;
        }
        if (name == s_installedSettings) {
            name = QFileInfo(m_strProjectFile).fileName();
        } else if (name.startsWith(s_installedPrefix)) {
            name = prefix + name.mid(s_installedPrefix.size());
            if (project.exists(name))
                continue;
        }
        if (!copyFile(entry.absoluteFilePath(), project.absoluteFilePath(name)))
            failed << name;
    }
    if (!failed.isEmpty())
        return restore(tr("The installed project could not be copied into \"%1\": \"%2\" failed.")
                           .arg(m_strProjectDir, failed.join(QStringLiteral("\", \""))));
    return true;
}

// Every file and folder of the user's "library" and "maintree" that the
// installed project does not have comes back from the backup.
void QvoProjectUpgrade::putBackUserFiles()
{
    const QDir backup(m_strBackup);
    const QDir installed(m_strInstalledPath);
    const QDir project(m_strProjectDir);
    for (const QString& folder : s_scriptFolders) {
        const QStringList installedEntries = treeEntries(installed.absoluteFilePath(folder), installed);
        for (const QString& entry : treeEntries(backup.absoluteFilePath(folder), backup)) {
            // A link where the installed project has a folder of that name
            // gives way to the folder, as an edited script does to its new
            // version.
            if (installedEntries.contains(entry)
                || (isLink(backup.filePath(entry)) && installedEntries.contains(entry + QLatin1Char('/')))) {
                if (!entry.endsWith(QLatin1Char('/')) && !sameContent(backup.filePath(entry), installed.filePath(entry)))
                    m_lstReplaced << entry;
                continue;
            }
            m_lstKept << entry;
            if (entry.endsWith(QLatin1Char('/')))
                project.mkpath(entry);
            else
                copyFile(backup.filePath(entry), project.filePath(entry));
        }
    }
    for (const QString& entry : m_lstKept) {
        if (!entry.endsWith(QLatin1Char('/')))
            report(QStringLiteral("Kept %1").arg(describe(entry)));
    }
    for (const QString& entry : m_lstReplaced)
        report(QStringLiteral("Replaced by the installed version: %1").arg(describe(entry)));
}

// An entry of the project as it was, in quotes; a link says where it leads.
QString QvoProjectUpgrade::describe(const QString& entry) const
{
    const QString path = QDir(m_strBackup).filePath(entry);
    const QString quoted = QStringLiteral("\"%1\"").arg(entry);
    return isLink(path) ? quoted + QStringLiteral(" (a link to \"%1\")").arg(linkText(path)) : quoted;
}

// The upgraded project gets the user's units, settings and library
// scripts back and is saved with them; its selection file is the user's.
bool QvoProjectUpgrade::finishProject(const QString& unitsExport, const QvoWexProject& former)
{
    for (const QString& entry : m_lstKept) {
        if (!entry.endsWith(QLatin1Char('/')) && !sameContent(QDir(m_strBackup).filePath(entry), QDir(m_strProjectDir).filePath(entry)))
            return restore(tr("The file %1 could not be kept.").arg(describe(entry)));
    }
    QString error;
    const std::unique_ptr<QvoWexProject> upgraded = openProject(m_strProjectFile, error);
    if (!upgraded)
        return restore(tr("The upgraded project could not be opened: %1").arg(error));
    report(QStringLiteral("Import user defined Conformance Units from:\n\"%1\"\n").arg(unitsExport));
    if (!upgraded->importUserDefinedConformanceGroup(unitsExport, &error))
        return restore(error);

    // Kept library scripts show in the library tree (hidden files and
    // linked folders do not).
    const QString library = s_scriptFolders.first() + QLatin1Char('/');
    for (const QString& kept : m_lstKept) {
        const QString inLibrary = kept.mid(library.size());
        if (kept.startsWith(library) && !kept.endsWith(QLatin1Char('/'))
            && !QFileInfo(QDir(m_strProjectDir).filePath(kept)).isDir() && !inLibrary.startsWith(QLatin1Char('.'))
            && !inLibrary.contains(QStringLiteral("/.")) && !upgraded->libModel()->getNodeByRelativeFilePath(inLibrary))
            addToLibraryTree(upgraded->libModel(), former.libModel(), inLibrary);
    }

    const QString settingsBackup = QDir(m_strBackup).filePath(QFileInfo(m_strProjectFile).fileName());
    report(QStringLiteral("Import settings from:\n\"%1\"\n").arg(settingsBackup));
    upgraded->settingsModel()->importSettings(settingsBackup);
    upgraded->settingsModel()->saveChanges();
    if (!upgraded->saveToCurrentDir() || !upgraded->saveSelection())
        return restore(tr("The upgraded project could not be saved."));
    return true;
}

bool QvoProjectUpgrade::fail(const QString& what)
{
    m_strFailure = what;
    qvoLog(Error, what, QStringLiteral("QvoProjectUpgrade"));
    return false;
}

// Before anything of the project was touched: the incomplete backup goes.
bool QvoProjectUpgrade::abandon(const QString& what)
{
    QDir backup(m_strBackup);
    qvoRemoveDirectory(backup);
    m_strBackup.clear();
    return fail(what + QLatin1Char(' ') + tr("Nothing was changed."));
}

// The project folder becomes the backup again; the backup stays.
bool QvoProjectUpgrade::restore(const QString& what)
{
    report(QStringLiteral("Restore project from:\n\"%1\"\n").arg(m_strBackup));
    for (const QFileInfo& entry : projectEntries(m_strProjectDir))
        removeEntry(entry);
    bool restored = true;
    for (const QFileInfo& entry : QDir(m_strBackup).entryInfoList(s_allEntries)) {
        const QString target = QDir(m_strProjectDir).absoluteFilePath(entry.fileName());
        restored = copyEntry(entry, target) && sameEntry(entry, target) && restored;
    }
    if (!restored)
        return fail(what + QLatin1Char(' ')
                    + tr("The project could not be restored; it is kept as it was in \"%1\".").arg(m_strBackup));
    return fail(what + QLatin1Char(' ') + tr("The project was restored as it was; a copy is also kept in \"%1\".").arg(m_strBackup));
}
