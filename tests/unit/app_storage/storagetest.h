#ifndef STORAGETEST_H
#define STORAGETEST_H

// Shared by the storage tests: the real engines from the build's plugins
// folder, an application that hands them out by name, a recorder of Qt's
// debug output, and comparison of XML as documents.

#include "recordingapplication.h"

#include <QByteArray>
#include <QMap>
#include <QModelIndex>
#include <QStringList>

class QAbstractItemModel;
class QDir;
class QvoStorageEngineInterface;
class QvoWexProject;

// The engines of the build, loaded once for the whole test program.
QMap<QString, QvoStorageEngineInterface*> buildEngines();
QvoStorageEngineInterface* arbel();
QvoStorageEngineInterface* ruvel();

// The main window's part the project needs: engines by name (the build's,
// or none) and the log.
class EngineApplication : public RecordingApplication
{
public:
    explicit EngineApplication(bool withEngines = true)
        : m_bWithEngines(withEngines)
    {
    }
    QvoStorageEngineInterface* getStorageEngine(const QString& name) const override
    {
        return m_bWithEngines ? buildEngines().value(name, nullptr) : nullptr;
    }

private:
    bool m_bWithEngines;
};

// Collects qDebug lines while it lives.
class DebugCapture
{
public:
    // With storageReports the storage layer's reports, off by default, are
    // switched on for the capture's life.
    explicit DebugCapture(bool storageReports = true);
    ~DebugCapture();
    QStringList lines() const;
    int count(const QString& part) const;

private:
    bool m_bStorageReports;
};

// The document as text with attributes sorted and white space between
// elements dropped: two documents are equal when these are.
QString canonicalXml(const QByteArray& xml);
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);

// The project's catalogue as text: project information, categories, groups
// with units and test cases in their order, profiles with their includes.
QString catalogueDump(const QvoWexProject& project);
// The display texts of a model's rows below parent, one level.
QStringList rowNames(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex());

// Copies the fixture folder's files into target.
bool copyFixture(const QString& name, const QDir& target);

#endif // STORAGETEST_H
