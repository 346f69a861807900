/*
 * Fills the two parts of an ActivateSession request that need cryptography: the client's signature
 * and the password. Both functions ask a crypto provider for the policy's algorithm id, turn it
 * into a URI through a table, and put the server nonce last in the bytes they process. The results
 * are copied with the stack's allocator, so the caller's clear frees them. The signature follows
 * the channel's policy and the password the token's own, so the two can use different algorithms.
 * Neither function returns a status; a failure shows only in fields left unfilled.
 */
#include "qvobrowseridentity.h"

#include <QtEndian>

#include <memory>

#include "opcua_p_cryptofactory.h"
#include "qvobrowsercall.h"
#include "uacryptoproviderclass.h"
#include "uaencryptionalgorithm.h"
#include "uapkicertificateclass.h"
#include "uasecuritypolicy.h"
#include "uasignaturealgorithm.h"

namespace
{
// The algorithm ids the stack's provider reports for a policy, with the
// algorithms whose URIs name them on the wire.
struct AlgorithmOfId
{
    OpcUa_Int32 stackId;
    int algorithm;
};

// Two ids share one URI because both policies sign with RSA and SHA-1. For an id not listed here
// sign() still signs, but the algorithm name stays empty.
const AlgorithmOfId s_signatures[] = {
    {OpcUa_Crypto_AsymmetricSignature_Basic128Rsa15, UaSignatureAlgorithm::AlgorithmUri_Signature_RsaSha1},
    {OpcUa_Crypto_AsymmetricSignature_Basic256, UaSignatureAlgorithm::AlgorithmUri_Signature_RsaSha1},
    {OpcUa_Crypto_AsymmetricSignature_RsaSha256, UaSignatureAlgorithm::AlgorithmUri_Signature_RsaSha256},
};

// setPassword() gives up on an id not listed here, so a further encryption needs its row before a
// password can be sent with it.
const AlgorithmOfId s_encryptions[] = {
    {OpcUa_Crypto_AsymmetricEncryption_RsaPkcs1V15, UaEncryptionAlgorithm::AlgorithmUri_Encryption_Rsa15},
    {OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1, UaEncryptionAlgorithm::AlgorithmUri_Encryption_RsaOaep},
};

// Empty for an id without an algorithm (the None policy reports 0).
template <std::size_t count>
QString uriOf(const AlgorithmOfId (&table)[count], quint32 stackId, QString (*toString)(int))
{
    for (const AlgorithmOfId& entry : table)
        if (static_cast<quint32>(entry.stackId) == stackId)
            return toString(entry.algorithm);
    return QString();
}

UaByteStringClass byteStringOf(const QByteArray& bytes)
{
    // The view only borrows the bytes. Callers pass temporaries such as head + secret, so this
    // relies on the wrapper taking its own copy.
    OpcUa_ByteString view;
    view.Length = bytes.size();
    view.Data = reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData()));
    return UaByteStringClass(new UaByteStringPrivate(view));
}
} // namespace

void QvoBrowserIdentity::sign(OpcUa_SignatureData& signature,
                              int channelPolicy,
                              const UaByteStringClass& serverCertificate,
                              const UaByteStringClass& serverNonce,
                              const UaByteStringClass& privateKey)
{
    UaCryptoProviderClass provider(static_cast<UaSecurityPolicy::SecurityPolicy>(channelPolicy));
    QvoBrowserCall::setText(signature.Algorithm, uriOf(s_signatures, provider.getAsymmetricSignatureAlgorithmId(),
                                                  &UaSignatureAlgorithm::signatureAlgorithmToString));
    // The server verifies the signature over the same sequence, so the certificate has to come
    // before the nonce.
    UaByteStringClass signedData(serverCertificate);
    signedData.append(&serverNonce);
    UaByteStringClass key(privateKey);
    UaByteStringClass bytes;
    // The buffer needs its room before signing; sized by the longest key the policy allows, it
    // holds the signature of any permitted key.
    bytes.resize(static_cast<int>(provider.getMaximumAsymmetricKeyLength()));
    if (provider.asymmetricSign(&signedData, &key, &bytes).isGood())
        QvoBrowserCall::setBytes(signature.Signature, bytes);
}

void QvoBrowserIdentity::setPassword(OpcUa_UserNameIdentityToken& token,
                                     const QString& tokenPolicyUri,
                                     const QString& password,
                                     const UaByteStringClass& serverNonce,
                                     const UaByteStringClass& serverCertificate)
{
    const QByteArray secret = password.toUtf8();
    const UaSecurityPolicy::SecurityPolicy policy = UaSecurityPolicy::policyFromString(tokenPolicyUri);
    // An unknown URI reads as None too: only the None URI itself sends the
    // password as it is.
    if (policy == UaSecurityPolicy::None)
    {
        // A misspelt or unsupported URI fails this comparison, and the token stays without a
        // password instead of carrying it in clear text.
        if (tokenPolicyUri == UaSecurityPolicy::policyToString(UaSecurityPolicy::None))
            QvoBrowserCall::setBytes(token.Password, byteStringOf(secret));
        return;
    }
    UaCryptoProviderClass provider(policy);
    const QString algorithm = uriOf(s_encryptions, provider.getAsymmetricEncryptionAlgorithmId(),
                                     &UaEncryptionAlgorithm::encryptionAlgorithmToString);
    if (algorithm.isEmpty())
        return;
    QByteArray head(4, '\0');
    // The length counts UTF-8 bytes and leaves out the four head bytes: a 6-byte password with a
    // 32-byte nonce gives 38, stored as 26 00 00 00. qMax() turns the -1 of a null nonce into 0.
    qToLittleEndian<quint32>(static_cast<quint32>(secret.size() + qMax(serverNonce.getLength(), 0)), head.data());
    UaByteStringClass plain = byteStringOf(head + secret);
    plain.append(&serverNonce);
    // The key object is owned here and freed on the early return below too.
    const std::unique_ptr<UaByteStringClass> publicKey(UaPkiCertificateClass::publicKeyFromDER(&serverCertificate));
    UaByteStringClass cipherText;
    if (!provider.asymmetricEncrypt(&plain, publicKey.get(), &cipherText).isGood())
        return;
    // Both fields are set only once the encryption has succeeded, so no algorithm is named without
    // its cipher text.
    QvoBrowserCall::setBytes(token.Password, cipherText);
    QvoBrowserCall::setText(token.EncryptionAlgorithm, algorithm);
}
