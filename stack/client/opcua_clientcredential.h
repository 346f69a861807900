/* What a client channel hands the connection below it on Connect: the
 * certificates, the key, the certificate store and the security asked for.
 * The pointers are the channel caller's and live only during Connect, so a
 * connection copies what it keeps. The secure connection and the HTTP
 * connection read it. */
#ifndef OPCUA_CLIENTCREDENTIAL_H_
#define OPCUA_CLIENTCREDENTIAL_H_

#include "opcua_connection.h"
#include "opcua_p_pkifactory.h"

OPCUA_BEGIN_EXTERN_C

/* The only kind of credential there is. */
#define OpcUa_ClientCredentialType_Certificate 0u

struct _OpcUa_ClientCredential
{
    OpcUa_UInt32 CredentialType;
    OpcUa_ByteString* ClientCertificate; /* the certificate or a chain, own first; may be null or empty */
    OpcUa_ByteString* ClientPrivateKey;  /* PKCS #1 DER; may be null */
    OpcUa_ByteString* ServerCertificate; /* may be null or empty for mode None */
    OpcUa_CertificateStoreConfiguration* PkiConfig;
    OpcUa_String* SecurityPolicyUri; /* required */
    OpcUa_UInt32 RequestedLifetime;  /* ms */
    OpcUa_UInt32 MessageSecurityMode; /* 1 None, 2 Sign, 3 SignAndEncrypt */
};

OPCUA_END_EXTERN_C

#endif /* OPCUA_CLIENTCREDENTIAL_H_ */
