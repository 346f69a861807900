/*
 * Keeps the pointer to the one live application and passes log entries and file reports from the
 * free functions on to it. The base class bodies serve an application without plug-ins, editor
 * tabs or window: they return nothing, do nothing, or fall back on log() and the plain dialog. The
 * two report functions and qvoLog() look the application up and call it under one read lock, which
 * setInstance() excludes with the write lock.
 */
#include "qvoapplicationinterface.h"

#include "qvodialogs.h"

#include <QAtomicPointer>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace
{
// Null until setInstance() installs an application; not owned here.
QAtomicPointer<QvoApplicationInterface> s_application;
// Stack threads log at any time, the main window among them while it closes:
// an entry is handed over under the read lock and the application replaced
// under the write lock, so once setInstance() returns no thread is still in
// the old application's log() and it may go.
QReadWriteLock s_logLock(QReadWriteLock::Recursive);
}

QvoApplicationInterface::~QvoApplicationInterface() = default;

QvoStorageEngineInterface* QvoApplicationInterface::getStorageEngine(const QString&) const
{
    return nullptr;
}

QStringList QvoApplicationInterface::unsavedDocuments(const QString&) const
{
    return QStringList();
}

void QvoApplicationInterface::closeDocuments(const QString&) {}

void QvoApplicationInterface::reportFileProblem(QvoLogLevel level, const QString& message, const QString& source)
{
    // Virtual, so an application that overrides log() alone receives the file reports as well.
    log(level, message, source);
}

void QvoApplicationInterface::reportFileNotWritten(const QString& message, const QString& source)
{
    log(Error, message, source);
}

QString QvoApplicationInterface::askSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed,
                                               const QString& filter, const QStringList&)
{
    // The list of kept files is ignored, since without a window no path is refused.
    return QvoDialogs::getSaveFileName(parent, caption, proposed, filter);
}

QvoApplicationInterface* QvoApplicationInterface::instance()
{
    return s_application.loadAcquire();
}

void QvoApplicationInterface::setInstance(QvoApplicationInterface* application)
{
    // Waits for running log calls to finish. Calling this from inside log() would block for good:
    // even a recursive lock cannot go from reading to writing on one thread.
    QWriteLocker lock(&s_logLock);
    s_application.storeRelease(application);
}

void qvoLog(QvoLogLevel level, const QString& message, const QString& source)
{
    // The lock is recursive, so a log() that itself calls qvoLog() on the same thread can enter
    // again.
    QReadLocker lock(&s_logLock);
    if (QvoApplicationInterface* application = QvoApplicationInterface::instance())
        application->log(level, message, source);
}

void qvoReportFileProblem(QvoLogLevel level, const QString& message, const QString& source)
{
    QReadLocker lock(&s_logLock);
    if (QvoApplicationInterface* application = QvoApplicationInterface::instance())
        application->reportFileProblem(level, message, source);
}

void qvoReportFileNotWritten(const QString& message, const QString& source)
{
    QReadLocker lock(&s_logLock);
    if (QvoApplicationInterface* application = QvoApplicationInterface::instance())
        application->reportFileNotWritten(message, source);
}

QString qvoAskSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    // No lock here: the dialog stays open as long as the user likes, and a held read lock would
    // block setInstance() all that time. The application must outlive the call.
    if (QvoApplicationInterface* application = QvoApplicationInterface::instance())
        return application->askSaveAsFile(parent, caption, proposed, filter);
    return QvoDialogs::getSaveFileName(parent, caption, proposed, filter);
}
