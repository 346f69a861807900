#ifndef SETTINGSDIALOGTEST_H
#define SETTINGSDIALOGTEST_H

// Shared by the settings dialog tests: a copy of the installed default server
// project opened with the build's storage engine, the dialog's widgets by
// their object names, and scripted answers to its questions.

#include "../window/windowtestsupport.h"
#include "recordingapplication.h"

#include "qvosettingsdialog.h"
#include "qvosettingsmodel.h"
#include "qvosettingsnode.h"
#include "qvowexproject.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

// The main window's part the project and the editors need: the open project,
// the build's storage engines and the log.
class ProjectApplication : public RecordingApplication
{
public:
    QvoStorageEngineInterface* getStorageEngine(const QString& name) const override;
};

// Settings nodes report to one live settings model, the one made last: this
// keeps the current one live across the making of another (a second project
// reading a settings file, say).
class KeepLiveSettingsModel
{
public:
    KeepLiveSettingsModel()
        : m_pModel(QvoSettingsNode::m_pModel)
    {
    }
    ~KeepLiveSettingsModel() { QvoSettingsNode::m_pModel = m_pModel; }

private:
    QvoSettingsModel* m_pModel;
};

// A copy of the default server project (or, made a client project, its
// client-test twin), open with its settings loaded.
class ProjectCopy
{
public:
    explicit ProjectCopy(int projectType = QvoWexProject::ServerProject);
    ~ProjectCopy();

    QvoWexProject& project() { return *m_pProject; }
    QvoSettingsModel& settings() { return *m_pProject->settingsModel(); }
    QString path(const QString& relative = QString()) const;
    QString settingsFile() const { return path(QStringLiteral("default.zel.xml")); }
    // The saved value of the key as a fresh project reads the settings file.
    QString valueOnDisk(const QString& key) const;

private:
    QTemporaryDir m_dir;
    ProjectApplication m_application;
    std::unique_ptr<QvoWexProject> m_pProject;
};

// The dialog's widgets by object name.
template <typename Widget>
Widget* part(QWidget& dialog, const char* name)
{
    return dialog.findChild<Widget*>(QLatin1String(name));
}

QTreeView* navigation(QWidget& dialog);
QTableView* details(QWidget& dialog);
QLabel* description(QWidget& dialog);
QPushButton* button(QWidget& dialog, const char* name);

// Makes the folder ("/Server Test/Session") current in the navigation tree,
// which shows its settings in the table; false when there is no such folder.
bool selectFolder(QWidget& dialog, const QString& path);
// The table's cell of the setting named, or an invalid index.
QModelIndex settingCell(QWidget& dialog, const QString& name, int column = 1);
// The names in the table, in order.
QStringList tableNames(QWidget& dialog);
// The settings node at a key, or null.
QvoSettingsNode* nodeAt(QvoSettingsModel& model, const QString& key);

// Puts a value into an editor and lets the table commit it, as leaving the
// cell does.
void commitEditor(QAbstractItemView& view, QWidget* editor);

// The dialog test base: a project copy, answers to the dialog's questions,
// and the dialog on it.
class SettingsDialogTest : public ::testing::Test
{
protected:
    explicit SettingsDialogTest(int projectType = QvoWexProject::ServerProject)
        : m_project(projectType)
    {
    }
    void SetUp() override;
    void TearDown() override;

    ProjectCopy m_project;
    ScriptedResponder m_responder;
    std::unique_ptr<QvoSettingsDialog> m_pDialog;
};

#endif // SETTINGSDIALOGTEST_H
