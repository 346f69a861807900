/*
 * Judges names and paths by their text alone, without looking at the disk.
 */
#include "qvoprojectnames.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

bool qvoIsPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\'));
}

bool qvoIsRelativePathInside(const QString& path)
{
    if (QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('\\')))
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Whole parts are compared, split at both kinds of slash: "a/../b" is refused, "a..b/c"
    // passes.
    return !path.split(separators).contains(QStringLiteral(".."));
}
