#ifndef QVOBROWSERIDENTITY_H
#define QVOBROWSERIDENTITY_H

#include <QString>

#include "opcua_types.h"
#include "uabytestringclass.h"

// What the browser's ActivateSession proves: the client's signature and the
// user-name token's secret, each made the way the policy in question asks,
// with the crypto provider the scripts use. The algorithm URIs follow from
// the algorithms the stack's provider of the policy applies.
namespace QvoBrowserIdentity
{
// The asymmetric signature, with the client's private key, of the channel's
// policy over the server certificate followed by the server nonce, and the
// URI of that signature algorithm. A failed signature goes out empty: the
// server judges the request.
void sign(OpcUa_SignatureData& signature,
          int channelPolicy,
          const UaByteStringClass& serverCertificate,
          const UaByteStringClass& serverNonce,
          const UaByteStringClass& privateKey);

// Password and EncryptionAlgorithm of a user-name token under the token's
// security policy (a URI). The None policy takes the password as its UTF-8
// bytes without an algorithm; the others encrypt a 32-bit little-endian
// length counting what follows, the password in UTF-8 and the server nonce
// with the server certificate's public key by the policy's asymmetric
// encryption, and name that algorithm. A policy the stack does not know, or
// a failed encryption, leaves both empty.
void setPassword(OpcUa_UserNameIdentityToken& token,
                 const QString& tokenPolicyUri,
                 const QString& password,
                 const UaByteStringClass& serverNonce,
                 const UaByteStringClass& serverCertificate);
} // namespace QvoBrowserIdentity

#endif // QVOBROWSERIDENTITY_H
