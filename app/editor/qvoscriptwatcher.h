#ifndef QVOSCRIPTWATCHER_H
#define QVOSCRIPTWATCHER_H

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

// Watches the files of the open scripts by their paths, not by the files
// that happen to be there: a file replaced by a rename, or deleted and
// created again (a checkout, a branch switch), is watched again once it is
// back. While a file is gone the nearest of its folders that is still there
// is watched instead, so that its return is seen.
class QvoScriptWatcher : public QObject
{
    Q_OBJECT

public:
    explicit QvoScriptWatcher(QObject* parent = nullptr);

    // The files to follow; the others are no longer watched.
    void setPaths(const QStringList& paths);

signals:
    // The file at path changed, was replaced, went or came back.
    void sigFileChanged(const QString& path);

private:
    void sltFileChanged(const QString& path);
    void sltFolderChanged();
    // Brings the watches in line with what is on disk; returns the files
    // that are there again, or another file than was watched.
    QStringList follow();

    QFileSystemWatcher m_watcher;
    QSet<QString> m_paths;
    // What each watched file was when its watch was set: a path that now
    // names another file needs a new watch.
    QHash<QString, QPair<quint64, quint64>> m_identities;
};

#endif // QVOSCRIPTWATCHER_H
