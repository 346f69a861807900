#include "qvowexproject.h"

#include "qvoapplicationinterface.h"
#include "qvocertificatefiles.h"
#include "qvoclienttraceinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvodamagedfile.h"
#include "qvoglobals.h"
#include "qvolibmodel.h"
#include "qvoprofile.h"
#include "qvoprofilemodel.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvosamefile.h"
#include "qvosavefile.h"
#include "qvosettingsfileprotection.h"
#include "qvosettingsmodel.h"
#include "qvostorageengineinterface.h"
#include "qvouserfile.h"
#include "qvoxmlsupport.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace
{
const QString s_strEngineName = QStringLiteral("QArbelPlugin");
const QString s_strCatalogueFile = QStringLiteral("uaprofiles.xml");
const QString s_strLibraryFile = QStringLiteral("libmodel.xml");
const QString s_strTraceFile = QStringLiteral("trace.dat");
const QString s_strPkiFolder = QStringLiteral("PKI");
const QString s_strStandardServerProfile = QStringLiteral("Standard UA Server");

const QString& loadSource()
{
    static const QString source = QStringLiteral("QvoWexProject::loadFromCurrentDir()");
    return source;
}

const QString& saveSource()
{
    static const QString source = QStringLiteral("QvoWexProject::saveToCurrentDir()");
    return source;
}

// A file there is worth keeping; an empty one holds nothing to lose, and a
// folder in a file's place is no file that was read.
bool holdsData(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QString callCount(int count)
{
    return count == 1 ? QvoWexProject::tr("1 recorded call") : QvoWexProject::tr("%1 recorded calls").arg(count);
}

// Why a file an engine wrote could not be written: the engines report only
// that it failed, the system knows why a file does not open for writing.
QString writeFailureReason(const QString& path)
{
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting();
    return QvoWexProject::tr("the file could not be written");
}

// The path of a location "xml://path"; empty for any other scheme ("csv"
// and "mysql" are refused, and so is "XML") or an empty path.
QString xmlPath(const QString& location)
{
    const int separator = location.indexOf(QStringLiteral("://"));
    if (separator < 0 || location.left(separator) != QLatin1String("xml"))
        return QString();
    return location.mid(separator + 3);
}

QvoWexProject::ClientTraceFactory& clientTraceFactory()
{
    static QvoWexProject::ClientTraceFactory factory;
    return factory;
}
} // namespace

void QvoWexProject::setClientTraceFactory(ClientTraceFactory factory)
{
    clientTraceFactory() = std::move(factory);
}

QvoWexProject::QvoWexProject(QObject* parent)
    : QObject(parent)
    , m_pProfileModel(new QvoProfileModel(this))
    , m_pConformanceModel(new QvoConformanceModel(this))
    , m_pSettingsModel(new QvoSettingsModel(this))
    , m_pLibModel(new QvoLibModel(this))
    , m_pResultModel(new QvoResultModel(this))
{
    if (clientTraceFactory())
        m_pClientTraceModel = clientTraceFactory()(ClientTraceCapacity, this);
    // The run node goes with the results cleared or its row removed.
    connect(m_pResultModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_pRunNode = nullptr; });
    connect(m_pResultModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                const int row = m_pRunNode ? m_pRunNode->row() : -1;
                if (!parent.isValid() && row >= first && row <= last)
                    m_pRunNode = nullptr;
            });
}

QvoWexProject::~QvoWexProject()
{
    // The models first: their rows point at the catalogue's nodes.
    delete m_pProfileModel;
    delete m_pConformanceModel;
    delete m_pSettingsModel;
    delete m_pLibModel;
    delete m_pResultModel;
    delete m_pClientTraceModel;
    deleteCatalogueNodes();
}

bool QvoWexProject::isModified() const
{
    // Calls recorded by a run that keeps none of them are no change.
    return m_pConformanceModel->m_bModified || m_pLibModel->m_bModified || m_pSettingsModel->m_bModified
        || m_pResultModel->isModified()
        || (m_bClientTraceKept && m_pClientTraceModel && m_pClientTraceModel->isModified());
}

void QvoWexProject::setSettingsFile(const QString& path)
{
    m_strSettingsFile = path;
    m_dirProject = QDir(path);
    m_dirProject.cdUp();
}

QString QvoWexProject::projectFilePath(const QString& fileName) const
{
    return m_dirProject.absoluteFilePath(fileName);
}

// Without a settings file the directory would be the working directory:
// a project never loads from or writes into a folder nobody named.
bool QvoWexProject::hasProjectDirectory() const
{
    return !m_strSettingsFile.isEmpty() && m_dirProject.exists();
}

// A project whose files could not be read holds nothing of them: saving it
// would write that nothing over them.
bool QvoWexProject::mayWriteProjectDirectory() const
{
    return hasProjectDirectory() && !m_bReadRefused;
}

QvoStorageEngineInterface* QvoWexProject::storageEngine() const
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    return application ? application->getStorageEngine(s_strEngineName) : nullptr;
}

bool QvoWexProject::loadSettingsFromCurrentDir()
{
    QvoStorageEngineInterface* engine = hasProjectDirectory() ? storageEngine() : nullptr;
    if (!engine)
        return false;
    // A failed load leaves the model as it was, edits and flag included.
    const bool loaded = engine->loadModel(m_pSettingsModel, m_strSettingsFile);
    if (loaded)
        m_pSettingsModel->m_bModified = false;
    return loaded;
}

QvoStorageEngineInterface* QvoWexProject::writingEngine()
{
    if (!mayWriteProjectDirectory()) {
        m_lstSaveErrors << tr("\"%1\": the project folder is missing or was not read whole")
                               .arg(m_dirProject.absolutePath());
        return nullptr;
    }
    QvoStorageEngineInterface* engine = storageEngine();
    if (!engine)
        m_lstSaveErrors << tr("Can't find QArbelPlugin");
    return engine;
}

bool QvoWexProject::saveSettingsToCurrentDir()
{
    m_lstSaveErrors.clear();
    QvoStorageEngineInterface* engine = writingEngine();
    return engine && saveSettingsFile(engine);
}

bool QvoWexProject::saveSettingsFile(QvoStorageEngineInterface* engine)
{
    // The file holds the login password when one is set: owner-only.
    QvoSettingsFileProtection protection(*m_pSettingsModel, m_strSettingsFile);
    const bool written = engine->saveModel(m_pSettingsModel, m_strSettingsFile);
    const bool saved = protection.finish(written) && written;
    if (saved)
        m_pSettingsModel->m_bModified = false;
    else
        reportNotWritten(m_strSettingsFile, writeFailureReason(m_strSettingsFile));
    return saved;
}

bool QvoWexProject::loadSelection()
{
    m_pConformanceModel->clearSelection();
    m_strDamagedSelection.clear();
    // Read as a selection, another file of the project would count as
    // damaged and be renamed aside.
    const QString refusal = refusedAs(m_strSelectionFile, false);
    if (!refusal.isEmpty()) {
        qvoReportFileProblem(Error, refusal, QStringLiteral("QvoWexProject::loadSelection()"));
        return false;
    }
    // A named pipe would hold the project until some program wrote to it;
    // one given as input (-l <(...)) is read as it comes.
    if (m_strSelectionFile != m_strInputSelection && qvoIsSpecialFile(m_strSelectionFile)) {
        qvoReportFileProblem(Error,
                             tr("Cannot read \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(m_strSelectionFile), notRegularText(m_strSelectionFile)),
                             QStringLiteral("QvoWexProject::loadSelection()"));
        return false;
    }
    const bool loaded = m_pConformanceModel->loadSelection(m_strSelectionFile);
    m_lstUnmatchedSelection = m_pConformanceModel->unmatchedSelection();
    // Reported by the model; kept before a selection is saved in its place.
    if (!loaded && QFileInfo::exists(m_strSelectionFile))
        m_strDamagedSelection = m_strSelectionFile;
    return loaded;
}

bool QvoWexProject::saveSelection()
{
    m_lstSaveErrors.clear();
    if (!m_strInputSelection.isEmpty() && m_strSelectionFile == m_strInputSelection)
        return true;
    QString refusal = refusedAs(m_strSelectionFile, false);
    if (refusal.isEmpty() && qvoIsSpecialFile(m_strSelectionFile))
        refusal = tr("Cannot write \"%1\": %2")
                      .arg(QDir::toNativeSeparators(m_strSelectionFile), notRegularText(m_strSelectionFile));
    if (!refusal.isEmpty()) {
        m_lstSaveErrors << refusal;
        qvoReportFileNotWritten(refusal, QStringLiteral("QvoWexProject::saveSelection()"));
        return false;
    }
    if (!m_strDamagedSelection.isEmpty() && m_strSelectionFile == m_strDamagedSelection) {
        if (holdsData(m_strDamagedSelection)
            && !keepDamagedFile(m_strDamagedSelection, QString(), QStringLiteral("QvoWexProject::saveSelection()"))) {
            m_lstSaveErrors << tr("\"%1\": it could not be read whole and could not be kept aside")
                                   .arg(QDir::toNativeSeparators(m_strSelectionFile));
            return false;
        }
        m_strDamagedSelection.clear();
    }
    // The selection model reports the failure itself; the list only tells
    // the window which file it was.
    QString reason;
    if (m_pConformanceModel->saveSelection(m_strSelectionFile, &reason))
        return true;
    m_lstSaveErrors << tr("\"%1\": %2").arg(QDir::toNativeSeparators(m_strSelectionFile), reason);
    return false;
}

bool QvoWexProject::load(const QString& location)
{
    clear();
    const QString path = xmlPath(location);
    return !path.isEmpty() && loadXml(path);
}

bool QvoWexProject::save(const QString& location) const
{
    const QString path = xmlPath(location);
    return !path.isEmpty() && saveXml(path, QStringList());
}

bool QvoWexProject::loadCsv(const QString&)
{
    return false;
}

bool QvoWexProject::saveCsv(const QString&) const
{
    return false;
}

bool QvoWexProject::loadSql(const QString&, const QString&, const QString&, const QString&, const QString&)
{
    return false;
}

bool QvoWexProject::saveSql(const QString&, const QString&, const QString&, const QString&, const QString&) const
{
    return false;
}

bool QvoWexProject::loadFromCurrentDir()
{
    m_strLoadError.clear();
    m_bReadRefused = false;
    if (!hasProjectDirectory()) {
        m_strLoadError = tr("Project directory does not exists: \"%1\"").arg(m_dirProject.absolutePath());
        qvoLog(Error, m_strLoadError, loadSource());
        return false;
    }
    QvoStorageEngineInterface* engine = storageEngine();
    if (!engine) {
        m_strLoadError = tr("Can't find QArbelPlugin");
        qvoLog(Error, m_strLoadError, loadSource());
        return false;
    }

    // The files that make the project are each read whole before anything
    // is taken from them: a project opened from part of a file would write
    // that part back over the whole on its next save.
    const QString cataloguePath = projectFilePath(s_strCatalogueFile);
    const QString libraryPath = projectFilePath(s_strLibraryFile);
    for (const QString& path : {m_strSettingsFile, cataloguePath, libraryPath}) {
        if (qvoIsSpecialFile(path))
            return refuseLoad(path, notRegularText(path));
        QDomDocument document;
        QString reason;
        if (!qvoReadXmlFile(path, document, &reason))
            return refuseLoad(path, reason);
    }
    if (!load(QStringLiteral("xml://") + cataloguePath))
        return refuseLoad(cataloguePath, tr("it holds no project catalogue"));
    if (!engine->loadModel(m_pSettingsModel, m_strSettingsFile))
        return refuseLoad(m_strSettingsFile, tr("it holds no project settings"));
    if (!engine->loadModel(m_pLibModel, libraryPath))
        return refuseLoad(libraryPath, tr("it holds no library tree"));
    // A stored name that would lead out of the library folder was refused
    // while loading; its node goes, with everything below it.
    if (const int dropped = m_pLibModel->removeUnnamedNodes())
        qvoLog(Warning, tr("%1 library entries without a valid file name were left out of \"%2\"").arg(dropped).arg(libraryPath),
               loadSource());

    m_pResultModel->clear();
    const bool resultsKeptAside = loadResults();

    if (m_iProjectType == ClientProject)
        loadClientTrace();

    // What was just read holds nothing to save; but a results file kept
    // aside has none in its place until the results are saved.
    clearModifiedFlags();
    m_pResultModel->setModified(resultsKeptAside);
    return true;
}

// Not half-open: whoever opened the project drops it, and nothing read so
// far is left to be saved.
bool QvoWexProject::refuseLoad(const QString& path, const QString& reason)
{
    m_strLoadError = tr("Cannot read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
    m_bReadRefused = true;
    qvoLog(Error, m_strLoadError, loadSource());
    clear();
    m_pLibModel->clear();
    clearModifiedFlags();
    return false;
}

// The runs of earlier sessions. A file that cannot be read whole would be
// replaced by the runs of this one on the next save: it is kept under
// another name first. True when it was.
bool QvoWexProject::loadResults()
{
    m_strResultsWriteRefusal = refusedAs(m_strResultsFile, true);
    if (!m_strResultsWriteRefusal.isEmpty()) {
        qvoReportFileProblem(Error, m_strResultsWriteRefusal, loadSource());
        return false;
    }
    // Only a regular file holds earlier runs: a device, a pipe or a stream
    // the results go to is never read (a pipe would wait for a writer, and
    // what a shell's redirection holds is no earlier results file).
    if (qvoIsSpecialFile(m_strResultsFile) || !QFileInfo(m_strResultsFile).isFile())
        return false;
    QString reason;
    if (m_pResultModel->loadXml(m_strResultsFile, &reason) || !holdsData(m_strResultsFile))
        return false;
    if (keepDamagedFile(m_strResultsFile, reason, loadSource()))
        return true;
    m_strResultsWriteRefusal = tr("it could not be read whole and is left as it is");
    return false;
}

QString QvoWexProject::ownFileRole(const QString& settingsFile, const QString& path)
{
    // Without a settings file there is no project folder to compare with.
    if (settingsFile.isEmpty())
        return QString();
    const QDir folder = QFileInfo(settingsFile).absoluteDir();
    struct OwnFile
    {
        QString file;
        bool folder;
        QString role;
    };
    QVector<OwnFile> files = {
        {settingsFile, false, tr("its settings file")},
        {folder.absoluteFilePath(s_strCatalogueFile), false, tr("its catalogue")},
        {folder.absoluteFilePath(s_strLibraryFile), false, tr("its library tree")},
        {folder.absoluteFilePath(s_strTraceFile), false, tr("its client trace")},
        {folder.absoluteFilePath(g_strLibraryFolder), true, tr("a file of its library folder")},
        {folder.absoluteFilePath(g_strMainTreeFolder), true, tr("a file of its test script folder")},
        {folder.absoluteFilePath(s_strPkiFolder), true, tr("a file of its PKI folder")},
    };
    // The earlier files of its client trace may hold the only copy of calls
    // that gave way; the rotation counts and removes them by their name.
    const QString earlierRole = tr("an earlier file of its client trace");
    const QString earlierPrefix = qvoEarlierFilePrefix(s_strTraceFile);
    const QDir::Filters entries = QDir::AllEntries | QDir::System | QDir::Hidden;
    for (const QString& name : folder.entryList({earlierPrefix + QLatin1Char('*')}, entries))
        files.append({folder.absoluteFilePath(name), false, earlierRole});
    // The keys are the project's wherever its settings have them.
    for (const QvoCertificateFile& named : qvoCertificateFiles(settingsFile)) {
        files.append({named.path, named.folder,
                      named.folder ? tr("a file of the folder its setting \"%1\" names").arg(named.key)
                                   : tr("the file its setting \"%1\" names").arg(named.key)});
    }
    const QString written = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (const OwnFile& file : files) {
        if (!file.folder) {
            if (qvoIsSameFile(path, file.file))
                return file.role;
            continue;
        }
        // A folder that holds the project would make every file beside it,
        // its results included, one of its own.
        if (qvoLiesIn(folder.absolutePath(), file.file))
            continue;
        // The scripts and keys are read as the file system resolves them:
        // a hard link or a link's target is the same file under another name.
        const QString met = qvoPathInFolder(path, file.file);
        if (met.isEmpty())
            continue;
        if (met == written)
            return file.role;
        return tr("%1 (\"%2\")").arg(file.role, QDir::toNativeSeparators(met));
    }
    // One not there yet would be taken for one by the next save.
    const QFileInfo resolved(qvoResolvedPath(path));
    if (resolved.fileName().startsWith(earlierPrefix) && qvoIsSameFile(resolved.absolutePath(), folder.absolutePath()))
        return earlierRole;
    return QString();
}

QString QvoWexProject::refusedAs(const QString& path, bool results) const
{
    // Compared by what the path leads to, a stream the shell opened onto
    // one of the files too.
    QString role = ownFileRole(m_strSettingsFile, path);
    // A pipe, a terminal or another device holds no file: the selection may
    // come from the one the results go to.
    if (role.isEmpty() && !qvoLeadsToNoFile(path)
        && qvoIsSameFile(path, results ? m_strSelectionFile : m_strResultsFile))
        role = results ? tr("its selection file") : tr("its results file");
    if (role.isEmpty())
        return QString();
    return tr("\"%1\" is %2, one of the project's own files: it is neither read nor written as %3.")
        .arg(QDir::toNativeSeparators(path), role, results ? tr("the results file") : tr("the selection file"));
}

QString QvoWexProject::notRegularText(const QString& path)
{
    return tr("%1: a project file is neither read nor written there").arg(qvoNotRegularText(path));
}

QString QvoWexProject::damageText(const QString& path, const QString& reason)
{
    const QString shown = QDir::toNativeSeparators(path);
    return reason.isEmpty() ? tr("\"%1\" cannot be read whole.").arg(shown)
                            : tr("\"%1\" cannot be read whole (%2).").arg(shown, reason);
}

bool QvoWexProject::keepDamagedFile(const QString& path, const QString& reason, const QString& source)
{
    const QString damage = damageText(path, reason);
    QString renameError;
    const QString kept = qvoKeepDamagedFile(path, &renameError);
    if (kept.isEmpty()) {
        qvoReportFileProblem(Error,
                             damage + tr(" It cannot be renamed (%1): it is left as it is and nothing is written in its place.")
                                          .arg(renameError),
                             source);
        return false;
    }
    qvoReportFileProblem(Warning,
                         damage + tr(" It is kept as \"%1\"; a new file is written in its place.").arg(QDir::toNativeSeparators(kept)),
                         source);
    return true;
}

void QvoWexProject::reportNotWritten(const QString& path, const QString& reason)
{
    m_lstSaveErrors << tr("\"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
    qvoReportFileNotWritten(tr("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason), saveSource());
}

void QvoWexProject::clearModifiedFlags()
{
    m_pSettingsModel->m_bModified = false;
    m_pLibModel->m_bModified = false;
    m_pResultModel->setModified(false);
    if (m_pClientTraceModel)
        m_pClientTraceModel->setModified(false);
}

// A new client project has no trace file. One that cannot be read whole is
// kept under another name before a trace is saved in its place, or left as
// it is by a run that saves no trace.
bool QvoWexProject::loadClientTrace()
{
    m_strTraceWriteRefusal.clear();
    const QString path = projectFilePath(s_strTraceFile);
    // A named pipe would hold the project until some program wrote to it.
    if (qvoIsSpecialFile(path)) {
        m_strTraceWriteRefusal = notRegularText(path);
        qvoReportFileProblem(m_bClientTraceKept ? Error : Warning,
                             tr("Cannot read \"%1\": %2").arg(QDir::toNativeSeparators(path), m_strTraceWriteRefusal),
                             loadSource());
        return false;
    }
    if (!QFileInfo(path).isFile())
        return true;
    if (!m_pClientTraceModel) {
        qvoLog(Warning, tr("The client trace in \"%1\" cannot be loaded: this program has no client trace yet").arg(path),
               loadSource());
        return false;
    }
    QFile file;
    QString reason;
    if (qvoOpenRegularFile(path, file, QIODevice::ReadOnly, &reason)) {
        QDataStream stream(&file);
        stream.setVersion(QDataStream::Qt_4_8);
        // A load that fails leaves the trace as it was and says why.
        if (!m_pClientTraceModel->load(stream, 0)) {
            reason = m_pClientTraceModel->loadError();
            if (reason.isEmpty())
                reason = tr("its records do not load");
        }
    }
    if (reason.isEmpty())
        return true;
    if (!holdsData(path))
        return false;
    if (!m_bClientTraceKept) {
        qvoReportFileProblem(Warning,
                             damageText(path, reason) + tr(" It is left as it is: this run keeps none of the calls it records."),
                             loadSource());
        return false;
    }
    if (!keepDamagedFile(path, reason, loadSource()))
        m_strTraceWriteRefusal = tr("it could not be read whole and is left as it is");
    return false;
}

bool QvoWexProject::saveToCurrentDir()
{
    m_lstSaveErrors.clear();
    QvoStorageEngineInterface* engine = writingEngine();
    if (!engine)
        return false;

    // Each part is written through a temporary file and keeps its modified
    // flag when it fails, so nothing unsaved is forgotten.
    bool result = true;
    const QString cataloguePath = projectFilePath(s_strCatalogueFile);
    const bool catalogueSaved = save(QStringLiteral("xml://") + cataloguePath);
    if (catalogueSaved)
        m_pConformanceModel->m_bModified = false;
    else
        reportNotWritten(cataloguePath, writeFailureReason(cataloguePath));
    result &= catalogueSaved;

    result &= saveSettingsFile(engine);

    const QString libraryPath = projectFilePath(s_strLibraryFile);
    const bool librarySaved = engine->saveModel(m_pLibModel, libraryPath);
    if (librarySaved)
        m_pLibModel->m_bModified = false;
    else
        reportNotWritten(libraryPath, writeFailureReason(libraryPath));
    result &= librarySaved;

    result &= saveResultsFile();

    if (m_iProjectType == ClientProject)
        result &= saveClientTrace();
    return result;
}

bool QvoWexProject::saveResultsFile()
{
    QString reason = m_strResultsWriteRefusal;
    const bool saved = reason.isEmpty() && m_pResultModel->saveXml(m_strResultsFile, &reason);
    if (saved)
        m_pResultModel->setModified(false);
    else
        reportNotWritten(m_strResultsFile, reason);
    return saved;
}

// Without a client-trace model, or in a run that keeps nothing it recorded,
// the trace file on disk is left as it is.
bool QvoWexProject::saveClientTrace()
{
    if (!m_pClientTraceModel || !m_bClientTraceKept)
        return true;
    return writeClientTrace();
}

QString QvoWexProject::clientTraceFile() const
{
    return projectFilePath(s_strTraceFile);
}

bool QvoWexProject::saveClientTraceFile()
{
    m_lstSaveErrors.clear();
    return !m_pClientTraceModel || writeClientTrace();
}

bool QvoWexProject::writeClientTrace()
{
    // Calls the proxy handed in since the rows last moved are saved too.
    m_pClientTraceModel->flushPending();
    const QString path = clientTraceFile();
    if (!m_strTraceWriteRefusal.isEmpty()) {
        reportNotWritten(path, m_strTraceWriteRefusal);
        return false;
    }
    // Calls of the file that the trace no longer holds (they gave way to
    // newer ones, or the trace was cleared) would be lost with it: the
    // earlier file is kept under a second name before the new one takes
    // its place, so that the project is never without its trace.
    QString kept;
    int gone = 0;
    const auto keepEarlier = [&](QString* reason) {
        gone = m_pClientTraceModel->fileCallsGone();
        if (gone == 0 || !holdsData(path))
            return true;
        QString keepError;
        kept = qvoKeepEarlierFile(path, &keepError);
        if (kept.isEmpty())
            *reason = tr("it holds %1 that the trace no longer holds, and it cannot be kept beside the new one (%2)")
                          .arg(callCount(gone), keepError);
        return !kept.isEmpty();
    };
    QString reason;
    if (!m_pClientTraceModel->saveToFile(path, &reason, keepEarlier)) {
        // The earlier file is still in its place: its second name goes.
        if (!kept.isEmpty())
            QFile::remove(kept);
        reportNotWritten(path, reason);
        return false;
    }
    m_pClientTraceModel->traceFileWritten();
    m_pClientTraceModel->setModified(false);
    if (kept.isEmpty())
        return true;
    QString message = tr("\"%1\" held %2 that the trace no longer holds. The earlier file is kept as \"%3\".")
                          .arg(QDir::toNativeSeparators(path), callCount(gone), QDir::toNativeSeparators(kept));
    const QvoEarlierTrim trim = qvoTrimEarlierFiles(path, EarlierTraceFilesKept);
    for (const QString& removed : trim.removed)
        message += tr(" \"%1\" is removed: the calls only it held are no longer kept anywhere (the newest %2 "
                      "earlier files are kept).")
                       .arg(QDir::toNativeSeparators(removed))
                       .arg(EarlierTraceFilesKept);
    for (const auto& failed : trim.notRemoved)
        message += tr(" \"%1\" cannot be removed (%2): it stays beside the newest %3 earlier files.")
                       .arg(QDir::toNativeSeparators(failed.first), failed.second)
                       .arg(EarlierTraceFilesKept);
    if (m_bClientTraceRollsOver)
        qvoLog(Warning, message, saveSource());
    else
        qvoReportFileProblem(Warning, message, saveSource());
    return true;
}

void QvoWexProject::clear()
{
    m_pConformanceModel->clear();
    m_pProfileModel->clear();
    m_pSettingsModel->clear();
    m_pResultModel->clear();
    if (m_pClientTraceModel)
        m_pClientTraceModel->clear();
    deleteCatalogueNodes();
}

void QvoWexProject::deleteCatalogueNodes()
{
    // Each node once: a unit deletes its own test cases, groups and
    // profiles delete nothing.
    QSet<QvoAbstractProfileNode*> nodes;
    for (QvoProfile* profile : qAsConst(m_mapProfiles))
        nodes.insert(profile);
    for (QvoConformanceGroup* group : qAsConst(m_mapGroups)) {
        nodes.insert(group);
        // Units added through the model are held by their group alone.
        for (QvoConformanceUnit* unit : group->conformanceUnits())
            nodes.insert(unit);
    }
    for (QvoConformanceUnit* unit : qAsConst(m_mapUnits))
        nodes.insert(unit);
    for (QvoAbstractProfileNode* node : qAsConst(m_listDisplacedNodes))
        nodes.insert(node);
    qDeleteAll(nodes);
    m_mapProfiles.clear();
    m_mapGroups.clear();
    m_mapUnits.clear();
    m_mapCategories.clear();
    m_listDisplacedNodes.clear();
}

QList<QvoProfile*> QvoWexProject::getSupportedProfiles() const
{
    QList<QvoProfile*> profiles;
    if (QvoProfile* profile = m_mapProfiles.value(s_strStandardServerProfile, nullptr))
        profiles.append(profile);
    return profiles;
}

void QvoWexProject::recursiveAddSubProfiles(const QList<QvoProfile*>& profiles, QMap<QString, QvoProfile*>& collected) const
{
    // A work list rather than recursion: include chains may be long.
    QList<QvoProfile*> pending = profiles;
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        QvoProfile* profile = pending.takeLast();
        if (collected.contains(profile->name()))
            continue;
        collected.insert(profile->name(), profile);
        const QList<QvoProfile*>& subProfiles = profile->subProfiles();
        for (auto it = subProfiles.crbegin(); it != subProfiles.crend(); ++it)
            pending.append(*it);
    }
}

QList<QvoConformanceUnit*> QvoWexProject::buildConformanceUnitList() const
{
    QMap<QString, QvoProfile*> collected;
    recursiveAddSubProfiles(getSupportedProfiles(), collected);
    QList<QvoConformanceUnit*> units;
    QSet<QString> taken;
    for (const QvoProfile* profile : qAsConst(collected)) {
        for (QvoConformanceUnit* unit : profile->conformanceUnits()) {
            if (!taken.contains(unit->name())) {
                taken.insert(unit->name());
                units.append(unit);
            }
        }
    }
    return units;
}
