/* The secure listener's response operations: the owner encodes a response
 * into the secure output stream BeginSendResponse gives it, and ends it with
 * EndSendResponse or gives it up with AbortSendResponse. Each response
 * counts as active on its channel from begin to end, so that an
 * OpenSecureChannel response is held back while one is being written and
 * goes out when one ends. They run on whatever thread the owner answers on
 * and never take the listener mutex (see opcua_securelistener.h). */
#ifndef OPCUA_SECURELISTENER_RESPONSES_H_
#define OPCUA_SECURELISTENER_RESPONSES_H_

#include "opcua_securelistener.h"

OPCUA_BEGIN_EXTERN_C

/* A secure output stream for the answer to the request that came in the
 * message stream; the request's streams are closed and deleted on success
 * and failure alike. The response goes to the connection the request's
 * channel is bound to now. A channel no longer in the table:
 * BadSecureChannelIdInvalid; closed: BadInvalidState; without a
 * connection: BadNotConnected. */
OpcUa_StatusCode OpcUa_SecureListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_InputStream** ppRequestStream,
                                                        OpcUa_OutputStream** ppOutputStream);

/* Good (the two top bits clear): the last chunk is sealed and sent; a
 * response found past the client's limits then is answered in its place by
 * a ServiceFault for its request, and the result is BadResponseTooLarge.
 * Any other status goes to the transport as it is, which answers Bad with
 * an Error message. The stream is deleted, except after a failure before
 * sending, which leaves it with the caller. A held-back OpenSecureChannel
 * response of the channel follows the response. A stream its owner asked to
 * be told about (OpcUa_SecureStream_TellWhenSent) whose last chunk waits in
 * the channel's queue, be it the response's or the fault's in its place,
 * gives GoodCompletesAsynchronously: the owner is told once, without the
 * stack's locks, that the chunk went to the socket (Good for the response,
 * BadResponseTooLarge for the fault) or was dropped with its connection
 * (any other Bad). */
OpcUa_StatusCode OpcUa_SecureListener_EndSendResponse(OpcUa_Listener* pListener,
                                                      OpcUa_StatusCode uStatus,
                                                      OpcUa_OutputStream** ppOutputStream);

/* Gives the response up; once chunks of it went out, one abort chunk with
 * the status and the reason ends the message for the client, and its owner
 * is told nothing later. Given up with BadResponseTooLarge before any chunk
 * went out, it is answered by a fault in its place, told about as in
 * EndSendResponse (GoodCompletesAsynchronously when it waits). The stream
 * is deleted; the result is that of sending the abort chunk or the fault. */
OpcUa_StatusCode OpcUa_SecureListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_String* sReason,
                                                        OpcUa_OutputStream** ppOutputStream);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURELISTENER_RESPONSES_H_ */
