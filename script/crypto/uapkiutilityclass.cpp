/*
 * Stands between script calls and the payload that talks to the certificate store. File names and
 * locations are made absolute before they are passed on, null byte string arguments are refused
 * before a store is opened, and the payload's status is wrapped for the script.
 */
#include "uapkiutilityclass.h"

#include <QScriptContext>

#include "uapkistoretype.h"
#include "uaprojectpath.h"

void UaPkiUtilityClass::setPkiType(UaPkiType::PkiType type)
{
    d->setPkiTypeName(uaPkiStoreTypeName(type));
}

void UaPkiUtilityClass::setCertificateTrustListLocation(const QString& location)
{
    // The path is resolved here and not when the store opens, so the getter returns the absolute
    // path and not the text that was set.
    d->setTrustListLocation(uaProjectFilePath(location));
}

void UaPkiUtilityClass::setCertificateRevocationListLocation(const QString& location)
{
    d->setRevocationListLocation(uaProjectFilePath(location));
}

UaStatusCodeClass UaPkiUtilityClass::loadCertificateFromFile(QString file, UaByteStringClass* pCertificate)
{
    // The pointer is dereferenced below, so null has to be answered first.
    if (!pCertificate)
        return UaStatusCodeClass(OpcUa_BadInvalidArgument);
    // The file name goes down as encoded bytes because the stack takes a plain C string.
    return UaStatusCodeClass(
        d->loadCertificateFromFile(uaProjectFileName(file), *static_cast<UaByteStringPrivate*>(*pCertificate)));
}

UaStatusCodeClass UaPkiUtilityClass::loadPrivateKeyFromFile(QString file, UaByteStringClass* pPrivateKey)
{
    if (!pPrivateKey)
        return UaStatusCodeClass(OpcUa_BadInvalidArgument);
    return UaStatusCodeClass(
        d->loadPrivateKeyFromFile(uaProjectFileName(file), *static_cast<UaByteStringPrivate*>(*pPrivateKey)));
}

UaStatusCodeClass UaPkiUtilityClass::validateCertificate(UaByteStringClass* pCertificate)
{
    if (!pCertificate)
        return UaStatusCodeClass(OpcUa_BadInvalidArgument);
    // A byte string without content gets its answer, OpcUa_BadCertificateInvalid, from the
    // payload.
    return UaStatusCodeClass(d->validateCertificate(*static_cast<UaByteStringPrivate*>(*pCertificate)));
}

void UaPkiUtilityClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaPkiUtility", &construct);
    UaPkiType::registerObjectType(engine);
}

QScriptValue UaPkiUtilityClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    const UaPkiUtilityClass* other = context->argumentCount() > 0 ? handleOf(context->argument(0)) : nullptr;
    return uaNewScriptObject(engine, other ? new UaPkiUtilityClass(*other) : new UaPkiUtilityClass());
}
