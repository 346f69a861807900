/*
 * Passes the payload behind each argument to the DataValue, which then shares it, ignores null
 * arguments, and registers the type with the script engine and Qt's meta-type system.
 */
#include "uadatavalueclass.h"

void UaDataValueClass::setValue(const UaVariantClass* pValue)
{
    if (pValue)
        d->setValue(*pValue);
}

void UaDataValueClass::setStatusCode(const UaStatusCodeClass* pStatusCode)
{
    if (pStatusCode)
        d->setStatusCode(*pStatusCode);
}

void UaDataValueClass::setSourceTimestamp(const UaDateTimeClass* pTimestamp)
{
    if (pTimestamp)
        d->setSourceTimestamp(*pTimestamp);
}

void UaDataValueClass::setServerTimestamp(const UaDateTimeClass* pTimestamp)
{
    if (pTimestamp)
        d->setServerTimestamp(*pTimestamp);
}

void UaDataValueClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaDataValue", &construct);
    // Registration by name lets queued connections carry the handle by value.
    qRegisterMetaType<UaDataValueClass>("UaDataValueClass");
}
