/*
 * Runs certificate and key operations against the stack's PKI provider, building the provider and
 * opening its store for each operation and tearing both down afterwards. The two loads share
 * loadFile, which takes the mutex, calls openStore, runs the given lambda and calls closeStore;
 * validateCertificate follows the same order itself. Two flags record how far opening got, so
 * closeStore undoes just that much.
 */
#include "uapkiutilityprivate.h"

#include <QMutexLocker>

#include <cstring>

#include "opcua_core.h"
#include "qvoapplicationinterface.h"
#include "qvostatuscodetext.h"
#include "uabytestringprivate.h"

namespace
{
const char* const s_openStoreSource = "UaPkiUtilityPrivate::openStore()";

// A stack heap copy of the text, replacing (and freeing) the one held.
void replaceText(OpcUa_StringA& target, const QByteArray& text)
{
    // The old text is freed first, so the field must hold null or a block from the stack's heap.
    // The extra byte is for the terminator that QByteArray keeps behind its data: "OpenSSL" has 7
    // characters and takes 8 bytes. If the allocation fails, the field stays null.
    OpcUa_Memory_Free(target);
    target = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(text.size()) + 1));
    if (target)
        std::memcpy(target, text.constData(), static_cast<size_t>(text.size()) + 1);
}

void logOpenStoreFailure(const char* message, OpcUa_StatusCode status)
{
    qvoLog(QvoLogLevel::Warning, QString::fromLatin1(message).arg(statusCodeText(status)),
           QString::fromLatin1(s_openStoreSource));
}
} // namespace

UaPkiUtilityPrivate::UaPkiUtilityPrivate()
{
    std::memset(&m_provider, 0, sizeof(m_provider));
    // Must come before replaceText, which frees whatever pointer it finds in the field.
    OpcUa_CertificateStoreConfiguration_Initialize(&m_configuration);
    replaceText(m_configuration.strPkiType, QByteArrayLiteral(OpcUa_PKI_Type_OpenSSL));
}

UaPkiUtilityPrivate::UaPkiUtilityPrivate(const UaPkiUtilityPrivate& other)
    : UaPkiUtilityPrivate()
{
    // The name is copied as text, so each configuration owns its string and frees it once.
    const QString name = other.pkiTypeName();
    if (!name.isEmpty())
        setPkiTypeName(name);
    m_strTrustListLocation = other.m_strTrustListLocation;
    m_strRevocationListLocation = other.m_strRevocationListLocation;
}

UaPkiUtilityPrivate::~UaPkiUtilityPrivate()
{
    // Finds nothing to do after a finished operation, since each one closes what it opened.
    closeStore();
    OpcUa_CertificateStoreConfiguration_Clear(&m_configuration);
}

QString UaPkiUtilityPrivate::pkiTypeName() const
{
    return m_configuration.strPkiType ? QString::fromUtf8(m_configuration.strPkiType) : QString();
}

void UaPkiUtilityPrivate::setPkiTypeName(const QString& name)
{
    replaceText(m_configuration.strPkiType, name.toUtf8());
}

OpcUa_StatusCode UaPkiUtilityPrivate::openStore()
{
    // The setters change only the QString members; the configuration receives the locations here,
    // so a new location counts from the next opening on.
    replaceText(m_configuration.strRevokedCertificateListLocation, m_strRevocationListLocation.toUtf8());
    replaceText(m_configuration.strTrustedCertificateListLocation, m_strTrustListLocation.toUtf8());
    OpcUa_StatusCode status = OpcUa_PKIProvider_Create(&m_configuration, &m_provider);
    if (OpcUa_IsBad(status))
    {
        logOpenStoreFailure("Could not create PKI provider, error %1", status);
        return status;
    }
    // Set before the store is opened, so that closeStore() in the failure branch below deletes the
    // provider without closing a store that never opened.
    m_bProviderCreated = true;
    status = OpcUa_PKIProvider_OpenCertificateStore(&m_provider, &m_pStore);
    if (OpcUa_IsBad(status))
    {
        logOpenStoreFailure("Could not open certificate store, error %1", status);
        closeStore();
        return status;
    }
    m_bStoreOpen = true;
    return status;
}

OpcUa_StatusCode UaPkiUtilityPrivate::closeStore()
{
    // The store is closed before the provider it came from is deleted. Clearing the flags makes a
    // second call harmless. The result is Good whatever the stack answers, so callers keep the
    // status of their own operation.
    if (m_bStoreOpen)
    {
        OpcUa_PKIProvider_CloseCertificateStore(&m_provider, &m_pStore);
        m_bStoreOpen = false;
    }
    if (m_bProviderCreated)
    {
        OpcUa_PKIProvider_Delete(&m_provider);
        m_bProviderCreated = false;
    }
    m_pStore = nullptr;
    return OpcUa_Good;
}

OpcUa_StatusCode UaPkiUtilityPrivate::loadCertificateFromFile(const QByteArray& path, UaByteStringPrivate& certificate)
{
    // Capturing path by reference works because loadFile runs the lambda before it returns.
    return loadFile(certificate, [this, &path](OpcUa_ByteString* loaded) {
        return OpcUa_PKIProvider_LoadCertificate(&m_provider, path.constData(), m_pStore, loaded);
    });
}

OpcUa_StatusCode UaPkiUtilityPrivate::loadPrivateKeyFromFile(const QByteArray& path, UaByteStringPrivate& privateKey)
{
    return loadFile(privateKey, [this, &path](OpcUa_ByteString* loaded) {
        // Reading a key needs the provider but not the open store, and OpcUa_Null stands for the
        // pass phrase.
        return OpcUa_PKIProvider_LoadPrivateKeyFromFile(&m_provider, path.constData(), OpcUa_Crypto_Encoding_PEM,
                                                        OpcUa_Null, loaded);
    });
}

OpcUa_StatusCode UaPkiUtilityPrivate::loadFile(UaByteStringPrivate& target,
                                               const std::function<OpcUa_StatusCode(OpcUa_ByteString*)>& load)
{
    // Held until return, since the provider, the store handle and both flags are shared by all
    // operations on this payload.
    QMutexLocker lock(&m_mutex);
    OpcUa_StatusCode status = openStore();
    if (OpcUa_IsBad(status))
        return status;
    OpcUa_ByteString loaded;
    OpcUa_ByteString_Initialize(&loaded);
    status = load(&loaded);
    if (OpcUa_IsGood(status))
        target.attach(loaded);
    // Runs after a failed load too, which releases anything it left in the record.
    OpcUa_ByteString_Clear(&loaded);
    closeStore();
    return status;
}

OpcUa_StatusCode UaPkiUtilityPrivate::validateCertificate(const UaByteStringPrivate& certificate)
{
    QMutexLocker lock(&m_mutex);
    OpcUa_StatusCode status = openStore();
    if (OpcUa_IsBad(status))
        return status;
    // The stack gets a copy of its own.
    UaByteStringPrivate copy(certificate);
    // The store is already open here, so this early return has to close it; otherwise the next
    // openStore() would create a provider over one still in use.
    if (copy.length() < 1)
    {
        closeStore();
        return OpcUa_BadCertificateInvalid;
    }
    // The stack wants a place for its detailed code; callers get only the status.
    OpcUa_Int32 validationCode = 0;
    status = OpcUa_PKIProvider_ValidateCertificate(&m_provider, copy.record(), m_pStore, &validationCode);
    closeStore();
    return status;
}
