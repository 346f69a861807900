/*
 * Scans a folder for shared libraries, tries each one through QPluginLoader and keeps the root
 * objects that are storage engines. A scan records a loader for every file tried, but a file name
 * and an instance only for those accepted. The lookups and storageEngines() read these records, so
 * they give nothing until a scan has run.
 */
#include "qvopluginloader.h"

#include "qvostorageengineinterface.h"
#include "qvoxmlsupport.h"

#include <QCoreApplication>
#include <QPluginLoader>

QvoPluginLoader::QvoPluginLoader()
    : m_dirPlugins(QString())
{
}

QvoPluginLoader::~QvoPluginLoader()
{
    // Files that failed to load and files refused as engines have a loader here too, so each is
    // asked for its state before it is unloaded.
    for (auto it = m_mapLoaders.constBegin(); it != m_mapLoaders.constEnd(); ++it) {
        QPluginLoader* loader = it.value();
        if (!loader->isLoaded())
            qCDebug(qvoStorageLog) << "plugin" << it.key() << "is not loaded (" << loader->errorString() << ")";
        else if (!loader->unload())
            qCDebug(qvoStorageLog) << "unloading" << it.key() << "failed with error" << loader->errorString();
        // Deleting a QPluginLoader does not unload its library, which is why unload() has to come
        // first.
        delete loader;
    }
}

void QvoPluginLoader::loadPlugins()
{
    loadPlugins(QCoreApplication::applicationDirPath());
}

void QvoPluginLoader::loadPlugins(const QString& applicationDirectory)
{
    m_dirPlugins = QDir(applicationDirectory);
    // cd() fails without moving when the folder does not exist, and the scan then covers the
    // directory set above.
    m_dirPlugins.cd(QStringLiteral("plugins"));

    const QStringList entries =
        m_dirPlugins.entryList(QStringList(QStringLiteral("*.so")), QDir::Files, QDir::Unsorted);
    for (const QString& entry : entries) {
        // A second scan leaves the files already tried as they are.
        if (m_mapLoaders.contains(entry))
            continue;
        const QString filePath = m_dirPlugins.absoluteFilePath(entry);
        qCDebug(qvoStorageLog) << "try to load plugin '" << filePath << "'.";
        auto* loader = new QPluginLoader(filePath);
        QObject* instance = loader->instance();
        if (!instance)
            qCDebug(qvoStorageLog) << "loading plugin failed with error '" << loader->errorString() << "'.";
        else if (!qobject_cast<QvoStorageEngineInterface*>(instance))
            qCDebug(qvoStorageLog) << "plugin '" << entry << "' doesn't support QtamPluginInterface.";
        else {
            m_listFileNames.append(entry);
            m_mapInstances.insert(entry, instance);
        }
        // Stored after a failure as well: this entry makes a later scan skip the file, and through
        // it the destructor finds the loader to delete.
        m_mapLoaders.insert(entry, loader);
    }
}

QString QvoPluginLoader::path() const
{
    return m_dirPlugins.absolutePath();
}

QStringList QvoPluginLoader::filenames() const
{
    return m_listFileNames;
}

QObject* QvoPluginLoader::plugin(const QString& fileName) const
{
    return m_mapInstances.value(fileName, nullptr);
}

QMap<QString, QvoStorageEngineInterface*> QvoPluginLoader::storageEngines() const
{
    QMap<QString, QvoStorageEngineInterface*> engines;
    for (const QString& fileName : m_listFileNames) {
        if (auto* engine = qobject_cast<QvoStorageEngineInterface*>(plugin(fileName)))
            engines.insert(engine->name(), engine);
    }
    return engines;
}
