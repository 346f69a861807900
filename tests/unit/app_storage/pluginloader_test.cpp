/*
 * Checks how storage engines are found, loaded and handed out from shared libraries on disk.
 * PluginFolder builds a throwaway folder with two engine libraries and two decoys, QvoPluginLoader
 * scans it, and the tests compare its names, objects and debug lines with what the folder holds.
 * The capture is made before the loader, so that lines written while loading and while the loader
 * is destroyed are both counted.
 */
#include "storagetest.h"

#include "qvopluginloader.h"
#include "qvostorageengineinterface.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Must match the id string compiled into the engines, since qt_metacast compares text and gives
// null when it differs.
const QString s_strInterfaceId = QStringLiteral("com.Brennic.Ua.ZEL.StorageEngineInterface/1.0");

// An application folder whose plugins folder (or the folder itself) holds
// copies of the real engines and a text file posing as a library.
class PluginFolder
{
public:
    explicit PluginFolder(bool inPluginsFolder = true)
    {
        QDir base(m_dir.path());
        if (inPluginsFolder) {
            base.mkdir(QStringLiteral("plugins"));
            // From here on base is the plugins folder, so the copies and decoys land there;
            // without this step they lie in the application folder itself.
            base.cd(QStringLiteral("plugins"));
        }
        m_pluginDir = base.absolutePath();
        const QDir build(QStringLiteral(KELVO_PLUGIN_DIR));
        for (const QString& name : {QStringLiteral("libarbel.so"), QStringLiteral("libruvel.so")})
            QFile::copy(build.filePath(name), base.filePath(name));
        // Has a library suffix, so the loader tries it and fails, whereas notes.txt is not tried.
        writeFile(base.filePath(QStringLiteral("bogus.so")), "this is no library\n");
        writeFile(base.filePath(QStringLiteral("notes.txt")), "not a plug-in name\n");
    }
    QString applicationDir() const { return m_dir.path(); }
    QString pluginDir() const { return m_pluginDir; }

private:
    QTemporaryDir m_dir;
    QString m_pluginDir;
};
} // namespace

TEST(PluginLoader, FilesBothEnginesByNameAndReportsTheBogusLibrary)
{
    PluginFolder folder;
    DebugCapture debug;
    auto loader = std::make_unique<QvoPluginLoader>();
    loader->loadPlugins(folder.applicationDir());

    EXPECT_EQ(loader->path(), folder.pluginDir());
    QStringList found = loader->filenames();
    found.sort();
    EXPECT_EQ(found, QStringList({QStringLiteral("libarbel.so"), QStringLiteral("libruvel.so")}));
    // Two engines and bogus.so make three attempts, of which one fails.
    EXPECT_EQ(debug.count(QStringLiteral("try to load plugin")), 3);
    EXPECT_EQ(debug.count(QStringLiteral("loading plugin failed with error")), 1);

    const QMap<QString, QvoStorageEngineInterface*> engines = loader->storageEngines();
    EXPECT_EQ(engines.keys(), QStringList({QStringLiteral("QArbelPlugin"), QStringLiteral("QRuvelPlugin")}));

    // The root objects answer the interface id, by name and by the id.
    for (const QString& fileName : loader->filenames()) {
        QObject* root = loader->plugin(fileName);
        ASSERT_NE(root, nullptr);
        // The interface need not start at the same address as the QObject, so the untyped results
        // are compared with each other and then with qobject_cast, not with root.
        void* byId = root->qt_metacast(s_strInterfaceId.toLatin1().constData());
        void* byName = root->qt_metacast("QvoStorageEngineInterface");
        ASSERT_NE(byId, nullptr);
        EXPECT_EQ(byId, byName);
        EXPECT_EQ(static_cast<QvoStorageEngineInterface*>(byId), qobject_cast<QvoStorageEngineInterface*>(root));
    }
    EXPECT_EQ(loader->plugin(QStringLiteral("bogus.so")), nullptr);
    EXPECT_EQ(loader->plugin(QStringLiteral("libmissing.so")), nullptr);

    // The library that never loaded is reported again when the loader goes.
    loader.reset();
    EXPECT_EQ(debug.count(QStringLiteral("is not loaded")), 1);
}

TEST(PluginLoader, ScansTheApplicationFolderWhenThereIsNoPluginsFolder)
{
    PluginFolder folder(false);
    DebugCapture debug;
    QvoPluginLoader loader;
    loader.loadPlugins(folder.applicationDir());
    EXPECT_EQ(loader.path(), QDir(folder.applicationDir()).absolutePath());
    EXPECT_EQ(loader.storageEngines().size(), 2);
}

TEST(PluginLoader, BeforeLoadingAndWithoutFilesItHoldsNothingAndReportsNothing)
{
    QTemporaryDir empty;
    DebugCapture debug;
    {
        // The inner block destroys the loader before the lines are checked, so its destructor has
        // to be silent too.
        QvoPluginLoader loader;
        EXPECT_EQ(loader.path(), QDir::current().absolutePath());
        loader.loadPlugins(empty.path());
        EXPECT_TRUE(loader.filenames().isEmpty());
        EXPECT_TRUE(loader.storageEngines().isEmpty());
    }
    EXPECT_TRUE(debug.lines().isEmpty());
}

TEST(PluginLoader, AnObjectThatIsNoEngineDoesNotCast)
{
    QObject plain;
    EXPECT_EQ(qobject_cast<QvoStorageEngineInterface*>(&plain), nullptr);
    EXPECT_EQ(plain.qt_metacast(s_strInterfaceId.toLatin1().constData()), nullptr);
}

TEST(PluginLoader, ALibraryHandsOutOneRootObject)
{
    PluginFolder folder;
    // Qt shares one loaded library between loaders on the same file, hence the same root object.
    // The library goes when both have called unload, and root must not be used after that.
    QPluginLoader first(QDir(folder.pluginDir()).filePath(QStringLiteral("libarbel.so")));
    QPluginLoader second(QDir(folder.pluginDir()).filePath(QStringLiteral("libarbel.so")));
    QObject* root = first.instance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(first.instance(), root);
    EXPECT_EQ(second.instance(), root);
    EXPECT_STREQ(root->metaObject()->className(), "QArbelPlugin");
    first.unload();
    second.unload();
}
