#include "uaprojectpath.h"

#include <QDir>
#include <QFile>

#include "qvoapplicationinterface.h"
#include "qvowexproject.h"

QString uaProjectFilePath(const QString& name)
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    QvoWexProject* project = application ? application->project() : nullptr;
    const QDir directory = project ? project->projectDirectory() : QDir::current();
    return directory.absoluteFilePath(name);
}

QByteArray uaProjectFileName(const QString& name)
{
    // The locale's encoding of file names (UTF-8 here): a name outside
    // Latin-1 still names the file the script meant.
    return QFile::encodeName(uaProjectFilePath(name));
}
