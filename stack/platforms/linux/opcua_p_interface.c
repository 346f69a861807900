/*
 * Holds the process's one table of platform functions and the calls that start, stop and describe
 * the platform. OpcUa_P_Initialize starts the timers, then the crypto library, and hands out the
 * table's address; OpcUa_P_Clean stops both and nulls the caller's pointer. Both test the table's
 * uInitialized slot, so successful calls alternate. The version text is kept beside the table: it
 * begins as a compiled-in literal, grows by appended heap copies and returns to the literal in
 * OpcUa_P_Clean. This state is shared without a lock, so the caller must keep these calls from
 * overlapping.
 */
#include "opcua_p_interface.h"

#include <stddef.h>
#include <string.h>

#include "opcua_p_cryptofactory.h"
#include "opcua_p_datetime.h"
#include "opcua_p_guid.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl.h"
#include "opcua_p_pkifactory.h"
#include "opcua_p_string.h"
#include "opcua_p_trace.h"

/* The table's layout is what the stack core and the later layers index. */
_Static_assert(sizeof(OpcUa_Port_CallTable) == OpcUa_Port_CallTable_SlotCount * sizeof(OpcUa_Void*),
               "every call-table slot is pointer-sized");
/* The size check above cannot see two members changing places, so these six offsets are pinned as
   well. With 8-byte pointers, slot 7 lies at byte 56 and slot 58 at byte 464. Swapping two slots
   that are not named here still compiles, so the order in the header needs care. */
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnDateTime_UtcNow) == 7 * sizeof(OpcUa_Void*), "slot 7");
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnCharAToInt) == 39 * sizeof(OpcUa_Void*), "slot 39");
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnSocket_InetAddr) == 40 * sizeof(OpcUa_Void*), "slot 40");
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnSocket_CleanupNetwork) == 53 * sizeof(OpcUa_Void*), "slot 53");
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnCryptoFactory_CreateCryptoProvider) == 54 * sizeof(OpcUa_Void*),
               "slot 54");
_Static_assert(offsetof(OpcUa_Port_CallTable, pfnTimer_Create) == 58 * sizeof(OpcUa_Void*), "slot 58");

/* Build information that is not configured reads as its macro name followed
 * by " not set". */
#ifdef OPCUA_P_BUILDINFO_SOURCE_TIMESTAMP
#define OPCUA_P_VERSION_SOURCE_TIMESTAMP OPCUA_P_BUILDINFO_SOURCE_TIMESTAMP
#else
/* Has to be a string literal, as does a configured value: the version text joins these macros to
   its neighbours at compile time. */
#define OPCUA_P_VERSION_SOURCE_TIMESTAMP "OPCUA_P_BUILDINFO_SOURCE_TIMESTAMP not set"
#endif
#ifdef OPCUA_P_BUILDINFO_VENDOR_NAME
#define OPCUA_P_VERSION_VENDOR_NAME OPCUA_P_BUILDINFO_VENDOR_NAME
#else
#define OPCUA_P_VERSION_VENDOR_NAME "OPCUA_P_BUILDINFO_VENDOR_NAME not set"
#endif
#ifdef OPCUA_P_BUILDINFO_VENDOR_INFO
#define OPCUA_P_VERSION_VENDOR_INFO OPCUA_P_BUILDINFO_VENDOR_INFO
#else
#define OPCUA_P_VERSION_VENDOR_INFO "OPCUA_P_BUILDINFO_VENDOR_INFO not set"
#endif

/* Adjacent literals merge into one text of six fields: platform, source timestamp, compile date
   and time, vendor name, vendor information and compiler. The date and time are those of compiling
   this file, not of linking the program. */
static const OpcUa_CharA OpcUa_P_s_InitialVersionString[] =
    "Linux/TLS\\" OPCUA_P_VERSION_SOURCE_TIMESTAMP "\\" __DATE__ " " __TIME__ "\\" OPCUA_P_VERSION_VENDOR_NAME
    "\\" OPCUA_P_VERSION_VENDOR_INFO "\\" OPCUA_COMPILER_TEXT;

/* Points either at the literal above or at a heap block made by OpcUa_P_VersionStringAppend. The
   flag below tells which, so the two must change together, or the literal would be passed to
   OpcUa_P_Memory_Free. */
static const OpcUa_CharA* OpcUa_P_g_VersionString = OpcUa_P_s_InitialVersionString;
static OpcUa_Boolean OpcUa_P_g_FreeVersionString = OpcUa_False;

/* A fixed literal that is not built from any macro, so an entry does not follow a setting that is
   changed elsewhere. The first line ends in a separator because the two literals are joined as
   they stand. */
static const OpcUa_CharA OpcUa_P_g_ConfigString[] =
    "TraceEnableTime:!0\\TraceToFile:0\\TraceMaxFileEntries:2000\\MaxSocketsPerList:60\\SupportSSL:!0\\"
    "SupportPolicyBasic128Rsa5:!0\\SupportPolicyBasic256:!0\\SupportPolicyNone:!0\\ListenIPv6:0\\SupportPki:!0";

/* Not const, because uInitialized changes at run time. Members are set by name, so their order
   here does not matter, but one left out becomes null without a compile error and its callers
   would call through a null pointer. */
OpcUa_Port_CallTable g_OpcUa_Port_CallTable = {
    .pReserved0 = OpcUa_Null,
    .uInitialized = 0,
    .pfnMemory_Alloc = OpcUa_P_Memory_Alloc,
    .pfnMemory_Free = OpcUa_P_Memory_Free,
    .pfnMemory_ReAlloc = OpcUa_P_Memory_ReAlloc,
    .pfnMemory_MemCpy = OpcUa_P_Memory_MemCpy,
    .pReserved6 = OpcUa_Null,
    .pfnDateTime_UtcNow = OpcUa_P_DateTime_UtcNow,
    .pfnDateTime_GetTimeOfDay = OpcUa_P_DateTime_GetTimeOfDay,
    .pfnDateTime_GetStringFromDateTime = OpcUa_P_DateTime_GetStringFromDateTime,
    .pfnDateTime_GetDateTimeFromString = OpcUa_P_DateTime_GetDateTimeFromString,
    .pfnMutex_Create = OpcUa_P_Mutex_CreateImp,
    .pfnMutex_Delete = OpcUa_P_Mutex_DeleteImp,
    .pfnMutex_Lock = OpcUa_P_Mutex_LockImp,
    .pfnMutex_Unlock = OpcUa_P_Mutex_UnlockImp,
    .pfnGuid_Create = OpcUa_P_Guid_Create,
    .pfnSemaphore_Create = OpcUa_P_Semaphore_Create,
    .pfnSemaphore_Delete = OpcUa_P_Semaphore_Delete,
    .pfnSemaphore_Wait = OpcUa_P_Semaphore_Wait,
    .pfnSemaphore_TimedWait = OpcUa_P_Semaphore_TimedWait,
    .pfnSemaphore_Post = OpcUa_P_Semaphore_Post,
    .pfnThread_Create = OpcUa_P_Thread_Create,
    .pfnThread_Delete = OpcUa_P_Thread_Delete,
    .pfnThread_Start = OpcUa_P_Thread_Start,
    .pfnThread_Sleep = OpcUa_P_Thread_Sleep,
    .pfnThread_GetCurrentThreadId = OpcUa_P_Thread_GetCurrentThreadId,
    .pfnTrace = OpcUa_P_Trace,
    .pfnTrace_Initialize = OpcUa_P_Trace_Initialize,
    .pfnTrace_Clear = OpcUa_P_Trace_Clear,
    .pfnString_strncpy = OpcUa_P_String_strncpy,
    .pfnString_strncat = OpcUa_P_String_strncat,
    .pfnString_strlen = OpcUa_P_String_strlen,
    .pfnString_strncmp = OpcUa_P_String_strncmp,
    .pfnString_strnicmp = OpcUa_P_String_strnicmp,
    .pfnString_vsnprintf = OpcUa_P_String_vsnprintf,
    .pfnQSort = OpcUa_P_QSort,
    .pfnBSearch = OpcUa_P_BSearch,
    .pfnGetLastError = OpcUa_P_GetLastError,
    .pfnGetTickCount = OpcUa_P_GetTickCount,
    .pfnCharAToInt = OpcUa_P_CharAToInt,
    .pfnSocket_InetAddr = OpcUa_P_Socket_InetAddr,
    .pfnSocketManager_Create = OpcUa_P_SocketManager_Create,
    .pfnSocketManager_Delete = OpcUa_P_SocketManager_Delete,
    .pfnSocketManager_CreateServer = OpcUa_P_SocketManager_CreateServer,
    .pfnSocketManager_CreateClient = OpcUa_P_SocketManager_CreateClient,
    .pfnSocketManager_SignalEvent = OpcUa_P_SocketManager_SignalEvent,
    .pfnSocketManager_ServeLoop = OpcUa_P_SocketManager_ServeLoop,
    .pfnSocket_Read = OpcUa_P_Socket_Read,
    .pfnSocket_Write = OpcUa_P_Socket_Write,
    .pfnSocket_Close = OpcUa_P_Socket_Close,
    .pfnSocket_GetPeerInfo = OpcUa_P_Socket_GetPeerInfo,
    .pfnSocket_GetLastError = OpcUa_P_Socket_GetLastError,
    .pfnSocket_InitializeNetwork = OpcUa_P_Socket_InitializeNetwork,
    .pfnSocket_CleanupNetwork = OpcUa_P_Socket_CleanupNetwork,
    .pfnCryptoFactory_CreateCryptoProvider = OpcUa_P_CryptoFactory_CreateCryptoProvider,
    .pfnCryptoFactory_DeleteCryptoProvider = OpcUa_P_CryptoFactory_DeleteCryptoProvider,
    .pfnPKIFactory_CreatePKIProvider = OpcUa_P_PKIFactory_CreatePKIProvider,
    .pfnPKIFactory_DeletePKIProvider = OpcUa_P_PKIFactory_DeletePKIProvider,
    .pfnTimer_Create = OpcUa_P_Timer_Create,
    .pfnTimer_Delete = OpcUa_P_Timer_Delete,
    .pfnTimer_CleanupTimers = OpcUa_P_Timer_CleanupTimers,
};

/* Stores the table's address only on success; after a failure *ppCallTable keeps its old value.
   The version text is not reset here, so anything appended before this call stays in it. */
OpcUa_StatusCode OpcUa_P_Initialize(OpcUa_Port_CallTable** ppCallTable)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppCallTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (g_OpcUa_Port_CallTable.uInitialized != 0)
    {
        return OpcUa_BadInvalidState;
    }
    g_OpcUa_Port_CallTable.uInitialized = 1;

    uStatus = OpcUa_P_InitializeTimers();
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_Initialize();
        if (OpcUa_IsBad(uStatus))
        {
            /* The timers have already started at this point and would otherwise outlive a call
               that reports failure. */
            OpcUa_P_Timer_CleanupTimers();
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Nothing stays started, so the application may try again. */
        g_OpcUa_Port_CallTable.uInitialized = 0;
        return uStatus;
    }
    *ppCallTable = &g_OpcUa_Port_CallTable;
    return uStatus;
}

/* Back to the initial version text, freeing an appended one. */
static OpcUa_Void OpcUa_P_Interface_ResetVersionString(OpcUa_Void)
{
    if (OpcUa_P_g_FreeVersionString)
    {
        OpcUa_P_Memory_Free((OpcUa_Void*)OpcUa_P_g_VersionString);
    }
    /* Flag and pointer go back together, so a second reset finds nothing to free. */
    OpcUa_P_g_FreeVersionString = OpcUa_False;
    OpcUa_P_g_VersionString = OpcUa_P_s_InitialVersionString;
}

/* All the checks come before the first change, so a refused call leaves the platform and the
   caller's pointer as they were. */
OpcUa_StatusCode OpcUa_P_Clean(OpcUa_Port_CallTable** ppCallTable)
{
    if (ppCallTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (*ppCallTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    if (*ppCallTable != &g_OpcUa_Port_CallTable)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (g_OpcUa_Port_CallTable.uInitialized == 0)
    {
        return OpcUa_BadInvalidState;
    }
    /* Goes before OpcUa_P_Memory_ReleaseKept: OpcUa_P_Memory_Free may keep a large block for
       reuse, and the later call lets go of such blocks. */
    OpcUa_P_Interface_ResetVersionString();
    /* The stack core stops the timers when it is cleared; an application
     * that never started the core must not leave the timer thread behind. */
    OpcUa_P_Timer_CleanupTimers();
    OpcUa_P_OpenSSL_Cleanup();
    (void)OpcUa_P_Memory_ReleaseKept();
    /* Cleared after the services have stopped, so that OpcUa_P_Initialize is accepted again only
       then. The function pointers stay set. */
    g_OpcUa_Port_CallTable.uInitialized = 0;
    *ppCallTable = OpcUa_Null;
    return OpcUa_Good;
}

const OpcUa_CharA* OpcUa_P_GetVersion(OpcUa_Void)
{
    return OpcUa_P_g_VersionString;
}

const OpcUa_CharA* OpcUa_P_GetConfigString(OpcUa_Void)
{
    return OpcUa_P_g_ConfigString;
}

/* Builds the longer text in a new block and then swaps it in, so the old text stays when the
   allocation fails. Appending the prefix "v" and the text "1" to "A\B" gives "A\B\v1": nothing is
   put between prefix and text, so a prefix that needs a separator must end in it. */
OpcUa_Void OpcUa_P_VersionStringAppend(const OpcUa_CharA* szPrefix, const OpcUa_CharA* szText)
{
    OpcUa_Size nCurrent = 0;
    OpcUa_Size nPrefix = 0;
    OpcUa_Size nText = 0;
    OpcUa_CharA* szVersion = OpcUa_Null;

    if (szText == OpcUa_Null)
    {
        return;
    }
    nCurrent = strlen(OpcUa_P_g_VersionString);
    nPrefix = szPrefix != OpcUa_Null ? strlen(szPrefix) : 0;
    nText = strlen(szText);
    /* The two extra bytes are the backslash and the terminating zero. For "A\B", "v" and "1" that
       is 3 + 1 + 1 + 2 = 7 bytes. */
    szVersion = OpcUa_P_Memory_Alloc(nCurrent + nPrefix + nText + 2);
    if (szVersion == OpcUa_Null)
    {
        return;
    }
    memcpy(szVersion, OpcUa_P_g_VersionString, nCurrent);
    szVersion[nCurrent] = '\\';
    if (nPrefix > 0)
    {
        memcpy(szVersion + nCurrent + 1, szPrefix, nPrefix);
    }
    /* The extra byte copies the terminating zero along with the text. */
    memcpy(szVersion + nCurrent + 1 + nPrefix, szText, nText + 1);

    /* The old text is freed only now because it was the source of the copy, and szText may point
       into it too. Allocation and free both use the platform's own functions instead of the
       table's slots, so they stay a matching pair even if a slot is replaced. */
    if (OpcUa_P_g_FreeVersionString)
    {
        OpcUa_P_Memory_Free((OpcUa_Void*)OpcUa_P_g_VersionString);
    }
    OpcUa_P_g_VersionString = szVersion;
    OpcUa_P_g_FreeVersionString = OpcUa_True;
}
