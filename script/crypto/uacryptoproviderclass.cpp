/*
 * Carries script calls to the provider payload and wraps the answers for the script engine. A slot
 * names one payload member function as a template argument, and a shared helper checks the three
 * handles, unwraps them to their payloads and turns the stack's status into a script value. The
 * constructor picks between a policy number, a copy and the default, and registration installs it
 * together with the globals scripts need for policies and algorithms.
 */
#include "uacryptoproviderclass.h"

#include <QScriptContext>

#include "uaencryptionalgorithm.h"
#include "uasignaturealgorithm.h"

namespace
{
QScriptValue scriptCreateRandomData(QScriptContext* context, QScriptEngine* engine)
{
    // A wrong call gives undefined and raises no script error. The number is then cut to 32 bits,
    // so 16.9 asks for 16 bytes.
    if (context->argumentCount() != 1 || !context->argument(0).isNumber())
        return context->engine()->undefinedValue();
    return uaNewScriptObject(engine, UaCryptoProviderClass::createRandomData(context->argument(0).toInt32()));
}
} // namespace

UaByteStringClass* UaCryptoProviderClass::createRandomData(int length)
{
    // The payload arrives without a reference; the new handle takes the first one.
    return new UaByteStringClass(UaCryptoProviderPrivate::createRandomData(length));
}

void UaCryptoProviderClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaCryptoProvider", &construct, {{"createRandomData", &scriptCreateRandomData}});
    UaSecurityPolicy::registerObjectType(engine);
    UaSignatureAlgorithm::registerObjectType(engine);
    UaEncryptionAlgorithm::registerObjectType(engine);
}

QScriptValue UaCryptoProviderClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // With no arguments this is the undefined value, so the handle lookup below finds nothing and
    // the default constructor runs.
    const QScriptValue argument = context->argument(0);
    UaCryptoProviderClass* handle = nullptr;
    // Numbers are not checked against the known policies: one the stack refuses still gives a
    // handle, but without a provider. Going through the unsigned type keeps negative numbers
    // intact, as -1 becomes 4294967295 and then -1 again.
    if (context->argumentCount() > 0 && argument.isNumber())
        handle = new UaCryptoProviderClass(new UaCryptoProviderPrivate(static_cast<int>(argument.toUInt32())));
    else if (const UaCryptoProviderClass* other = handleOf(argument))
        handle = new UaCryptoProviderClass(*other);
    else
        handle = new UaCryptoProviderClass();
    return uaNewScriptObject(engine, handle);
}

template <auto Operation>
UaStatusCodeClass UaCryptoProviderClass::withBytes(UaByteStringClass* first,
                                                   UaByteStringClass* key,
                                                   UaByteStringClass* last)
{
    // This must come before the dereferences below, because unwrapping a handle reads its payload
    // pointer.
    if (!first || !key || !last)
        return UaStatusCodeClass(OpcUa_BadInvalidArgument);
    return UaStatusCodeClass((d.get()->*Operation)(*static_cast<UaByteStringPrivate*>(*first),
                                                   *static_cast<UaByteStringPrivate*>(*key),
                                                   *static_cast<UaByteStringPrivate*>(*last)));
}

UaStatusCodeClass UaCryptoProviderClass::asymmetricVerify(UaByteStringClass* pData,
                                                          UaByteStringClass* pPublicKey,
                                                          UaByteStringClass* pSignature)
{
    return withBytes<&UaCryptoProviderPrivate::asymmetricVerify>(pData, pPublicKey, pSignature);
}

UaStatusCodeClass UaCryptoProviderClass::asymmetricSign(UaByteStringClass* pData,
                                                        UaByteStringClass* pPrivateKey,
                                                        UaByteStringClass* pSignature)
{
    // The third byte string is input as well as output here: a script must size it to the modulus
    // before the call.
    return withBytes<&UaCryptoProviderPrivate::asymmetricSign>(pData, pPrivateKey, pSignature);
}

UaStatusCodeClass UaCryptoProviderClass::asymmetricEncrypt(UaByteStringClass* pPlainData,
                                                           UaByteStringClass* pPublicKey,
                                                           UaByteStringClass* pEncryptedData)
{
    return withBytes<&UaCryptoProviderPrivate::asymmetricEncrypt>(pPlainData, pPublicKey, pEncryptedData);
}

UaStatusCodeClass UaCryptoProviderClass::asymmetricDecrypt(UaByteStringClass* pEncryptedData,
                                                           UaByteStringClass* pPrivateKey,
                                                           UaByteStringClass* pPlainData)
{
    return withBytes<&UaCryptoProviderPrivate::asymmetricDecrypt>(pEncryptedData, pPrivateKey, pPlainData);
}
