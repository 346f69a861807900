/*
 * Forwards PKI calls to the function slots of a provider and looks after the heap record that
 * holds a certificate store configuration. The dispatchers are generated from one operation list,
 * in two shapes that differ in whether the slot itself receives the provider. A configuration is
 * created zeroed, filled by its user and deleted, which clears the texts before the record goes.
 */
#include "opcua_pki.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_dispatch.h"

/* The operations that get the provider are called with the dispatcher's own
 * parameters, the others with the parameters after the provider. */
#define OPCUA_PKI_DISPATCHER(xSlot, xParameters, xArguments) \
    OpcUa_StatusCode OpcUa_PKIProvider_##xSlot xParameters    \
    {                                                         \
        OPCUA_DISPATCH_TO(pProvider, xSlot, xArguments)       \
    }
/* OPCUA_PKI_UNWRAP strips the parentheses from xParameters so that the provider can be put in
   front: (a, b) becomes pProvider, a, b. */
#define OPCUA_PKI_FILE_DISPATCHER(xSlot, xParameters, xArguments)                                          \
    OpcUa_StatusCode OpcUa_PKIProvider_##xSlot(OpcUa_PKIProvider* pProvider, OPCUA_PKI_UNWRAP xParameters) \
    {                                                                                                      \
        OPCUA_DISPATCH_TO(pProvider, xSlot, xArguments)                                                    \
    }
/* The header declares the dispatchers from this same list, so an operation added there is declared
   and defined together. */
OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_PKI_DISPATCHER, OPCUA_PKI_FILE_DISPATCHER)
#undef OPCUA_PKI_DISPATCHER
#undef OPCUA_PKI_FILE_DISPATCHER

OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Initialize(OpcUa_CertificateStoreConfiguration* pConfiguration)
{
    if (pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pConfiguration, 0, sizeof(*pConfiguration));
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Create(OpcUa_CertificateStoreConfiguration** ppConfiguration)
{
    OpcUa_CertificateStoreConfiguration* pConfiguration = OpcUa_Null;

    if (ppConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pConfiguration = OpcUa_Memory_Alloc(sizeof(*pConfiguration));
    if (pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The result can be ignored: Initialize fails only for null, which was ruled out above. */
    OpcUa_CertificateStoreConfiguration_Initialize(pConfiguration);
    *ppConfiguration = pConfiguration;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Clear(OpcUa_CertificateStoreConfiguration* pConfiguration)
{
    /* Addresses of the fields rather than their values, so that the loop can null each field after
       freeing its text. */
    OpcUa_StringA* texts[5];
    int i = 0;

    if (pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    texts[0] = &pConfiguration->strPkiType;
    texts[1] = &pConfiguration->strTrustedCertificateListLocation;
    texts[2] = &pConfiguration->strRevokedCertificateListLocation;
    texts[3] = &pConfiguration->strIssuerCertificateStoreLocation;
    texts[4] = &pConfiguration->strRevokedIssuerCertificateListLocation;
    for (i = 0; i < 5; ++i)
    {
        OpcUa_Memory_Free(*texts[i]);
        *texts[i] = OpcUa_Null;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_CertificateStoreConfiguration_Delete(OpcUa_CertificateStoreConfiguration** ppConfiguration)
{
    if (ppConfiguration == OpcUa_Null || *ppConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The texts go first, since the record holds the pointers to them. */
    OpcUa_CertificateStoreConfiguration_Clear(*ppConfiguration);
    OpcUa_Memory_Free(*ppConfiguration);
    *ppConfiguration = OpcUa_Null;
    return OpcUa_Good;
}
