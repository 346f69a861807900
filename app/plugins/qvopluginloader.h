#ifndef QVOPLUGINLOADER_H
#define QVOPLUGINLOADER_H

#include <QDir>
#include <QMap>
#include <QStringList>

class QObject;
class QPluginLoader;
class QvoStorageEngineInterface;

// Finds and loads the storage engines: every "*.so" in the "plugins" folder
// beside the program. The libraries stay loaded until the loader is
// destroyed, which unloads them and so deletes their engine objects; no
// engine may be used after that.
class QvoPluginLoader
{
public:
    QvoPluginLoader();
    ~QvoPluginLoader();

    QvoPluginLoader(const QvoPluginLoader&) = delete;
    QvoPluginLoader& operator=(const QvoPluginLoader&) = delete;

    // Scans the "plugins" folder of the program's directory (the directory
    // itself when that folder is missing). Failures are only reported.
    void loadPlugins();
    // The same below another directory than the program's.
    void loadPlugins(const QString& applicationDirectory);

    // Absolute path of the folder scanned (the working directory before).
    QString path() const;
    // Files whose root object is a storage engine, in the order found.
    QStringList filenames() const;
    // The root object loaded from that file, or null.
    QObject* plugin(const QString& fileName) const;

    // The engines filed by their names, in file-name list order, a later
    // engine of the same name replacing an earlier one: what the main
    // window keeps and the project asks for by name.
    QMap<QString, QvoStorageEngineInterface*> storageEngines() const;

private:
    QDir m_dirPlugins;
    QStringList m_listFileNames;
    QMap<QString, QObject*> m_mapInstances;
    QMap<QString, QPluginLoader*> m_mapLoaders;
};

#endif // QVOPLUGINLOADER_H
