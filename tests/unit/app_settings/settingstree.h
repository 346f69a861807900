#ifndef SETTINGSTREE_H
#define SETTINGSTREE_H

#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <QVariant>

#include <memory>

// Builds settings trees for the tests the way the settings file is loaded:
// through the model's row and data operations.
struct SettingSpec
{
    QString key;
    QVariant value;
    int valueType = QvoSettingsNode::ValueType_Default;
};

// The index of the folder path ("/Server Test/Session"), creating folders on the way.
QModelIndex folderIndex(QvoSettingsModel& model, const QString& path);
// Adds a setting under its key's folders; an invalid value leaves it without saved value.
QModelIndex addSetting(QvoSettingsModel& model, const SettingSpec& spec);
// A model holding the given settings, not marked modified.
std::unique_ptr<QvoSettingsModel> makeModel(const QList<SettingSpec>& settings);
// A small project's settings: server URL, session, secure channel, NodeIds.
QList<SettingSpec> typicalSettings();

// Runs Qt's model checks and collects what they find instead of aborting.
class ModelChecker
{
public:
    explicit ModelChecker(QAbstractItemModel* model);
    ~ModelChecker();
    QStringList failures() const;

private:
    std::unique_ptr<QAbstractItemModelTester> m_pTester;
};

// A temporary folder's file path for the test.
QString tempPath(const QString& name);

#endif // SETTINGSTREE_H
