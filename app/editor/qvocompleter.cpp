/*
 * Splits a completion path at its dots; "Group." keeps an empty second part, so the lookup still
 * reaches the members.
 */
#include "qvocompleter.h"

QStringList QvoCompleter::splitPath(const QString& path) const
{
    return path.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
}
