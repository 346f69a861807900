#ifndef QVOAPPLICATIONINTERFACE_H
#define QVOAPPLICATIONINTERFACE_H

#include "qvologlevel.h"

#include <QString>
#include <QStringList>

class QvoMainWindow;
class QvoStorageEngineInterface;
class QvoWexProject;
class QWidget;

// What every part of the program reaches through the one main window.
class QvoApplicationInterface
{
public:
    virtual ~QvoApplicationInterface();

    virtual QvoMainWindow* mainWindow() = 0;
    virtual QvoWexProject* project() = 0;
    virtual void log(QvoLogLevel level, const QString& message, const QString& source) = 0;
    // The storage engine filed under the name, or null; the project asks
    // for "QArbelPlugin". None unless the application loads plug-ins.
    virtual QvoStorageEngineInterface* getStorageEngine(const QString& name) const;
    // The editor tabs of the files at or below path (a script, or a folder
    // with everything in it): the files of those with unsaved changes, and
    // closing them without a question. The project calls them before it
    // deletes or replaces files, so that no tab writes one back. None unless
    // the application has editor tabs.
    virtual QStringList unsavedDocuments(const QString& path) const;
    virtual void closeDocuments(const QString& path);
    // A file of the user's that could not be read whole: logged like any
    // entry, and told to whoever runs the program; a window shows it in a
    // message box, an unattended run ends with exit code 1 for a warning
    // and -1 for an error. Without a window it is only logged.
    virtual void reportFileProblem(QvoLogLevel level, const QString& message, const QString& source);
    // A file of the user's that could not be written: logged as an error
    // and the unattended run ends with -1. No message box: the window's
    // save commands tell the user what one save could not write together.
    virtual void reportFileNotWritten(const QString& message, const QString& source);
    // Asks for the file a Save as... command writes, as a save-file dialog
    // with caption, proposed path and filter. A window refuses every file
    // of its open project and of its run before any question about
    // replacing it, and tells the user; kept are the files the command
    // itself saves as the project does. Empty when nothing is to be
    // written. Without a window, the dialog alone.
    virtual QString askSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed,
                                  const QString& filter, const QStringList& kept = QStringList());

    // The live application: the main window while it exists. Models and
    // helpers log through it without being handed the window, and tests
    // install a recorder of their own.
    static QvoApplicationInterface* instance();
    static void setInstance(QvoApplicationInterface* application);
};

// Logs through the live application; without one the entry is dropped.
void qvoLog(QvoLogLevel level, const QString& message, const QString& source);
// Report through the live application; without one the report is dropped.
void qvoReportFileProblem(QvoLogLevel level, const QString& message, const QString& source);
void qvoReportFileNotWritten(const QString& message, const QString& source);
// Asked through the live application; without one, the dialog alone.
QString qvoAskSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);

#endif // QVOAPPLICATIONINTERFACE_H
