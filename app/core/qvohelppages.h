#ifndef QVOHELPPAGES_H
#define QVOHELPPAGES_H

#include <QString>
#include <QUrl>

// The help pages beside the program: the folder "help" in the program's
// directory (the program's directory itself when that folder is missing).
// Every help page and link of the program opens through here.
class QvoHelpPages
{
public:
    static QString folder();
    // Another folder to look in (empty: the one beside the program again).
    static void setFolder(const QString& folder);
    // A page name without URL scheme becomes the local file URL of the
    // page's cleaned absolute path in the help folder (an absolute path stays
    // as it is), keeping a "#anchor"; a URL with a scheme is returned unchanged.
    static QUrl url(const QString& page);
    // Hands the page to the desktop's default browser; false, with a warning
    // in the Trace log naming the page, when nothing could be opened.
    static bool open(const QString& page);
};

#endif // QVOHELPPAGES_H
