/* The key records that cross the crypto provider: keys, certificate
 * signatures and the key sets of a secure channel. The records themselves
 * are the platform's (opcua_platformdefs.h, opcua_p_cryptofactory.h). */
#ifndef OPCUA_KEY_H_
#define OPCUA_KEY_H_

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* Type 0, a null ByteString, no free function; returns the key (null for
 * null). */
OpcUa_Key* OpcUa_Key_Initialize(OpcUa_Key* pKey);

/* Releases what the key holds and sets its type to 0; nothing for null. Its
 * keyed contexts go to their free function; key bytes are freed; a crypto-library handle (types from
 * OpcUa_Key_FirstHandleType on) goes to the key's free function when it has
 * one and is only forgotten when it has none. Either way the data pointer
 * ends null and the length -1. */
OpcUa_Void OpcUa_Key_Clear(OpcUa_Key* pKey);

/* Algorithm 0 and a null ByteString; returns the signature (null for null). */
OpcUa_Signature* OpcUa_Signature_Initialize(OpcUa_Signature* pSignature);

/* Frees the bytes and sets the algorithm to 0; nothing for null. */
OpcUa_Void OpcUa_Signature_Clear(OpcUa_Signature* pSignature);

/* Initialises or clears the three keys; nothing for null. */
OpcUa_Void OpcUa_SecurityKeyset_Initialize(OpcUa_SecurityKeyset* pKeyset);
OpcUa_Void OpcUa_SecurityKeyset_Clear(OpcUa_SecurityKeyset* pKeyset);

OPCUA_END_EXTERN_C

#endif /* OPCUA_KEY_H_ */
