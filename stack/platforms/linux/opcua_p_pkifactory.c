/*
 * Fills a caller-owned provider record by copying one of two constant tables, picked by the PKI
 * type name, and then ties the record to its configuration through Handle. The operation list in
 * the header generates the stubs and slots of the "None" table, while the OpenSSL table names its
 * functions by hand. Create allocates nothing, so Delete only clears the record.
 */
#include "opcua_p_pkifactory.h"

#include <string.h>

#include "opcua_p_openssl_pki.h"
#include "opcua_p_openssl_rsa_keys.h"

/* The "None" PKI offers no operation: each slot answers BadNotSupported, so
 * a caller learns that without special cases. */
#define OPCUA_P_PKI_NOSECURITY_OPERATION(xSlot, xParameters, xArguments) \
    static OpcUa_StatusCode OpcUa_P_PKI_NoSecurity_##xSlot xParameters    \
    {                                                                     \
        return OpcUa_BadNotSupported;                                     \
    }
/* Both kinds of operation get the same stub, since it ignores its arguments. */
OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_P_PKI_NOSECURITY_OPERATION, OPCUA_P_PKI_NOSECURITY_OPERATION)
#undef OPCUA_P_PKI_NOSECURITY_OPERATION

static const OpcUa_PKIProvider OpcUa_P_PKIFactory_s_None = {
#define OPCUA_P_PKI_NOSECURITY_SLOT(xSlot, xParameters, xArguments) .xSlot = OpcUa_P_PKI_NoSecurity_##xSlot,
    OPCUA_PKIPROVIDER_OPERATIONS(OPCUA_P_PKI_NOSECURITY_SLOT, OPCUA_P_PKI_NOSECURITY_SLOT)
#undef OPCUA_P_PKI_NOSECURITY_SLOT
};

/* A slot added to the operation list needs a line here too; without one it stays null in this
   table. */
static const OpcUa_PKIProvider OpcUa_P_PKIFactory_s_OpenSSL = {
    .ValidateCertificate = OpcUa_P_OpenSSL_PKI_ValidateCertificate,
    .LoadPrivateKeyFromFile = OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile,
    .SavePrivateKeyToFile = OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile,
    .OpenCertificateStore = OpcUa_P_OpenSSL_PKI_OpenCertificateStore,
    .SaveCertificate = OpcUa_P_OpenSSL_PKI_SaveCertificate,
    .LoadCertificate = OpcUa_P_OpenSSL_PKI_LoadCertificate,
    .CloseCertificateStore = OpcUa_P_OpenSSL_PKI_CloseCertificateStore,
    .SplitCertificateChain = OpcUa_P_OpenSSL_PKI_SplitCertificateChain,
};

OpcUa_StatusCode OpcUa_P_PKIFactory_CreatePKIProvider(OpcUa_CertificateStoreConfiguration* pConfiguration,
                                                      OpcUa_PKIProvider* pProvider)
{
    if (pConfiguration == OpcUa_Null || pProvider == OpcUa_Null || pConfiguration->strPkiType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (strcmp(pConfiguration->strPkiType, OpcUa_PKI_Type_None) == 0)
    {
        *pProvider = OpcUa_P_PKIFactory_s_None;
    }
    else if (strcmp(pConfiguration->strPkiType, OpcUa_PKI_Type_OpenSSL) == 0)
    {
        *pProvider = OpcUa_P_PKIFactory_s_OpenSSL;
    }
    else
    {
        /* Reached before anything is written, so an unknown name leaves the caller's record as it
           was. */
        return OpcUa_BadNotSupported;
    }
    /* Must follow the table copy, which overwrites the whole record, Handle included. */
    pProvider->Handle = pConfiguration;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_PKIFactory_DeletePKIProvider(OpcUa_PKIProvider* pProvider)
{
    if (pProvider == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Drops the pointer to the configuration without freeing it; that stays with its owner. */
    memset(pProvider, 0, sizeof(*pProvider));
    return OpcUa_Good;
}
