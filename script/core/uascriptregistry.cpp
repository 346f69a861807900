/*
 * Builds the ordered lists of script classes and script arrays, and converts status codes and
 * string lists between script values and C++. The class list pairs names with registration
 * functions; nothing is registered here, so the order of the returned list is what a caller
 * walking it gets. Both lists are built afresh on each call and share no state. The conversion
 * functions work on single values, and the two that read report a value of another type by
 * returning false.
 */
#include "uascriptregistry.h"

#include <QScriptEngine>
#include <QScriptValue>
#include <QStringList>

#include <algorithm>

#include "hostinfo.h"
#include "uabytestringclass.h"
#include "uachannelclass.h"
#include "uacryptoproviderclass.h"
#include "uadatavalueclass.h"
#include "uadatetimeclass.h"
#include "uadefinesclass.h"
#include "uadiagnosticinfoclass.h"
#include "uadiscoveryclass.h"
#include "uaexpandednodeidclass.h"
#include "uaextensionobjectclass.h"
#include "uaguidclass.h"
#include "ualocalizedtextclass.h"
#include "uanodeidclass.h"
#include "uapkicertificateclass.h"
#include "uapkiidentityclass.h"
#include "uapkiutilityclass.h"
#include "uaqualifiednameclass.h"
#include "uascriptarrays.h"
#include "uasessionclass.h"
#include "uastatuscodeclass.h"
#include "uastrings.h"
#include "uastructures.h"
#include "uavariantclass.h"
#include "uaxmlelementclass.h"

namespace
{
// Each wrapper family appends its entries here.
QList<UaScriptClassEntry> registeredClasses()
{
    // The position of an entry here does not decide its place in the result, since uaScriptClasses
    // sorts by rank and name; only entries with equal names would keep this order.
    return uaGeneratedStructureClasses() + QList<UaScriptClassEntry>{
        {QStringLiteral("HostInfoClass"), &HostInfoClass::registerObjectType},
        {QStringLiteral("UaChannelClass"), &UaChannelClass::registerObjectType},
        {QStringLiteral("UaDiscoveryClass"), &UaDiscoveryClass::registerObjectType},
        {QStringLiteral("UaSessionClass"), &UaSessionClass::registerObjectType},
        {QStringLiteral("UaByteStringClass"), &UaByteStringClass::registerObjectType},
        {QStringLiteral("UaCryptoProviderClass"), &UaCryptoProviderClass::registerObjectType},
        {QStringLiteral("UaDataValueClass"), &UaDataValueClass::registerObjectType},
        {QStringLiteral("UaDateTimeClass"), &UaDateTimeClass::registerObjectType},
        {QStringLiteral("UaDefinesClass"), &UaDefinesClass::registerObjectType},
        {QStringLiteral("UaDiagnosticInfoClass"), &UaDiagnosticInfoClass::registerObjectType},
        {QStringLiteral("UaExpandedNodeIdClass"), &UaExpandedNodeIdClass::registerObjectType},
        {QStringLiteral("UaExtensionObjectClass"), &UaExtensionObjectClass::registerObjectType},
        {QStringLiteral("UaGuidClass"), &UaGuidClass::registerObjectType},
        {QStringLiteral("UaLocalizedTextClass"), &UaLocalizedTextClass::registerObjectType},
        {QStringLiteral("UaNodeIdClass"), &UaNodeIdClass::registerObjectType},
        {QStringLiteral("UaPkiCertificateClass"), &UaPkiCertificateClass::registerObjectType},
        {QStringLiteral("UaPkiIdentityClass"), &UaPkiIdentityClass::registerObjectType},
        {QStringLiteral("UaPkiUtilityClass"), &UaPkiUtilityClass::registerObjectType},
        {QStringLiteral("UaQualifiedNameClass"), &UaQualifiedNameClass::registerObjectType},
        {QStringLiteral("UaStatusCodeClass"), &UaStatusCodeClass::registerObjectType},
        {QStringLiteral("UaVariantClass"), &UaVariantClass::registerObjectType},
        {QStringLiteral("UaXmlElementClass"), &UaXmlElementClass::registerObjectType},
    };
}

// Scalar arrays, in their fixed order, then the arrays of structures and
// built-in values in any order (sorted below).
QList<UaArrayScriptClassEntry> registeredArrayClasses()
{
    return uaGeneratedArrayScriptClasses() + uaGeneratedStructureArrayScriptClasses();
}

// Sort key that outranks the name: 0 puts HostInfoClass first, 2 puts UaDefinesClass last, and 1
// leaves the rest to be ordered by name. By name alone UaDefinesClass would land between
// UaDateTimeClass and UaDiagnosticInfoClass.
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
        // Compares bytes, so case matters and the locale does not: UaDataValueClass comes before
        // UaDateTimeClass because 'a' is less than 'e' at the sixth character.
        return a.className.toLatin1() < b.className.toLatin1();
    });
    return classes;
}

QList<UaArrayScriptClassEntry> uaArrayScriptClasses()
{
    QList<UaArrayScriptClassEntry> arrays = registeredArrayClasses();
    // The sort must be stable: two scalar arrays compare as not less in either direction, so they
    // count as equal and only stability keeps their fixed order.
    std::stable_sort(arrays.begin(), arrays.end(),
                     [](const UaArrayScriptClassEntry& a, const UaArrayScriptClassEntry& b) {
                         // Scalar arrays (no element class) keep their place before the rest.
                         if (a.elementClassName.isEmpty() || b.elementClassName.isEmpty())
                             return a.elementClassName.isEmpty() && !b.elementClassName.isEmpty();
                         return a.elementClassName.toLatin1() < b.elementClassName.toLatin1();
                     });
    return arrays;
}

bool uaScriptStatusCode(const QScriptValue& value, unsigned int* code)
{
    // The cast gives null for a value that holds no status code object; the function then returns
    // false and leaves *code untouched.
    const auto* statusCode = qobject_cast<const UaStatusCodeClass*>(value.toQObject());
    if (!statusCode)
        return false;
    *code = *statusCode;
    return true;
}

QScriptValue uaScriptNewStrings(QScriptEngine* engine, const QStringList& strings)
{
    return engine->toScriptValue(new UaStringsClass(strings));
}

bool uaScriptStrings(const QScriptValue& value, QStringList* strings)
{
    // The handle is looked up in the value's internal data, not in the value itself as
    // uaScriptStatusCode does.
    const auto* handle = qobject_cast<const UaStringsClass*>(value.data().toQObject());
    if (!handle)
        return false;
    const UaStringsPrivate* payload = *handle;
    // Cleared only once the type is known, so a failed call keeps the caller's list, while an
    // empty payload yields an empty list and true.
    strings->clear();
    for (int i = 0; i < payload->size(); ++i)
        strings->append(*payload->at(i));
    return true;
}
