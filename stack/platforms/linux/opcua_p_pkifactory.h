/* The PKI provider: certificate stores, certificate validation and
 * certificate and key files, behind one record the platform fills from a
 * certificate store configuration (call-table slots 56 and 57). The core
 * reaches its operations through the OpcUa_PKIProvider_ dispatchers. */
#ifndef OPCUA_P_PKIFACTORY_H_
#define OPCUA_P_PKIFACTORY_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* The PKI type names the factory knows, compared exactly. */
#define OpcUa_PKI_Type_None "None"
#define OpcUa_PKI_Type_OpenSSL "OpenSSL"

/* Bits of OpcUa_CertificateStoreConfiguration.iFlags. */
#define OpcUa_PKI_Flag_CheckRevocationLists 0x1
#define OpcUa_PKI_Flag_UseDefaultCertificatePaths 0x2

/* File formats of the certificate and key files. */
#define OpcUa_Crypto_Encoding_DER 1
#define OpcUa_Crypto_Encoding_PEM 2
#define OpcUa_Crypto_Encoding_PKCS12 3

/* Where a certificate store lives. The five texts are heap strings
 * (OpcUa_Memory_Alloc) owned by the record; the directories other than the
 * trusted one may be null. iReserved is carried, not read. */
typedef struct _OpcUa_CertificateStoreConfiguration
{
    OpcUa_StringA strPkiType;
    OpcUa_StringA strTrustedCertificateListLocation;
    OpcUa_StringA strRevokedCertificateListLocation;
    OpcUa_StringA strIssuerCertificateStoreLocation;
    OpcUa_StringA strRevokedIssuerCertificateListLocation;
    OpcUa_Int32 iFlags;
    OpcUa_Int32 iReserved;
} OpcUa_CertificateStoreConfiguration;

typedef struct _OpcUa_PKIProvider OpcUa_PKIProvider;

/* The provider's operations in record order. Those of the first kind,
 * X(slot, (parameters), (arguments)), take the provider first; those of the
 * second kind, XFile(slot, (parameters), (arguments)), work on files or
 * bytes alone and are called without it. */
#define OPCUA_PKIPROVIDER_OPERATIONS(X, XFile)                                                                      \
    X(ValidateCertificate,                                                                                          \
      (OpcUa_PKIProvider * pProvider, const OpcUa_ByteString* pCertificate, OpcUa_Void* pCertificateStore,          \
       OpcUa_Int32* piValidationCode),                                                                              \
      (pProvider, pCertificate, pCertificateStore, piValidationCode))                                               \
    XFile(LoadPrivateKeyFromFile,                                                                                   \
          (const OpcUa_CharA* szPrivateKeyFile, OpcUa_Int32 iFileFormat, const OpcUa_CharA* szPassword,             \
           OpcUa_ByteString* pPrivateKey),                                                                          \
          (szPrivateKeyFile, iFileFormat, szPassword, pPrivateKey))                                                 \
    XFile(SavePrivateKeyToFile,                                                                                     \
          (const OpcUa_CharA* szPrivateKeyFile, OpcUa_Int32 iFileFormat, const OpcUa_CharA* szPassword,             \
           const OpcUa_ByteString* pPrivateKey),                                                                    \
          (szPrivateKeyFile, iFileFormat, szPassword, pPrivateKey))                                                 \
    X(OpenCertificateStore, (OpcUa_PKIProvider * pProvider, OpcUa_Void * *ppCertificateStore),                      \
      (pProvider, ppCertificateStore))                                                                              \
    X(SaveCertificate,                                                                                              \
      (OpcUa_PKIProvider * pProvider, const OpcUa_ByteString* pCertificate, OpcUa_Void* pCertificateStore,          \
       const OpcUa_CharA* szPath),                                                                                  \
      (pProvider, pCertificate, pCertificateStore, szPath))                                                         \
    X(LoadCertificate,                                                                                              \
      (OpcUa_PKIProvider * pProvider, const OpcUa_CharA* szPath, OpcUa_Void* pCertificateStore,                     \
       OpcUa_ByteString* pCertificate),                                                                             \
      (pProvider, szPath, pCertificateStore, pCertificate))                                                         \
    X(CloseCertificateStore, (OpcUa_PKIProvider * pProvider, OpcUa_Void * *ppCertificateStore),                     \
      (pProvider, ppCertificateStore))                                                                              \
    XFile(SplitCertificateChain,                                                                                    \
          (const OpcUa_ByteString* pCertificateChain, OpcUa_UInt32* puCertificateCount,                             \
           OpcUa_ByteString** ppCertificates),                                                                      \
          (pCertificateChain, puCertificateCount, ppCertificates))

/* OpcUa_PKI_PfnValidateCertificate and so on: the type of each operation. */
#define OPCUA_PKIPROVIDER_OPERATION_TYPE(xSlot, xParameters, xArguments) \
    typedef OpcUa_StatusCode(OpcUa_PKI_Pfn##xSlot) xParameters;
OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_PKIPROVIDER_OPERATION_TYPE, OPCUA_PKIPROVIDER_OPERATION_TYPE)
#undef OPCUA_PKIPROVIDER_OPERATION_TYPE

struct _OpcUa_PKIProvider
{
    /* The configuration the provider was made from; not copied, so it must
     * outlive the provider. */
    OpcUa_Void* Handle;
#define OPCUA_PKIPROVIDER_OPERATION_FIELD(xSlot, xParameters, xArguments) OpcUa_PKI_Pfn##xSlot* xSlot;
    OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_PKIPROVIDER_OPERATION_FIELD, OPCUA_PKIPROVIDER_OPERATION_FIELD)
#undef OPCUA_PKIPROVIDER_OPERATION_FIELD
};

/* Fills a caller-owned record for the configuration's PKI type: "None"
 * (every operation answers BadNotSupported) or "OpenSSL" (directory store).
 * Null arguments or a null type name: BadInvalidArgument; any other name:
 * BadNotSupported. */
OpcUa_StatusCode OpcUa_P_PKIFactory_CreatePKIProvider(OpcUa_CertificateStoreConfiguration* pConfiguration,
                                                      OpcUa_PKIProvider* pProvider);

/* Nulls every field of the record. */
OpcUa_StatusCode OpcUa_P_PKIFactory_DeletePKIProvider(OpcUa_PKIProvider* pProvider);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_PKIFACTORY_H_ */
