/* The server's answer to OpenSecureChannel: issuing a new secure channel on
 * a transport connection and renewing the token of an existing one, with
 * every check of the request against the listener's policies, the client
 * certificate's validation (which the endpoint may overrule), the server
 * nonce, channel id, token and key sets, and the response, held back while
 * another response of the channel is being written. All of it runs on the
 * network thread with the listener mutex held; the channel callback is
 * called with the mutex still held. */
#ifndef OPCUA_SECURELISTENER_OPENSECURECHANNEL_H_
#define OPCUA_SECURELISTENER_OPENSECURECHANNEL_H_

#include "opcua_securelistener.h"

OPCUA_BEGIN_EXTERN_C

/* One OPN chunk read up to its security header. Good, GoodCompletesAsynchronously
 * when the response was held back, or the failing status; the chunk is
 * taken in every case. */
OpcUa_StatusCode OpcUa_SecureListener_ProcessOpenSecureChannelRequest(OpcUa_SecureListener* pListener,
                                                                      OpcUa_Handle hConnection,
                                                                      OpcUa_InputStream** ppChunk,
                                                                      OpcUa_Boolean bFinal);

/* The certificate (or chain, as received) against the listener's store.
 * A store or validation that the PKI provider does not offer leaves the
 * certificate unchecked: BadCertificateUntrusted, which only the
 * endpoint's BadContinue can overrule. */
OpcUa_StatusCode OpcUa_SecureListener_ValidateCertificate(OpcUa_SecureListener* pListener,
                                                          const OpcUa_ByteString* pCertificate);

/* Sends the channel's held-back OpenSecureChannel response, if one waits,
 * and marks the new token active for sending. Called by the response
 * operations without the channel's state mutex. */
OpcUa_StatusCode OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse(OpcUa_SecureListener* pListener,
                                                                           OpcUa_SecureChannel* pChannel);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURELISTENER_OPENSECURECHANNEL_H_ */
