/*
 * Runs RSA operations and random data generation through the stack's crypto provider. The policy
 * decides whether a provider exists: construction and a policy change try to create one, and the
 * created flag then gates the operations. Byte strings are lent to the stack as records that own
 * nothing, while results go straight into the output byte string. The mutex guards the stack calls
 * on the member provider and is not recursive, so a helper called under it must not lock again.
 * Random data uses a short-lived provider of its own and touches no member.
 */
#include "uacryptoproviderprivate.h"

#include <QMutexLocker>

#include <cstring>
#include <optional>

#include "opcua_core.h"
#include "qvoapplicationinterface.h"
#include "qvostatuscodetext.h"
#include "uabytestringprivate.h"

namespace
{
// A key record over a byte string's bytes: the stack only reads them, and
// the record owns nothing, so it is never cleared.
OpcUa_Key keyOf(const UaByteStringPrivate& bytes, OpcUa_UInt32 type)
{
    // The record points into the byte string, so it is valid only until that byte string is
    // resized or destroyed.
    OpcUa_Key key;
    OpcUa_Key_Initialize(&key);
    key.Type = type;
    key.Key.Length = bytes.length();
    key.Key.Data = const_cast<OpcUa_Byte*>(bytes.constData());
    return key;
}

OpcUa_ByteString viewOf(const UaByteStringPrivate& bytes)
{
    // Borrowed storage, as with the key record: the view must not outlive the byte string, nor be
    // cleared.
    OpcUa_ByteString view;
    view.Length = bytes.length();
    view.Data = const_cast<OpcUa_Byte*>(bytes.constData());
    return view;
}

void makeNull(UaByteStringPrivate& bytes)
{
    OpcUa_ByteString none;
    OpcUa_ByteString_Initialize(&none);
    bytes.attach(none);
}

// An input that is also the output is read from a copy: the output is
// resized before the stack reads the input.
const UaByteStringPrivate& unaliased(const UaByteStringPrivate& input,
                                     const UaByteStringPrivate& output,
                                     std::optional<UaByteStringPrivate>& copy)
{
    // Comparing addresses of payloads also catches two script handles that share one payload.
    if (&input != &output)
        return input;
    copy.emplace(input);
    return *copy;
}
} // namespace

UaCryptoProviderPrivate::UaCryptoProviderPrivate()
    : UaCryptoProviderPrivate(UaSecurityPolicy::None)
{
}

UaCryptoProviderPrivate::UaCryptoProviderPrivate(int policy)
    : m_iPolicy(policy)
{
    // Creation returns early for None, so the record must already be zero for the lengths and ids
    // to read as 0.
    std::memset(&m_provider, 0, sizeof(m_provider));
    createCryptoProvider();
}

// Delegating gives the copy its own mutex and provider; a bitwise copy of the record would have
// both objects delete the same provider.
UaCryptoProviderPrivate::UaCryptoProviderPrivate(const UaCryptoProviderPrivate& other)
    : UaCryptoProviderPrivate(other.m_iPolicy)
{
}

UaCryptoProviderPrivate::~UaCryptoProviderPrivate()
{
    if (m_bCreated)
        deleteCryptoProvider();
}

OpcUa_StatusCode UaCryptoProviderPrivate::createCryptoProvider()
{
    // Neither case is logged: None is a normal state, and an existing provider must be deleted
    // first or its record would be overwritten.
    if (m_bCreated || m_iPolicy == UaSecurityPolicy::None)
        return OpcUa_Bad;
    OpcUa_StatusCode status = OpcUa_Good;
    {
        // The inner block ends the lock before the failure is logged, so no other thread waits on
        // the log.
        QMutexLocker lock(&m_mutex);
        const QByteArray uri = UaSecurityPolicy::policyToString(m_iPolicy).toUtf8();
        status = OpcUa_CryptoProvider_Create(uri.constData(), &m_provider);
        if (OpcUa_IsNotGood(status))
            releaseProvider();
    }
    if (OpcUa_IsGood(status))
    {
        m_bCreated = true;
        return status;
    }
    qvoLog(QvoLogLevel::Error, QStringLiteral("Could not create CryptoProvider, error %1").arg(statusCodeText(status)),
           QStringLiteral("UaCryptoProviderPrivate::createCryptoProvider()"));
    return status;
}

OpcUa_StatusCode UaCryptoProviderPrivate::deleteCryptoProvider()
{
    if (!m_bCreated)
        return OpcUa_Bad;
    OpcUa_StatusCode status = OpcUa_Good;
    {
        QMutexLocker lock(&m_mutex);
        status = OpcUa_CryptoProvider_Delete(&m_provider);
        // Zeroing makes the lengths and ids read as 0 again and leaves no stale pointers for the
        // next creation.
        std::memset(&m_provider, 0, sizeof(m_provider));
    }
    m_bCreated = false;
    return status;
}

// The caller holds the mutex; locking it here would deadlock.
void UaCryptoProviderPrivate::releaseProvider()
{
    // A refused policy may have left parts of the record filled.
    OpcUa_CryptoProvider_Delete(&m_provider);
    std::memset(&m_provider, 0, sizeof(m_provider));
}

void UaCryptoProviderPrivate::setSecurityPolicy(int policy)
{
    // Deletion comes first because creation refuses while a provider exists. Its Bad answer when
    // there was none does not matter. Changing to None thus ends with a zeroed record and no
    // provider.
    deleteCryptoProvider();
    {
        QMutexLocker lock(&m_mutex);
        m_iPolicy = policy;
    }
    createCryptoProvider();
}

OpcUa_StatusCode UaCryptoProviderPrivate::asymmetricSign(const UaByteStringPrivate& data,
                                                         const UaByteStringPrivate& privateKey,
                                                         UaByteStringPrivate& signature)
{
    if (!m_bCreated)
        return OpcUa_Bad;
    // Without storage the stack would only answer the signature's length in
    // the record, leaving a byte string with a length and no bytes; no
    // storage is shorter than any modulus.
    if (!signature.constData())
        return OpcUa_BadInvalidArgument;
    const OpcUa_Key key = keyOf(privateKey, OpcUa_Crypto_KeyType_Rsa_Private);
    QMutexLocker lock(&m_mutex);
    // The stack gets the byte string's own record, so the length it sets becomes the length the
    // script sees.
    return OpcUa_Crypto_AsymmetricSign(&m_provider, viewOf(data), &key, signature.record());
}

OpcUa_StatusCode UaCryptoProviderPrivate::asymmetricVerify(const UaByteStringPrivate& data,
                                                           const UaByteStringPrivate& publicKey,
                                                           const UaByteStringPrivate& signature)
{
    if (!m_bCreated)
        return OpcUa_Bad;
    const OpcUa_Key key = keyOf(publicKey, OpcUa_Crypto_KeyType_Rsa_Public);
    const OpcUa_ByteString signatureView = viewOf(signature);
    QMutexLocker lock(&m_mutex);
    return OpcUa_Crypto_AsymmetricVerify(&m_provider, viewOf(data), &key, &signatureView);
}

OpcUa_StatusCode UaCryptoProviderPrivate::asymmetricEncrypt(const UaByteStringPrivate& plainData,
                                                            const UaByteStringPrivate& publicKey,
                                                            UaByteStringPrivate& encryptedData)
{
    // Both directions share one function signature, so the function pointer and the key type are
    // what tell them apart.
    return transform(&OpcUa_Crypto_AsymmetricEncrypt, plainData, publicKey, OpcUa_Crypto_KeyType_Rsa_Public,
                     encryptedData);
}

OpcUa_StatusCode UaCryptoProviderPrivate::asymmetricDecrypt(const UaByteStringPrivate& encryptedData,
                                                            const UaByteStringPrivate& privateKey,
                                                            UaByteStringPrivate& plainData)
{
    return transform(&OpcUa_Crypto_AsymmetricDecrypt, encryptedData, privateKey, OpcUa_Crypto_KeyType_Rsa_Private,
                     plainData);
}

OpcUa_StatusCode UaCryptoProviderPrivate::transform(OpcUa_Crypto_PfnAsymmetricEncrypt* operation,
                                                    const UaByteStringPrivate& input,
                                                    const UaByteStringPrivate& keyBytes,
                                                    OpcUa_UInt32 keyType,
                                                    UaByteStringPrivate& output)
{
    if (!m_bCreated)
        return OpcUa_Bad;
    // The copies live at function scope because the source and the key record point into them
    // until the second stack call has returned.
    std::optional<UaByteStringPrivate> inputCopy;
    std::optional<UaByteStringPrivate> keyCopy;
    const UaByteStringPrivate& source = unaliased(input, output, inputCopy);
    const OpcUa_Key key = keyOf(unaliased(keyBytes, output, keyCopy), keyType);
    // Once for the length (for decryption an upper bound), once into the
    // output; the output's earlier bytes are not kept.
    OpcUa_Int32 length = 0;
    OpcUa_StatusCode status = OpcUa_Good;
    {
        QMutexLocker lock(&m_mutex);
        // A null output asks for the length alone. If this call answers 256 and the second one 20,
        // the output is resized to 256, zeroed, filled and finally cut to 20.
        status = operation(&m_provider, source.constData(), source.length(), &key, OpcUa_Null, &length);
    }
    if (OpcUa_IsNotGood(status))
    {
        // Cipher text that cannot be decrypted leaves no stale plain text.
        if (keyType == OpcUa_Crypto_KeyType_Rsa_Private)
            makeNull(output);
        return status;
    }
    if (!output.resize(length))
        return OpcUa_BadOutOfMemory;
    // With length 0 the data pointer may be null, which memset must not be given.
    if (length > 0)
        std::memset(output.data(), 0, static_cast<size_t>(length));
    {
        QMutexLocker lock(&m_mutex);
        status = operation(&m_provider, source.constData(), source.length(), &key, output.data(), &length);
    }
    // The second call has replaced the estimate in length by the true size, so the surplus zeros
    // are dropped here.
    if (OpcUa_IsGood(status))
        output.resize(length);
    return status;
}

// Being static, it has no provider to borrow and makes one for the call. The result is never a
// null pointer: failures return a payload holding the null byte string.
UaByteStringPrivate* UaCryptoProviderPrivate::createRandomData(int length)
{
    auto* bytes = new UaByteStringPrivate();
    if (length <= 0)
        return bytes;
    OpcUa_CryptoProvider provider;
    std::memset(&provider, 0, sizeof(provider));
    if (OpcUa_IsBad(OpcUa_CryptoProvider_Create(OpcUa_SecurityPolicy_Basic128Rsa15, &provider)))
        return bytes;
    // The size is set first so that the generator can write directly into the byte string's
    // storage.
    OpcUa_StatusCode status = bytes->resize(length) ? OpcUa_Good : OpcUa_BadOutOfMemory;
    if (OpcUa_IsGood(status))
    {
        OpcUa_Key key;
        OpcUa_Key_Initialize(&key);
        // The key record borrows that storage, so it is not cleared afterwards; clearing it would
        // free bytes the result still owns.
        key.Key.Length = length;
        key.Key.Data = bytes->data();
        status = OpcUa_Crypto_GenerateKey(&provider, length, &key);
    }
    // Reached whether or not the resize or the generation succeeded, so the provider is released
    // on both paths.
    OpcUa_CryptoProvider_Delete(&provider);
    // Zeros are no random data: a length the generator refuses gives null.
    if (OpcUa_IsBad(status))
        makeNull(*bytes);
    return bytes;
}
