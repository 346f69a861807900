#ifndef QVOAPPLICATIONINTERFACE_H
#define QVOAPPLICATIONINTERFACE_H

#include "qvologlevel.h"

#include <QString>
#include <QStringList>

class QvoMainWindow;
class QvoStorageEngineInterface;
class QvoWexProject;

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

    // The live application: the main window while it exists. Models and
    // helpers log through it without being handed the window, and tests
    // install a recorder of their own.
    static QvoApplicationInterface* instance();
    static void setInstance(QvoApplicationInterface* application);
};

// Logs through the live application; without one the entry is dropped.
void qvoLog(QvoLogLevel level, const QString& message, const QString& source);

#endif // QVOAPPLICATIONINTERFACE_H
