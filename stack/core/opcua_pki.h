/* The stack's way to its PKI provider: one dispatcher per provider
 * operation, and the certificate store configuration a provider is made
 * from. */
#ifndef OPCUA_PKI_H_
#define OPCUA_PKI_H_

#include "opcua_p_pkifactory.h"

OPCUA_BEGIN_EXTERN_C

/* OpcUa_PKIProvider_ValidateCertificate, OpcUa_PKIProvider_OpenCertificateStore,
 * OpcUa_PKIProvider_SaveCertificate, OpcUa_PKIProvider_LoadCertificate and
 * OpcUa_PKIProvider_CloseCertificateStore call the provider's operation of
 * that name with the provider and the further arguments;
 * OpcUa_PKIProvider_LoadPrivateKeyFromFile,
 * OpcUa_PKIProvider_SavePrivateKeyToFile and
 * OpcUa_PKIProvider_SplitCertificateChain take the provider first too but
 * pass only the further arguments on. Parameters as in
 * OPCUA_PKIPROVIDER_OPERATIONS. A null provider gives BadInvalidArgument, an
 * operation the provider does not offer BadNotSupported. */
#define OPCUA_PKI_UNWRAP(...) __VA_ARGS__
#define OPCUA_PKI_DISPATCHER_DECLARATION(xSlot, xParameters, xArguments) \
    OpcUa_StatusCode OpcUa_PKIProvider_##xSlot xParameters;
#define OPCUA_PKI_FILE_DISPATCHER_DECLARATION(xSlot, xParameters, xArguments) \
    OpcUa_StatusCode OpcUa_PKIProvider_##xSlot(OpcUa_PKIProvider* pProvider, OPCUA_PKI_UNWRAP xParameters);
OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_PKI_DISPATCHER_DECLARATION, OPCUA_PKI_FILE_DISPATCHER_DECLARATION)
#undef OPCUA_PKI_DISPATCHER_DECLARATION
#undef OPCUA_PKI_FILE_DISPATCHER_DECLARATION

/* Every field zero or null. Null: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Initialize(OpcUa_CertificateStoreConfiguration* pConfiguration);

/* A new initialised record in *ppConfiguration (BadOutOfMemory when none can
 * be had). Null: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Create(OpcUa_CertificateStoreConfiguration** ppConfiguration);

/* Frees the five texts and nulls them; the flags stay. Null:
 * BadInvalidArgument. */
OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Clear(OpcUa_CertificateStoreConfiguration* pConfiguration);

/* Clears and frees the record and nulls the caller's pointer. A null
 * pointer or record: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Delete(OpcUa_CertificateStoreConfiguration** ppConfiguration);

OPCUA_END_EXTERN_C

#endif /* OPCUA_PKI_H_ */
