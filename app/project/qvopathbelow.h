#ifndef QVOPATHBELOW_H
#define QVOPATHBELOW_H

#include <QDir>
#include <QString>

// Whether path names the folder itself or something inside it: "a/bc" is
// not below "a/b".
inline bool qvoIsAtOrBelow(const QString& path, const QString& folder)
{
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

#endif // QVOPATHBELOW_H
