#ifndef UACRYPTOPROVIDERCLASS_H
#define UACRYPTOPROVIDERCLASS_H

#include "uabytestringclass.h"
#include "uacryptohandle.h"
#include "uacryptoproviderprivate.h"
#include "uasecuritypolicy.h"
#include "uastatuscodeclass.h"

class QScriptContext;

// The script class "UaCryptoProvider": RSA signatures and encryption with
// the stack's provider of one security policy, the policy's key lengths
// and algorithm ids, and random byte strings ("UaCryptoProvider.
// createRandomData"). Its registration also installs the globals
// "SecurityPolicy", "SignatureAlgorithm" and "EncryptionAlgorithm".
class UaCryptoProviderClass : public UaCryptoHandle<UaCryptoProviderClass, UaCryptoProviderPrivate>
{
    Q_OBJECT
    Q_PROPERTY(UaSecurityPolicy::SecurityPolicy SecurityPolicy READ getSecurityPolicy WRITE setSecurityPolicy)
    Q_PROPERTY(qint32 SymmetricKeyLength READ getSymmetricKeyLength)
    Q_PROPERTY(quint32 MinimumAsymmetricKeyLength READ getMinimumAsymmetricKeyLength)
    Q_PROPERTY(quint32 MaximumAsymmetricKeyLength READ getMaximumAsymmetricKeyLength)
    Q_PROPERTY(quint32 DerivedEncryptionKeyLength READ getDerivedEncryptionKeyLength)
    Q_PROPERTY(quint32 DerivedSignatureKeyLength READ getDerivedSignatureKeyLength)
    Q_PROPERTY(quint32 SignatureDataLength READ getSignatureDataLength)
    Q_PROPERTY(quint32 AsymmetricSignatureAlgorithmId READ getAsymmetricSignatureAlgorithmId)
    Q_PROPERTY(quint32 AsymmetricEncryptionAlgorithmId READ getAsymmetricEncryptionAlgorithmId)
    Q_PROPERTY(quint32 SymmetricSignatureAlgorithmId READ getSymmetricSignatureAlgorithmId)
    Q_PROPERTY(quint32 SymmetricEncryptionAlgorithmId READ getSymmetricEncryptionAlgorithmId)

public:
    using UaCryptoHandle::UaCryptoHandle;
    UaCryptoProviderClass() = default;
    explicit UaCryptoProviderClass(UaSecurityPolicy::SecurityPolicy policy)
        : UaCryptoHandle(new UaCryptoProviderPrivate(policy))
    {
    }

    UaSecurityPolicy::SecurityPolicy getSecurityPolicy() const
    {
        return static_cast<UaSecurityPolicy::SecurityPolicy>(d->securityPolicy());
    }
    void setSecurityPolicy(UaSecurityPolicy::SecurityPolicy policy) { d->setSecurityPolicy(policy); }

    // The record's fields as they are: 0 while there is no provider.
    qint32 getSymmetricKeyLength() const { return d->record().SymmetricKeyLength; }
    quint32 getMinimumAsymmetricKeyLength() const { return field(&OpcUa_CryptoProvider::MinimumAsymmetricKeyLength); }
    quint32 getMaximumAsymmetricKeyLength() const { return field(&OpcUa_CryptoProvider::MaximumAsymmetricKeyLength); }
    quint32 getDerivedEncryptionKeyLength() const { return field(&OpcUa_CryptoProvider::DerivedEncryptionKeyLength); }
    quint32 getDerivedSignatureKeyLength() const { return field(&OpcUa_CryptoProvider::DerivedSignatureKeyLength); }
    quint32 getSignatureDataLength() const { return field(&OpcUa_CryptoProvider::SignatureDataLength); }
    quint32 getAsymmetricSignatureAlgorithmId() const
    {
        return field(&OpcUa_CryptoProvider::AsymmetricSignatureAlgorithmId);
    }
    quint32 getAsymmetricEncryptionAlgorithmId() const
    {
        return field(&OpcUa_CryptoProvider::AsymmetricEncryptionAlgorithmId);
    }
    quint32 getSymmetricSignatureAlgorithmId() const
    {
        return field(&OpcUa_CryptoProvider::SymmetricSignatureAlgorithmId);
    }
    quint32 getSymmetricEncryptionAlgorithmId() const
    {
        return field(&OpcUa_CryptoProvider::SymmetricEncryptionAlgorithmId);
    }

    // length random bytes (1 to 1024); null for any other length. The caller
    // owns the new handle.
    static UaByteStringClass* createRandomData(int length);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return QString(); }
    // Each needs three byte strings; a missing one gives BadInvalidArgument
    // (the script has its TypeError already).
    UaStatusCodeClass asymmetricVerify(UaByteStringClass* pData,
                                       UaByteStringClass* pPublicKey,
                                       UaByteStringClass* pSignature);
    UaStatusCodeClass asymmetricSign(UaByteStringClass* pData,
                                     UaByteStringClass* pPrivateKey,
                                     UaByteStringClass* pSignature);
    UaStatusCodeClass asymmetricEncrypt(UaByteStringClass* pPlainData,
                                        UaByteStringClass* pPublicKey,
                                        UaByteStringClass* pEncryptedData);
    UaStatusCodeClass asymmetricDecrypt(UaByteStringClass* pEncryptedData,
                                        UaByteStringClass* pPrivateKey,
                                        UaByteStringClass* pPlainData);

private:
    // The payload's operation over the slot's three byte strings; a missing
    // one gives BadInvalidArgument.
    template <auto Operation>
    UaStatusCodeClass withBytes(UaByteStringClass* first, UaByteStringClass* key, UaByteStringClass* last);

    quint32 field(OpcUa_Int32 OpcUa_CryptoProvider::*member) const
    {
        return static_cast<quint32>(d->record().*member);
    }
};

Q_DECLARE_METATYPE(const UaCryptoProviderClass*)
Q_DECLARE_METATYPE(UaCryptoProviderClass)

#endif // UACRYPTOPROVIDERCLASS_H
