/* The security policies a secure listener offers, each with the mask of
 * message security modes it accepts, and the answer whether a requested
 * policy (and mode) is one of them. Filled once when the listener is made;
 * URIs compare whole and without regard to letter case. */
#ifndef OPCUA_SECURELISTENER_POLICYMANAGER_H_
#define OPCUA_SECURELISTENER_POLICYMANAGER_H_

#include "opcua_list.h"
#include "opcua_listener.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_SecureListener_SecurityPolicyConfiguration
{
    OpcUa_String SecurityPolicyUri;     /* the list's own copy */
    OpcUa_UInt16 MessageSecurityModes;  /* OpcUa_Endpoint_SecurityMode_ bits */
    OpcUa_Void* pReserved;              /* stays null */
} OpcUa_SecureListener_SecurityPolicyConfiguration;

typedef struct _OpcUa_SecureListener_PolicyManager
{
    OpcUa_List* SecurityPolicies; /* owned records, the last added first */
} OpcUa_SecureListener_PolicyManager;

OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_Create(OpcUa_SecureListener_PolicyManager** ppPolicyManager);
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_Initialize(OpcUa_SecureListener_PolicyManager* pPolicyManager);

/* Deletes every record and the list. ClearAll is the same. */
OpcUa_Void OpcUa_SecureListener_PolicyManager_ClearSecurityPolicyConfigurations(
    OpcUa_SecureListener_PolicyManager* pPolicyManager);
OpcUa_Void OpcUa_SecureListener_PolicyManager_ClearAll(OpcUa_SecureListener_PolicyManager* pPolicyManager);
OpcUa_Void OpcUa_SecureListener_PolicyManager_Delete(OpcUa_SecureListener_PolicyManager** ppPolicyManager);

/* Adds a copy of the endpoint's policy at the front. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);

/* A record with its own copy of the URI. */
OpcUa_StatusCode OpcUa_SecureListener_SecurityPolicyConfiguration_Create(
    const OpcUa_String* pSecurityPolicyUri,
    OpcUa_UInt16 uMessageSecurityModes,
    OpcUa_SecureListener_SecurityPolicyConfiguration** ppConfiguration);
OpcUa_StatusCode OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(
    OpcUa_SecureListener_SecurityPolicyConfiguration** ppConfiguration);

/* Good when a record has the URI; else BadSecurityPolicyRejected. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicy(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_String* pSecurityPolicyUri);

/* Good when a record has the URI and shares a mode bit with the given mask;
 * records with the URI but none with such a bit: BadSecurityModeRejected;
 * no record with the URI: BadSecurityPolicyRejected. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicyConfiguration(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_SecureListener_SecurityPolicyConfiguration* pConfiguration);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURELISTENER_POLICYMANAGER_H_ */
