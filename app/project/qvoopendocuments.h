#ifndef QVOOPENDOCUMENTS_H
#define QVOOPENDOCUMENTS_H

#include <QString>
#include <QStringList>

// The editor tabs of project files, as the live application shows them:
// the project asks about them before it deletes or replaces files, and
// closes them, so that no save writes those files back.

// Appended to a delete question: empty when no tab at or below the paths
// has unsaved changes, otherwise a paragraph naming the files whose changes
// would be lost.
QString qvoUnsavedDocumentsNote(const QStringList& paths);

// Closes the tabs of the files at or below the paths, asking nothing.
void qvoCloseDocuments(const QStringList& paths);

#endif // QVOOPENDOCUMENTS_H
