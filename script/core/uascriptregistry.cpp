#include "uascriptregistry.h"

#include <algorithm>

namespace
{
// Each wrapper family appends its entries here.
QList<UaScriptClassEntry> registeredClasses()
{
    return {};
}

// Scalar arrays, in their fixed order, then the arrays of structures and
// built-in values in any order (sorted below).
QList<UaArrayScriptClassEntry> registeredArrayClasses()
{
    return {};
}

int classRank(const QString& className)
{
    if (className == QLatin1String("HostInfoClass"))
        return 0;
    if (className == QLatin1String("UaDefinesClass"))
        return 2;
    return 1;
}
} // namespace

QList<UaScriptClassEntry> uaScriptClasses()
{
    QList<UaScriptClassEntry> classes = registeredClasses();
    std::stable_sort(classes.begin(), classes.end(), [](const UaScriptClassEntry& a, const UaScriptClassEntry& b) {
        const int rankA = classRank(a.className);
        const int rankB = classRank(b.className);
        if (rankA != rankB)
            return rankA < rankB;
        return a.className.toLatin1() < b.className.toLatin1();
    });
    return classes;
}

QList<UaArrayScriptClassEntry> uaArrayScriptClasses()
{
    QList<UaArrayScriptClassEntry> arrays = registeredArrayClasses();
    std::stable_sort(arrays.begin(), arrays.end(),
                     [](const UaArrayScriptClassEntry& a, const UaArrayScriptClassEntry& b) {
                         // Scalar arrays (no element class) keep their place before the rest.
                         if (a.elementClassName.isEmpty() || b.elementClassName.isEmpty())
                             return a.elementClassName.isEmpty() && !b.elementClassName.isEmpty();
                         return a.elementClassName.toLatin1() < b.elementClassName.toLatin1();
                     });
    return arrays;
}
