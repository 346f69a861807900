/*
 * Gives scripts the parsed certificate's fields as new script objects and moves certificates
 * between DER bytes, files and handles. Getters read the payload and wrap a copy or a converted
 * value, so what a script does to the result does not reach the certificate. The static script
 * functions check their arguments first and answer undefined for a wrong call, whereas content
 * that cannot be used still gives an object, empty or null. Extracting a public key bypasses the
 * certificate payload and asks the stack directly.
 */
#include "uapkicertificateclass.h"

#include <QScriptContext>

#include <cstring>

#include "opcua_core.h"
#include "opcua_crypto.h"
#include "qvosavefile.h"
#include "uaprojectpath.h"

namespace
{
// A new byte string of the bytes; a null array gives the null byte string.
UaByteStringClass* byteStringOf(const QByteArray& bytes)
{
    // Null and empty differ: an empty array that is not null goes on to the record below with
    // length 0.
    if (bytes.isNull())
        return new UaByteStringClass();
    OpcUa_ByteString view;
    view.Length = bytes.size();
    view.Data = reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData()));
    return new UaByteStringClass(new UaByteStringPrivate(view));
}

// Copying the payload makes the identity independent of the certificate's lifetime.
UaPkiIdentityClass* identityOf(const UaPkiIdentityPrivate& identity)
{
    return new UaPkiIdentityClass(new UaPkiIdentityPrivate(identity));
}

UaDateTimeClass* dateOf(const QString& text)
{
    // A missing date gives a default date object instead of an attempt to parse empty text.
    return text.isEmpty() ? new UaDateTimeClass() : UaDateTimeClass::fromString(text);
}

const UaByteStringClass* byteStringArgument(QScriptContext* context)
{
    // A wrong argument count and an object of another type both end as null, which the callers
    // turn into undefined.
    if (context->argumentCount() != 1)
        return nullptr;
    return qobject_cast<const UaByteStringClass*>(context->argument(0).toQObject());
}

QScriptValue scriptFromDER(QScriptContext* context, QScriptEngine* engine)
{
    const UaByteStringClass* der = byteStringArgument(context);
    return der ? uaNewScriptObject(engine, UaPkiCertificateClass::fromDER(der)) : engine->undefinedValue();
}

QScriptValue scriptFromDERFile(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1)
        return context->engine()->undefinedValue();
    const QScriptValue argument = context->argument(0);
    const QString fileName = argument.toString();
    // Values other than strings pass when their text is not empty: 12 names the file "12", while
    // an empty array is turned away. An empty string passes too.
    if (!argument.isString() && fileName.isEmpty())
        return context->engine()->undefinedValue();
    return uaNewScriptObject(engine, UaPkiCertificateClass::fromDERFile(fileName));
}

QScriptValue scriptPublicKeyFromDER(QScriptContext* context, QScriptEngine* engine)
{
    const UaByteStringClass* der = byteStringArgument(context);
    return der ? uaNewScriptObject(engine, UaPkiCertificateClass::publicKeyFromDER(der)) : engine->undefinedValue();
}
} // namespace

// A null handle is not dereferenced; the payload constructor then receives a null pointer.
UaPkiCertificateClass::UaPkiCertificateClass(const UaByteStringClass* der)
    : UaCryptoHandle(new UaPkiCertificatePrivate(der ? static_cast<UaByteStringPrivate*>(*der) : nullptr))
{
}

UaPkiIdentityClass* UaPkiCertificateClass::getIssuer() const
{
    return identityOf(d->issuer());
}

UaPkiIdentityClass* UaPkiCertificateClass::getSubject() const
{
    return identityOf(d->subject());
}

UaDateTimeClass* UaPkiCertificateClass::getValidFrom() const
{
    return dateOf(d->validFromText());
}

UaDateTimeClass* UaPkiCertificateClass::getValidTo() const
{
    return dateOf(d->validToText());
}

UaStringsClass* UaPkiCertificateClass::getHostnames() const
{
    const QStringList hosts = d->hostnames();
    // No host names give the null array, not an array with zero elements.
    return hosts.isEmpty() ? new UaStringsClass() : new UaStringsClass(hosts);
}

UaByteStringClass* UaPkiCertificateClass::getPublicKey() const
{
    return byteStringOf(d->publicKey());
}

UaByteStringClass* UaPkiCertificateClass::getThumbprint() const
{
    return byteStringOf(d->thumbprint());
}

UaByteStringClass* UaPkiCertificateClass::toDER(UaStatusCodeClass* ok) const
{
    const QByteArray der = d->toDER();
    // The status is optional, but the byte string is returned either way, so the caller has an
    // object to own even after Bad.
    if (ok)
        *ok = der.isEmpty() ? OpcUa_Bad : OpcUa_Good;
    return byteStringOf(der);
}

UaStatusCodeClass UaPkiCertificateClass::toDERFile(QString fileName) const
{
    const QByteArray der = d->toDER();
    // Checked before the file is touched, so an empty certificate cannot replace an existing file.
    if (der.isEmpty())
        return UaStatusCodeClass(OpcUa_Bad);
    if (!qvoSaveFileContents(uaProjectFilePath(fileName), der))
        return UaStatusCodeClass(OpcUa_Bad);
    return UaStatusCodeClass(OpcUa_Good);
}

UaPkiCertificateClass* UaPkiCertificateClass::fromDER(const UaByteStringClass* der)
{
    return new UaPkiCertificateClass(der);
}

UaPkiCertificateClass* UaPkiCertificateClass::fromDERFile(const QString& fileName)
{
    // The handle shares the payload the file reader returns, without copying it.
    return new UaPkiCertificateClass(UaPkiCertificatePrivate::fromDERFile(uaProjectFileName(fileName)));
}

UaByteStringClass* UaPkiCertificateClass::publicKeyFromDER(const UaByteStringClass* der)
{
    // Made first so that each early return hands back a null byte string and never a null pointer.
    auto* result = new UaByteStringClass();
    if (!der)
        return result;
    OpcUa_CryptoProvider provider;
    std::memset(&provider, 0, sizeof(provider));
    if (OpcUa_IsBad(OpcUa_CryptoProvider_Create(OpcUa_SecurityPolicy_Basic128Rsa15, &provider)))
        return result;
    OpcUa_Key key;
    OpcUa_Key_Initialize(&key);
    // The provider's longest key sets the buffer size, since the certificate's own key length is
    // not known yet. Allocation uses the stack's allocator because the stack's clear function
    // below frees with it.
    key.Key.Length = provider.MaximumAsymmetricKeyLength;
    key.Key.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(key.Key.Length)));
    OpcUa_StatusCode status = key.Key.Data ? OpcUa_Good : OpcUa_BadOutOfMemory;
    if (OpcUa_IsGood(status))
        status = OpcUa_Crypto_GetPublicKeyFromCert(&provider, static_cast<UaByteStringPrivate*>(*der)->record(),
                                                   OpcUa_Null, &key);
    // The provider was needed for the extraction alone and is released before the status is looked
    // at, so failure does not leak it.
    OpcUa_CryptoProvider_Delete(&provider);
    // Must precede the clear, which frees what the key record still holds. After a failure the
    // clear releases the buffer and the result stays null.
    if (OpcUa_IsGood(status))
        result->attach(key.Key);
    OpcUa_Key_Clear(&key);
    return result;
}

void UaPkiCertificateClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaPkiCertificate", &construct,
                       {{"fromDER", &scriptFromDER},
                        {"fromDERFile", &scriptFromDERFile},
                        {"publicKeyFromDER", &scriptPublicKeyFromDER}});
}

QScriptValue UaPkiCertificateClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // Without arguments the lookup gets undefined and finds no handle. A byte string is not parsed
    // here either: it gives an empty certificate.
    const UaPkiCertificateClass* other = handleOf(context->argument(0));
    return uaNewScriptObject(engine, other ? new UaPkiCertificateClass(*other) : new UaPkiCertificateClass());
}
