#ifndef UACRYPTOPROVIDERPRIVATE_H
#define UACRYPTOPROVIDERPRIVATE_H

#include <QMutex>

#include "opcua_crypto.h"
#include "uasecuritypolicy.h"
#include "uasharedpayload.h"

class UaByteStringPrivate;

// The payload of "UaCryptoProvider": one stack crypto provider for one
// security policy. The provider exists while the policy is one the stack
// accepts; None and refused policies leave the record zeroed, and every
// operation then answers Bad without asking the stack.
class UaCryptoProviderPrivate : public UaSharedPayload
{
public:
    UaCryptoProviderPrivate();
    explicit UaCryptoProviderPrivate(int policy);
    // Takes the other's policy only: the copy makes a provider of its own.
    UaCryptoProviderPrivate(const UaCryptoProviderPrivate& other);
    UaCryptoProviderPrivate& operator=(const UaCryptoProviderPrivate&) = delete;
    ~UaCryptoProviderPrivate() override;

    // Bad when a provider exists already or the policy is None; the stack's
    // refusal is logged.
    OpcUa_StatusCode createCryptoProvider();
    // Bad when there is no provider.
    OpcUa_StatusCode deleteCryptoProvider();

    int securityPolicy() const { return m_iPolicy; }
    // Replaces the provider by one for the new policy (also for the same
    // one); a policy the stack refuses leaves none.
    void setSecurityPolicy(int policy);

    bool isCreated() const { return m_bCreated; }
    // The policy's lengths and algorithm ids; all 0 without a provider.
    const OpcUa_CryptoProvider& record() const { return m_provider; }

    // RSA with keys as PKCS #1 DER. Sign writes into the signature's bytes,
    // which must be as long as the key's modulus, and cuts them to the
    // signature; encrypt and decrypt replace the output's bytes with exactly
    // the result.
    OpcUa_StatusCode asymmetricSign(const UaByteStringPrivate& data,
                                    const UaByteStringPrivate& privateKey,
                                    UaByteStringPrivate& signature);
    OpcUa_StatusCode asymmetricVerify(const UaByteStringPrivate& data,
                                      const UaByteStringPrivate& publicKey,
                                      const UaByteStringPrivate& signature);
    OpcUa_StatusCode asymmetricEncrypt(const UaByteStringPrivate& plainData,
                                       const UaByteStringPrivate& publicKey,
                                       UaByteStringPrivate& encryptedData);
    OpcUa_StatusCode asymmetricDecrypt(const UaByteStringPrivate& encryptedData,
                                       const UaByteStringPrivate& privateKey,
                                       UaByteStringPrivate& plainData);

    // length random bytes of OpenSSL's generator; null for 0 or less, and
    // for a length the generator refuses (above 1024). No reference yet.
    static UaByteStringPrivate* createRandomData(int length);

private:
    void releaseProvider();
    // Encryption and decryption: the stack's operation asked for the length,
    // then run into the resized output.
    OpcUa_StatusCode transform(OpcUa_Crypto_PfnAsymmetricEncrypt* operation,
                               const UaByteStringPrivate& input,
                               const UaByteStringPrivate& keyBytes,
                               OpcUa_UInt32 keyType,
                               UaByteStringPrivate& output);

    int m_iPolicy = UaSecurityPolicy::None;
    OpcUa_CryptoProvider m_provider;
    QMutex m_mutex;
    bool m_bCreated = false;
};

#endif // UACRYPTOPROVIDERPRIVATE_H
