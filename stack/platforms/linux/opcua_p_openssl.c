#include "opcua_p_openssl.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "opcua_p_interface.h"
#include "opcua_p_openssl_algorithms.h"

static OSSL_PROVIDER* OpcUa_P_OpenSSL_g_pDefaultProvider = OpcUa_Null;
static OSSL_PROVIDER* OpcUa_P_OpenSSL_g_pLegacyProvider = OpcUa_Null;

OpcUa_StatusCode OpcUa_P_OpenSSL_Initialize(OpcUa_Void)
{
    /* Locks, thread ids and algorithm tables are OpenSSL's own business since
     * version 1.1: starting it is all that is left. */
    if (!OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                 OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG,
                             OpcUa_Null))
    {
        return OpcUa_Bad;
    }

    /* Loading one provider by hand ends the implicit loading of the default
     * one, so both are loaded. They stay loaded for the life of the process:
     * once loaded by hand, an unloaded default provider would not come back
     * by itself for anyone else in the process using OpenSSL. */
    if (OpcUa_P_OpenSSL_g_pDefaultProvider == OpcUa_Null)
    {
        OpcUa_P_OpenSSL_g_pDefaultProvider = OSSL_PROVIDER_load(OpcUa_Null, "default");
        if (OpcUa_P_OpenSSL_g_pDefaultProvider == OpcUa_Null)
        {
            return OpcUa_Bad;
        }
    }
    if (OpcUa_P_OpenSSL_g_pLegacyProvider == OpcUa_Null)
    {
        /* Without it only files protected with legacy ciphers fail to load. */
        OpcUa_P_OpenSSL_g_pLegacyProvider = OSSL_PROVIDER_load(OpcUa_Null, "legacy");
        ERR_clear_error();
    }

    /* Secured messages use these on every chunk. */
    if (OpcUa_IsBad(OpcUa_P_OpenSSL_Algorithms_Fetch()))
    {
        return OpcUa_Bad;
    }

    /* Instantiates the generator early; the operations that draw from it
     * ask again and fail on their own when it is not ready. */
    (void)OpcUa_P_OpenSSL_SeedPRNG(OpcUa_Null);

    OpcUa_P_VersionStringAppend(OpcUa_Null, OpenSSL_version(OPENSSL_VERSION));
    OpcUa_P_VersionStringAppend("OpenSSL ", OpenSSL_version(OPENSSL_CFLAGS));
    OpcUa_P_VersionStringAppend("OpenSSL ", OpenSSL_version(OPENSSL_BUILT_ON));
    OpcUa_P_VersionStringAppend("OpenSSL built for ", OpenSSL_version(OPENSSL_PLATFORM));
    OpcUa_P_VersionStringAppend("OpenSSL built with ", OpenSSL_version(OPENSSL_DIR));
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_OpenSSL_Cleanup(OpcUa_Void)
{
    /* OPENSSL_cleanup would end OpenSSL for the rest of the process; it runs
     * by itself at exit and unloads the providers then. */
    OpcUa_P_OpenSSL_Algorithms_Release();
    ERR_clear_error();
    OPENSSL_thread_stop();
}

OpcUa_StatusCode OpcUa_P_OpenSSL_SeedPRNG(OpcUa_Void* pIgnored)
{
    (void)pIgnored;
    return RAND_status() == 1 ? OpcUa_Good : OpcUa_Bad;
}
