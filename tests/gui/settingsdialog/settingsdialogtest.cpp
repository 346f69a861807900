/*
 * Opens a real project on a temporary copy of the installed default and gives the tests short ways
 * into the dialog, the table and the node tree. ProjectCopy copies the files, makes the project
 * known to its application and loads the settings, for which the storage engines come from one
 * plugin loader shared by the whole process. SettingsDialogTest then puts the dialog on that
 * project and removes it first. The lookup helpers go by displayed names and return null or an
 * invalid index when nothing matches.
 */
#include "settingsdialogtest.h"

#include "qvopluginloader.h"
#include "qvosettingsdetailsproxymodel.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

namespace
{
// Loads the plugins on first use and keeps the loader until the process ends, so engine pointers
// handed to one fixture stay usable in later ones.
QvoPluginLoader& buildPlugins()
{
    static QvoPluginLoader* loader = [] {
        auto* made = new QvoPluginLoader;
        made->loadPlugins(QStringLiteral(KELVO_BIN_DIR));
        return made;
    }();
    return *loader;
}

const QString s_strDefaultProject = QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default");

bool copyFile(const QString& name, const QDir& target)
{
    return QFile::copy(QDir(s_strDefaultProject).filePath(name), target.filePath(name));
}

// Descends one level per name, starting from the invalid index that stands for the root. A missing
// name, a null model or an empty list gives an invalid index.
QModelIndex findFolder(const QAbstractItemModel* model, const QStringList& names)
{
    QModelIndex current;
    for (const QString& name : names)
    {
        QModelIndex found;
        for (int row = 0; model && row < model->rowCount(current) && !found.isValid(); ++row)
            if (model->index(row, 0, current).data().toString() == name)
                found = model->index(row, 0, current);
        if (!found.isValid())
            return QModelIndex();
        current = found;
    }
    return current;
}
} // namespace

QvoStorageEngineInterface* ProjectApplication::getStorageEngine(const QString& name) const
{
    return buildPlugins().storageEngines().value(name, nullptr);
}

ProjectCopy::ProjectCopy(int projectType)
{
    const QDir target(m_dir.path());
    EXPECT_TRUE(copyFile(QStringLiteral("default.zel.xml"), target) && copyFile(QStringLiteral("uaprofiles.xml"), target))
        << "default project not installed in " << s_strDefaultProject.toStdString();
    m_pProject = std::make_unique<QvoWexProject>();
    // Must precede loading, as the project reaches its storage engine through the application.
    m_application.m_pProject = m_pProject.get();
    m_pProject->setSettingsFile(settingsFile());
    EXPECT_TRUE(m_pProject->loadSettingsFromCurrentDir());
    if (projectType == QvoWexProject::ClientProject)
    {
        QFile catalogue(path(QStringLiteral("uaprofiles.xml")));
        catalogue.open(QIODevice::ReadOnly);
        QByteArray text = catalogue.readAll();
        catalogue.close();
        // The project type is read from the catalogue, so a client project is made by changing
        // that attribute in the copy and loading it again.
        text.replace("ProjectType=\"ServerProject\"", "ProjectType=\"ClientProject\"");
        catalogue.open(QIODevice::WriteOnly | QIODevice::Truncate);
        catalogue.write(text);
        catalogue.close();
        EXPECT_TRUE(m_pProject->loadXml(catalogue.fileName()));
    }
    EXPECT_EQ(m_pProject->projectType(), projectType);
}

ProjectCopy::~ProjectCopy()
{
    // Cleared first, so the application does not point to a project being destroyed.
    m_application.m_pProject = nullptr;
    m_pProject.reset();
}

QString ProjectCopy::path(const QString& relative) const
{
    return relative.isEmpty() ? m_dir.path() : QDir(m_dir.path()).filePath(relative);
}

QString ProjectCopy::valueOnDisk(const QString& key) const
{
    // Declared before the reader and so destroyed after it: the live model is restored once the
    // reader's own model is gone.
    KeepLiveSettingsModel keep;
    QvoWexProject reader;
    reader.setSettingsFile(settingsFile());
    // The marker keeps a failed load apart from a value that is empty.
    if (!reader.loadSettingsFromCurrentDir())
        return QStringLiteral("<unreadable>");
    return reader.settingsModel()->readSetting(key, false).toString();
}

QTreeView* navigation(QWidget& dialog)
{
    return part<QTreeView>(dialog, "tv_Navigate");
}

QTableView* details(QWidget& dialog)
{
    return part<QTableView>(dialog, "tv_Details");
}

QLabel* description(QWidget& dialog)
{
    return part<QLabel>(dialog, "lb_Description");
}

QPushButton* button(QWidget& dialog, const char* name)
{
    return part<QPushButton>(dialog, name);
}

bool selectFolder(QWidget& dialog, const QString& path)
{
    // Empty parts are skipped, so the leading slash adds no level. If the folder is missing, the
    // current one stays selected.
    const QModelIndex folder = findFolder(navigation(dialog)->model(), path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (!folder.isValid())
        return false;
    navigation(dialog)->setCurrentIndex(folder);
    return true;
}

QModelIndex settingCell(QWidget& dialog, const QString& name, int column)
{
    const QAbstractItemModel* model = details(dialog)->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, column);
    return QModelIndex();
}

QStringList tableNames(QWidget& dialog)
{
    QStringList names;
    const QAbstractItemModel* model = details(dialog)->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// Compares names exactly. A key without any names, such as "/", gives the root node.
QvoSettingsNode* nodeAt(QvoSettingsModel& model, const QString& key)
{
    QvoSettingsNode* node = model.rootNode();
    for (const QString& name : key.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        QvoSettingsNode* child = nullptr;
        for (QvoSettingsNode* candidate : node->children())
            if (candidate->name() == name)
                child = candidate;
        if (!child)
            return nullptr;
        node = child;
    }
    return node;
}

void commitEditor(QAbstractItemView& view, QWidget* editor)
{
    // commitData is a protected slot, hence the call by name. The direct connection has the value
    // written before this returns.
    QMetaObject::invokeMethod(&view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
}

void SettingsDialogTest::SetUp()
{
    m_pDialog = std::make_unique<QvoSettingsDialog>(&m_project.settings(), &m_project.project());
}

void SettingsDialogTest::TearDown()
{
    // The dialog was given pointers to the settings and the project, so it goes while both still
    // exist.
    m_pDialog.reset();
}
