/*
 * Passes a list of project paths on to the application interface, to ask for unsaved editor tabs
 * or to close tabs. Without an application, or for an empty path, nothing is asked or closed.
 */
#include "qvoopendocuments.h"

#include "qvoapplicationinterface.h"

#include <QCoreApplication>

QString qvoUnsavedDocumentsNote(const QStringList& paths)
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    QStringList files;
    for (const QString& path : paths) {
        if (application && !path.isEmpty())
            files << application->unsavedDocuments(path);
    }
    if (files.isEmpty())
        return QString();
    // Overlapping paths, such as a folder and a file in it, can name the same file twice.
    files.removeDuplicates();
    return QCoreApplication::translate("QvoWexProject", "\n\nAn open editor tab has unsaved changes, which will be lost:\n")
        + files.join(QLatin1Char('\n'));
}

void qvoCloseDocuments(const QStringList& paths)
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    for (const QString& path : paths) {
        if (application && !path.isEmpty())
            application->closeDocuments(path);
    }
}
