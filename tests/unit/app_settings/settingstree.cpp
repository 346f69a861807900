/*
 * Fills a settings model for the tests and records what Qt's model tester reports about it. A list
 * of SettingSpec goes through makeModel() to addSetting(), which makes the folders of a key and
 * then appends the setting by row and data calls. ModelChecker routes Qt messages into one list
 * shared by the whole program, so one checker should live at a time.
 */
#include "settingstree.h"

#include "qvoglobals.h"

#include <QApplication>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so both must outlive it; static storage
        // does that.
        static int argc = 1;
        static char name[] = "app_settings_tests";
        static char* argv[] = {name, nullptr};
        m_pApp.reset(new QApplication(argc, argv));
    }
    void TearDown() override { m_pApp.reset(); }

private:
    std::unique_ptr<QApplication> m_pApp;
};

::testing::Environment* const g_pQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QMutex g_mutexFailures;
QStringList g_lstFailures;
QtMessageHandler g_pPreviousHandler = nullptr;

// Keeps back warnings and critical messages, whoever sends them, so a stray qWarning() also counts
// while a checker lives. The rest goes on to the earlier handler. The mutex covers messages from
// other threads.
void collectFailure(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
    {
        QMutexLocker lock(&g_mutexFailures);
        g_lstFailures << message;
        return;
    }
    if (g_pPreviousHandler)
        g_pPreviousHandler(type, context, message);
}

QModelIndex childNamed(QvoSettingsModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
    {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

QModelIndex addChild(QvoSettingsModel& model, const QModelIndex& parent, const QString& name, int type, int flags)
{
    const int row = model.rowCount(parent);
    model.insertRows(row, 1, parent);
    model.setData(model.index(row, QvoSettingsModel::ColumnName, parent), name);
    model.setData(model.index(row, QvoSettingsModel::ColumnType, parent), type);
    model.setData(model.index(row, QvoSettingsModel::ColumnFlags, parent), flags);
    return model.index(row, 0, parent);
}
} // namespace

QModelIndex folderIndex(QvoSettingsModel& model, const QString& path)
{
    QModelIndex folder;
    // Empty parts are skipped, so the leading slash makes no nameless folder, and an empty path
    // returns the invalid index, the root.
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        QModelIndex child = childNamed(model, folder, name);
        if (!child.isValid())
            child = addChild(model, folder, name, QvoSettingsNode::NodeType_Folder, 6);
        folder = child;
    }
    return folder;
}

QModelIndex addSetting(QvoSettingsModel& model, const SettingSpec& spec)
{
    // For "/Server Test/NodeIds/Static/Int32" the folder path is "/Server Test/NodeIds/Static" and
    // the name "Int32". A second call with the same key appends a second row.
    const int slash = spec.key.lastIndexOf(QLatin1Char('/'));
    const QModelIndex folder = folderIndex(model, spec.key.left(slash));
    const QModelIndex setting = addChild(model, folder, spec.key.mid(slash + 1), QvoSettingsNode::NodeType_Setting, 3);
    model.setData(setting.siblingAtColumn(QvoSettingsModel::ColumnValueType), spec.valueType);
    model.setData(setting.siblingAtColumn(QvoSettingsModel::ColumnDescription), QStringLiteral("About ") + spec.key);
    // A null QString still makes a valid QVariant, so it is stored as an empty saved value; only
    // QVariant() skips this step.
    if (spec.value.isValid())
        model.setData(setting.siblingAtColumn(QvoSettingsModel::ColumnValue), spec.value);
    return setting;
}

std::unique_ptr<QvoSettingsModel> makeModel(const QList<SettingSpec>& settings)
{
    std::unique_ptr<QvoSettingsModel> model(new QvoSettingsModel());
    for (const SettingSpec& spec : settings)
        addSetting(*model, spec);
    // Cleared last, because the calls above may have set it.
    model->m_bModified = false;
    return model;
}

QList<SettingSpec> typicalSettings()
{
    const int nodeId = QvoSettingsNode::ValueType_NodeId;
    return {
        {g_strKeyServerUrl, QStringLiteral("opc.tcp://localhost:4840")},
        {g_strKeyDefaultTimeoutHint, 10000, QvoSettingsNode::ValueType_Int},
        {g_strKeyEditorWordWrap, true, QvoSettingsNode::ValueType_Bool},
        {g_strKeyLoginName, QStringLiteral("operator")},
        {g_strKeyLoginPassword, QString()},
        {g_strKeyMessageSecurityMode, 1, QvoSettingsNode::ValueType_MessageSecurityMode},
        {QStringLiteral("/Server Test/NodeIds/Static/Int32"), QStringLiteral("ns=1;s=Demo.Int32"), nodeId},
        {QStringLiteral("/Server Test/NodeIds/Static/Server"), QStringLiteral("i=2253"), nodeId},
        {QStringLiteral("/Server Test/NodeIds/Static/Unknown"), QStringLiteral("ns=5;i=7"), nodeId},
        {QStringLiteral("/Server Test/NodeIds/Static/Empty"), QString(), nodeId},
        {QStringLiteral("/Server Test/NodeIds/Static/Pending only"), QVariant(), nodeId},
        {g_strKeyNamespaceArray, QStringLiteral("\"http://opcfoundation.org/UA/\", \"urn:demo\"")},
    };
}

ModelChecker::ModelChecker(QAbstractItemModel* model)
{
    {
        QMutexLocker lock(&g_mutexFailures);
        g_lstFailures.clear();
    }
    // Installed before the tester exists, since its constructor already runs checks and reports
    // them as warnings.
    g_pPreviousHandler = qInstallMessageHandler(collectFailure);
    m_pTester.reset(new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning));
}

ModelChecker::~ModelChecker()
{
    // The tester goes before the handler, so that its last reports are still collected.
    m_pTester.reset();
    qInstallMessageHandler(g_pPreviousHandler);
}

QStringList ModelChecker::failures() const
{
    QMutexLocker lock(&g_mutexFailures);
    return g_lstFailures;
}

QString tempPath(const QString& name)
{
    // Created at the first call and removed with its files at program exit; tests that use the
    // same name get the same file.
    static QTemporaryDir dir;
    return dir.filePath(name);
}
