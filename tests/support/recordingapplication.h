#ifndef RECORDINGAPPLICATION_H
#define RECORDINGAPPLICATION_H

#include "qvoapplicationinterface.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVector>

// Stands in for the main window in tests of models that log: installs itself
// as the live application and keeps every entry for the test to inspect.
class RecordingApplication : public QvoApplicationInterface
{
public:
    struct Entry
    {
        QvoLogLevel level;
        QString message;
        QString source;
    };

    RecordingApplication() { QvoApplicationInterface::setInstance(this); }
    ~RecordingApplication() override { QvoApplicationInterface::setInstance(nullptr); }

    QvoMainWindow* mainWindow() override { return nullptr; }
    QvoWexProject* project() override { return m_pProject; }
    void log(QvoLogLevel level, const QString& message, const QString& source) override
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append({level, message, source});
    }

    QVector<Entry> entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    QStringList messages() const
    {
        QStringList result;
        for (const Entry& entry : entries())
            result << entry.message;
        return result;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }

    QvoWexProject* m_pProject = nullptr;

private:
    mutable QMutex m_mutex;
    QVector<Entry> m_entries;
};

#endif // RECORDINGAPPLICATION_H
