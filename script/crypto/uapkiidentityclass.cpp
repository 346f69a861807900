/*
 * Writes the seven name fields as one labelled line and creates the script objects: registration
 * ties the script name to construct(), which copies the identity it is given or starts a new one.
 */
#include "uapkiidentityclass.h"

#include <QScriptContext>

QString UaPkiIdentityPrivate::toString() const
{
    // One pass over the pattern: a field that itself holds "%3" stays as it is.
    return QStringLiteral("Organization: %1, OrganizationUnit: %2, Locality: %3, State: %4, Country: %5, "
                          "CommonName: %6, DomainComponent: %7")
        .arg(m_fields[Organization], m_fields[OrganizationUnit], m_fields[Locality], m_fields[State],
             m_fields[Country], m_fields[CommonName], m_fields[DomainComponent]);
}

void UaPkiIdentityClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaPkiIdentity", &construct);
}

QScriptValue UaPkiIdentityClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // With no argument from the script, argument(0) is the undefined value, so no count check is
    // needed.
    const UaPkiIdentityClass* other = handleOf(context->argument(0));
    return uaNewScriptObject(engine, other ? new UaPkiIdentityClass(*other) : new UaPkiIdentityClass());
}
