/*
 * Keeps an owned list of security policy records and answers whether a requested URI, alone or
 * together with a mode mask, matches one of them. Adding a policy copies it into a new record that
 * the list then owns, and both queries run the same search, differing only in the mask they pass.
 * Adding, searching and clearing hold the list's lock while they touch the records. Clearing
 * destroys the list itself, so adds and queries after it return BadInvalidArgument until the
 * manager is initialised again.
 */
#include "opcua_securelistener_policymanager.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_trace.h"

/* The caller's pointer is null on every failure past the argument check and is set only once the
   list exists. The caller owns the result and gives it back through Delete. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_Create(OpcUa_SecureListener_PolicyManager** ppPolicyManager)
{
    OpcUa_SecureListener_PolicyManager* pPolicyManager = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppPolicyManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppPolicyManager = OpcUa_Null;
    pPolicyManager =
        (OpcUa_SecureListener_PolicyManager*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureListener_PolicyManager));
    if (pPolicyManager == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_SecureListener_PolicyManager_Initialize(pPolicyManager);
    if (OpcUa_IsBad(uStatus))
    {
        /* Creating the list is the step that failed, so only the bare structure is freed here. */
        OpcUa_Memory_Free(pPolicyManager);
        return uStatus;
    }
    *ppPolicyManager = pPolicyManager;
    return OpcUa_Good;
}

/* Overwrites the list pointer without looking at it, so the manager must not hold a list already;
   records in it would be lost. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_Initialize(OpcUa_SecureListener_PolicyManager* pPolicyManager)
{
    if (pPolicyManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pPolicyManager->SecurityPolicies = OpcUa_Null;
    return OpcUa_List_Create(&pPolicyManager->SecurityPolicies);
}

/* Leaves the list pointer null, which makes a second call return at the first check. */
OpcUa_Void OpcUa_SecureListener_PolicyManager_ClearSecurityPolicyConfigurations(
    OpcUa_SecureListener_PolicyManager* pPolicyManager)
{
    OpcUa_SecureListener_SecurityPolicyConfiguration* pConfiguration = OpcUa_Null;

    if (pPolicyManager == OpcUa_Null || pPolicyManager->SecurityPolicies == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Enter(pPolicyManager->SecurityPolicies);
    /* Each record leaves the list before it is freed, so the list does not point at freed memory.
       The null returned by an empty list ends the loop. */
    while ((pConfiguration = (OpcUa_SecureListener_SecurityPolicyConfiguration*)OpcUa_List_RemoveFirstElement(
                pPolicyManager->SecurityPolicies)) != OpcUa_Null)
    {
        OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(&pConfiguration);
    }
    /* The lock belongs to the list and must be given back before the list is deleted. No other
       thread may still be using the manager at this point. */
    OpcUa_List_Leave(pPolicyManager->SecurityPolicies);
    OpcUa_List_Delete(&pPolicyManager->SecurityPolicies);
}

OpcUa_Void OpcUa_SecureListener_PolicyManager_ClearAll(OpcUa_SecureListener_PolicyManager* pPolicyManager)
{
    OpcUa_SecureListener_PolicyManager_ClearSecurityPolicyConfigurations(pPolicyManager);
}

OpcUa_Void OpcUa_SecureListener_PolicyManager_Delete(OpcUa_SecureListener_PolicyManager** ppPolicyManager)
{
    if (ppPolicyManager == OpcUa_Null || *ppPolicyManager == OpcUa_Null)
    {
        return;
    }
    /* The records and the list are reachable only through the structure, so they go before it. */
    OpcUa_SecureListener_PolicyManager_ClearAll(*ppPolicyManager);
    OpcUa_Memory_Free(*ppPolicyManager);
    *ppPolicyManager = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_SecureListener_SecurityPolicyConfiguration_Create(
    const OpcUa_String* pSecurityPolicyUri,
    OpcUa_UInt16 uMessageSecurityModes,
    OpcUa_SecureListener_SecurityPolicyConfiguration** ppConfiguration)
{
    OpcUa_SecureListener_SecurityPolicyConfiguration* pConfiguration = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConfiguration = OpcUa_Null;
    pConfiguration = (OpcUa_SecureListener_SecurityPolicyConfiguration*)OpcUa_Memory_Alloc(
        sizeof(OpcUa_SecureListener_SecurityPolicyConfiguration));
    if (pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroing also sets pReserved to null. */
    memset(pConfiguration, 0, sizeof(OpcUa_SecureListener_SecurityPolicyConfiguration));
    OpcUa_String_Initialize(&pConfiguration->SecurityPolicyUri);
    /* The mask is stored as given. A record with mask 0 is accepted, but it can satisfy only the
       query for the URI alone. */
    pConfiguration->MessageSecurityModes = uMessageSecurityModes;
    uStatus = OpcUa_String_StrnCpy(&pConfiguration->SecurityPolicyUri, pSecurityPolicyUri, OpcUa_String_All);
    if (OpcUa_IsBad(uStatus))
    {
        /* The URI was initialised before the copy, so the ordinary Delete can take a record whose
           copy failed. */
        OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(&pConfiguration);
        return uStatus;
    }
    *ppConfiguration = pConfiguration;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(
    OpcUa_SecureListener_SecurityPolicyConfiguration** ppConfiguration)
{
    if (ppConfiguration == OpcUa_Null || *ppConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_String_Clear(&(*ppConfiguration)->SecurityPolicyUri);
    OpcUa_Memory_Free(*ppConfiguration);
    *ppConfiguration = OpcUa_Null;
    return OpcUa_Good;
}

/* Does not look for duplicates: adding one URI twice gives two records, and the search considers
   the modes of both. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration)
{
    OpcUa_SecureListener_SecurityPolicyConfiguration* pRecord = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pPolicyManager == OpcUa_Null || pPolicyManager->SecurityPolicies == OpcUa_Null || pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureListener_SecurityPolicyConfiguration_Create(
        &pConfiguration->SecurityPolicyUri, pConfiguration->MessageSecurityModes, &pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_List_Enter(pPolicyManager->SecurityPolicies);
    uStatus = OpcUa_List_AddElement(pPolicyManager->SecurityPolicies, pRecord);
    OpcUa_List_Leave(pPolicyManager->SecurityPolicies);
    if (OpcUa_IsBad(uStatus))
    {
        /* The list did not take the record, so it is still owned here and would leak without this. */
        OpcUa_SecureListener_SecurityPolicyConfiguration_Delete(&pRecord);
    }
    return uStatus;
}

/* Walks the records with the URI: Good for the first that shares a bit with
 * the mask (a mask of all bits asks for the URI alone), BadSecurityModeRejected
 * when records with the URI share none, BadSecurityPolicyRejected when there
 * is none with it. */
static OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_Find(OpcUa_SecureListener_PolicyManager* pPolicyManager,
                                                                const OpcUa_String* pSecurityPolicyUri,
                                                                OpcUa_UInt32 uModeMask)
{
    OpcUa_SecureListener_SecurityPolicyConfiguration* pRecord = OpcUa_Null;
    /* This result stands if no record has the URI, which includes an empty list. */
    OpcUa_StatusCode uStatus = OpcUa_BadSecurityPolicyRejected;

    OpcUa_List_Enter(pPolicyManager->SecurityPolicies);
    /* The walk position is kept inside the list and shared by its users, so the lock is held from
       this reset to the end of the walk. */
    OpcUa_List_ResetCurrent(pPolicyManager->SecurityPolicies);
    pRecord = (OpcUa_SecureListener_SecurityPolicyConfiguration*)OpcUa_List_GetCurrentElement(
        pPolicyManager->SecurityPolicies);
    while (pRecord != OpcUa_Null)
    {
        if (OpcUa_String_StrnCmp(&pRecord->SecurityPolicyUri, pSecurityPolicyUri, OpcUa_String_All, OpcUa_True) == 0)
        {
            /* With record modes 6, a mask of 4 gives 6 & 4 = 4 and matches, while a mask of 1
               gives 0 and does not. Masks from a configuration are 16 bits wide, at most 65535, so
               they cannot be mistaken for the all-bits value 4294967295. */
            if (uModeMask == OpcUa_UInt32_Max || (pRecord->MessageSecurityModes & uModeMask) != 0)
            {
                uStatus = OpcUa_Good;
                break;
            }
            /* The walk goes on, since a later record with the same URI may offer the mode. With
               records of modes 1 and 4, a request for 4 passes over the first and succeeds on the
               second. */
            uStatus = OpcUa_BadSecurityModeRejected;
        }
        pRecord = (OpcUa_SecureListener_SecurityPolicyConfiguration*)OpcUa_List_GetNextElement(
            pPolicyManager->SecurityPolicies);
    }
    OpcUa_List_Leave(pPolicyManager->SecurityPolicies);
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicy(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_String* pSecurityPolicyUri)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pPolicyManager == OpcUa_Null || pPolicyManager->SecurityPolicies == OpcUa_Null ||
        pSecurityPolicyUri == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Any record with the URI will do, whatever its modes. */
    uStatus = OpcUa_SecureListener_PolicyManager_Find(pPolicyManager, pSecurityPolicyUri, OpcUa_UInt32_Max);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "SecureListener - PolicyManager_IsValidSecurityPolicy: Searched security policy found!\n");
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "SecureListener - PolicyManager_IsValidSecurityPolicy: Searched security policy NOT found!\n");
    /* With the all-bits mask the search cannot end in BadSecurityModeRejected, so this fixed
       status hides no other answer. */
    return OpcUa_BadSecurityPolicyRejected;
}

/* One shared bit is enough: a mask naming several modes passes when a single one of them is
   offered. A mask of 0 shares nothing and gives BadSecurityModeRejected for a known URI. */
OpcUa_StatusCode OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicyConfiguration(
    OpcUa_SecureListener_PolicyManager* pPolicyManager,
    const OpcUa_SecureListener_SecurityPolicyConfiguration* pConfiguration)
{
    if (pPolicyManager == OpcUa_Null || pPolicyManager->SecurityPolicies == OpcUa_Null || pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_SecureListener_PolicyManager_Find(pPolicyManager, &pConfiguration->SecurityPolicyUri,
                                                   pConfiguration->MessageSecurityModes);
}
