/*
 * Passes nested payloads between script handles: a read wraps the payload the record already holds
 * in a new handle, a write hands over the argument's payload, and a null argument changes nothing.
 */
#include "uadiagnosticinfoclass.h"

void UaDiagnosticInfoClass::setInnerStatusCode(const UaStatusCodeClass* pStatusCode)
{
    if (pStatusCode)
        d->setInnerStatusCode(*pStatusCode);
}

UaDiagnosticInfoClass* UaDiagnosticInfoClass::getInnerDiagnosticInfo() const
{
    UaDiagnosticInfoPrivate* inner = d->innerDiagnosticInfo();
    // An absent inner record becomes null, not a handle around nothing.
    return inner ? new UaDiagnosticInfoClass(inner) : nullptr;
}

void UaDiagnosticInfoClass::setInnerDiagnosticInfo(const UaDiagnosticInfoClass* pInner)
{
    if (pInner)
        d->setInnerDiagnosticInfo(*pInner);
}

void UaDiagnosticInfoClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaDiagnosticInfo", &construct);
}
