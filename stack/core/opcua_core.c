/*
 * Gives the layers above one C function per platform service and passes each call on through a
 * table of function pointers. Three lists describe most of the services as rows, and a macro
 * applied to a list turns its rows into function definitions, so those bodies are not written out
 * anywhere. The functions that check their arguments, or that have an optional slot and no result,
 * follow in full. They all use the same global table pointer without testing it, so it must point
 * to a filled table before the first call, even one for memory or a mutex.
 */
#include "opcua_core.h"

#include "opcua_p_datetime.h"
#include "opcua_proxystub.h"

/* The pointer is read anew at each use. A function that tests a slot and then calls it goes to the
   table twice, so the table must not be exchanged or emptied while calls can be running. */
#define OPCUA_CORE_TABLE OpcUa_ProxyStub_g_PlatformLayerCalltable

/* The plain forwards, one line each: result type, function, call-table slot,
 * parameters, arguments. The slots are always filled. */
#define OPCUA_CORE_FORWARDS(X)                                                                               \
    X(OpcUa_Void*, OpcUa_Memory_Alloc, pfnMemory_Alloc, (OpcUa_Size nSize), (nSize))                         \
    X(OpcUa_Void*, OpcUa_Memory_ReAlloc, pfnMemory_ReAlloc, (OpcUa_Void* pBuffer, OpcUa_Size nSize),         \
      (pBuffer, nSize))                                                                                      \
    X(OpcUa_StatusCode, OpcUa_Memory_MemCpy, pfnMemory_MemCpy,                                               \
      (OpcUa_Void* pDestination, OpcUa_Size nDestinationSize, const OpcUa_Void* pSource, OpcUa_Size nCount), \
      (pDestination, nDestinationSize, pSource, nCount))                                                     \
    X(OpcUa_DateTime, OpcUa_DateTime_UtcNow, pfnDateTime_UtcNow, (OpcUa_Void), ())                           \
    X(OpcUa_StatusCode, OpcUa_Mutex_Create, pfnMutex_Create, (OpcUa_Mutex* phMutex), (phMutex))              \
    X(OpcUa_StatusCode, OpcUa_Semaphore_Create, pfnSemaphore_Create,                                         \
      (OpcUa_Semaphore* phSemaphore, OpcUa_UInt32 uInitialCount, OpcUa_UInt32 uMaximumCount),                \
      (phSemaphore, uInitialCount, uMaximumCount))                                                           \
    X(OpcUa_StatusCode, OpcUa_Semaphore_Wait, pfnSemaphore_Wait, (OpcUa_Semaphore hSemaphore), (hSemaphore)) \
    X(OpcUa_StatusCode, OpcUa_Semaphore_TimedWait, pfnSemaphore_TimedWait,                                   \
      (OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uMilliseconds), (hSemaphore, uMilliseconds))                 \
    X(OpcUa_StatusCode, OpcUa_Semaphore_Post, pfnSemaphore_Post,                                             \
      (OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uReleaseCount), (hSemaphore, uReleaseCount))                 \
    X(OpcUa_UInt64, OpcUa_Thread_GetCurrentThreadId, pfnThread_GetCurrentThreadId, (OpcUa_Void), ())         \
    X(OpcUa_StatusCode, OpcUa_Timer_Create, pfnTimer_Create,                                                 \
      (OpcUa_Timer* phTimer, OpcUa_UInt32 msecInterval, OpcUa_P_Timer_Callback* fpTimerCallback,             \
       OpcUa_P_Timer_Callback* fpKillCallback, OpcUa_Void* pvCallbackData),                                  \
      (phTimer, msecInterval, fpTimerCallback, fpKillCallback, pvCallbackData))                              \
    X(OpcUa_StatusCode, OpcUa_Timer_Delete, pfnTimer_Delete, (OpcUa_Timer* phTimer), (phTimer))              \
    X(OpcUa_UInt32, OpcUa_GetLastError, pfnGetLastError, (OpcUa_Void), ())                                   \
    X(OpcUa_UInt32, OpcUa_GetTickCount, pfnGetTickCount, (OpcUa_Void), ())

/* The same for slots without a result. */
#define OPCUA_CORE_VOID_FORWARDS(X)                                                               \
    X(OpcUa_Memory_Free, pfnMemory_Free, (OpcUa_Void* pBuffer), (pBuffer))                        \
    X(OpcUa_Mutex_Delete, pfnMutex_Delete, (OpcUa_Mutex* phMutex), (phMutex))                     \
    X(OpcUa_Mutex_Lock, pfnMutex_Lock, (OpcUa_Mutex hMutex), (hMutex))                            \
    X(OpcUa_Mutex_Unlock, pfnMutex_Unlock, (OpcUa_Mutex hMutex), (hMutex))                        \
    X(OpcUa_Semaphore_Delete, pfnSemaphore_Delete, (OpcUa_Semaphore* phSemaphore), (phSemaphore)) \
    X(OpcUa_Thread_Sleep, pfnThread_Sleep, (OpcUa_UInt32 uMilliseconds), (uMilliseconds))

/* Services a platform may not offer: the last column is the result while
 * their slot is empty. */
#define OPCUA_CORE_OPTIONAL_FORWARDS(X)                                                                        \
    X(OpcUa_StatusCode, OpcUa_SocketManager_Create, pfnSocketManager_Create,                                   \
      (OpcUa_SocketManager* phManager, OpcUa_UInt32 uSocketCount, OpcUa_UInt32 uFlags),                        \
      (phManager, uSocketCount, uFlags), OpcUa_BadNotSupported)                                                \
    X(OpcUa_StatusCode, OpcUa_SocketManager_CreateServer, pfnSocketManager_CreateServer,                       \
      (OpcUa_SocketManager hManager, const OpcUa_CharA* szUrl, OpcUa_ByteString* pServerCertificate,           \
       OpcUa_Key* pServerPrivateKey, OpcUa_Void* pPkiConfig, OpcUa_Socket_EventCallback* pfnEventCallback,     \
       OpcUa_Void* pUserData, OpcUa_Socket* phSocket),                                                         \
      (hManager, szUrl, pServerCertificate, pServerPrivateKey, pPkiConfig, pfnEventCallback, pUserData,        \
       phSocket),                                                                                              \
      OpcUa_BadNotSupported)                                                                                   \
    X(OpcUa_StatusCode, OpcUa_SocketManager_CreateClient, pfnSocketManager_CreateClient,                       \
      (OpcUa_SocketManager hManager, const OpcUa_CharA* szUrl, OpcUa_UInt16 uLocalPort,                        \
       OpcUa_ByteString* pClientCertificate, OpcUa_Key* pClientPrivateKey, OpcUa_Void* pPkiConfig,             \
       OpcUa_Socket_EventCallback* pfnEventCallback, OpcUa_Socket_CertificateCallback* pfnCertificateCallback, \
       OpcUa_Void* pUserData, OpcUa_Socket* phSocket),                                                         \
      (hManager, szUrl, uLocalPort, pClientCertificate, pClientPrivateKey, pPkiConfig, pfnEventCallback,       \
       pfnCertificateCallback, pUserData, phSocket),                                                           \
      OpcUa_BadNotSupported)                                                                                   \
    X(OpcUa_StatusCode, OpcUa_SocketManager_SignalEvent, pfnSocketManager_SignalEvent,                         \
      (OpcUa_SocketManager hManager, OpcUa_UInt32 uEvent, OpcUa_Boolean bAllManagers),                         \
      (hManager, uEvent, bAllManagers), OpcUa_BadNotSupported)                                                 \
    X(OpcUa_StatusCode, OpcUa_SocketManager_Loop, pfnSocketManager_ServeLoop,                                  \
      (OpcUa_SocketManager hManager, OpcUa_UInt32 msecTimeout, OpcUa_Boolean bRunOnce),                        \
      (hManager, msecTimeout, bRunOnce), OpcUa_BadNotSupported)                                                \
    X(OpcUa_StatusCode, OpcUa_Socket_Read, pfnSocket_Read,                                                     \
      (OpcUa_Socket hSocket, OpcUa_Byte* pBuffer, OpcUa_UInt32 uBufferSize, OpcUa_UInt32* puBytesRead),        \
      (hSocket, pBuffer, uBufferSize, puBytesRead), OpcUa_BadNotSupported)                                     \
    X(OpcUa_Int32, OpcUa_Socket_Write, pfnSocket_Write,                                                        \
      (OpcUa_Socket hSocket, const OpcUa_Byte* pData, OpcUa_UInt32 uCount, OpcUa_Boolean bBlocking),           \
      (hSocket, pData, uCount, bBlocking), -1)                                                                 \
    X(OpcUa_StatusCode, OpcUa_Socket_Close, pfnSocket_Close, (OpcUa_Socket hSocket), (hSocket),                \
      OpcUa_BadNotSupported)                                                                                   \
    X(OpcUa_StatusCode, OpcUa_Socket_GetPeerInfo, pfnSocket_GetPeerInfo,                                       \
      (OpcUa_Socket hSocket, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize), (hSocket, szBuffer, uBufferSize), \
      OpcUa_BadNotSupported)                                                                                   \
    X(OpcUa_StatusCode, OpcUa_Socket_GetLastError, pfnSocket_GetLastError, (OpcUa_Socket hSocket), (hSocket),  \
      OpcUa_BadNotSupported)                                                                                   \
    X(OpcUa_StatusCode, OpcUa_PKIProvider_Create, pfnPKIFactory_CreatePKIProvider,                             \
      (OpcUa_CertificateStoreConfiguration* pConfiguration, OpcUa_PKIProvider* pProvider),                     \
      (pConfiguration, pProvider), OpcUa_BadNotSupported)                                                      \
    X(OpcUa_StatusCode, OpcUa_PKIProvider_Delete, pfnPKIFactory_DeletePKIProvider,                             \
      (OpcUa_PKIProvider* pProvider), (pProvider), OpcUa_BadNotSupported)                                      \
    X(OpcUa_StatusCode, OpcUa_CryptoProvider_Create, pfnCryptoFactory_CreateCryptoProvider,                    \
      (const OpcUa_CharA* szSecurityPolicyUri, OpcUa_CryptoProvider* pProvider),                               \
      (szSecurityPolicyUri, pProvider), OpcUa_BadNotSupported)                                                 \
    X(OpcUa_StatusCode, OpcUa_CryptoProvider_Delete, pfnCryptoFactory_DeleteCryptoProvider,                    \
      (OpcUa_CryptoProvider* pProvider), (pProvider), OpcUa_BadNotSupported)

/* Turns a row into a function. Parameters and Arguments arrive in their own parentheses, because
   their commas would otherwise split them into further macro arguments. For the OpcUa_Mutex_Create
   row, the name and (OpcUa_Mutex* phMutex) form the head, and pfnMutex_Create and (phMutex) form
   the call. A service without parameters needs (OpcUa_Void) in the one column and () in the other,
   since void may stand in a declaration but not in a call. */
#define OPCUA_CORE_DEFINE_FORWARD(tResult, Name, Slot, Parameters, Arguments) \
    tResult Name Parameters                                                   \
    {                                                                         \
        return OPCUA_CORE_TABLE->Slot Arguments;                              \
    }

/* Needed because a void function cannot return the value of an expression in standard C. These
   rows leave out the result type and so have four columns, against five for the plain rows and six
   for the optional ones; a row put into the wrong list therefore does not compile. */
#define OPCUA_CORE_DEFINE_VOID_FORWARD(Name, Slot, Parameters, Arguments) \
    OpcUa_Void Name Parameters                                            \
    {                                                                     \
        OPCUA_CORE_TABLE->Slot Arguments;                                 \
    }

/* Tests the slot on each call, so a platform that lacks the service produces an ordinary failure
   and not a jump through a null pointer. The value is set per row because the result types differ:
   rows that return a status give OpcUa_BadNotSupported, while OpcUa_Socket_Write returns an
   OpcUa_Int32 and gives -1. Output parameters stay as they were in that case; after a refused
   OpcUa_Socket_Read, for example, *puBytesRead still holds what the caller put there. */
#define OPCUA_CORE_DEFINE_OPTIONAL_FORWARD(tResult, Name, Slot, Parameters, Arguments, Missing) \
    tResult Name Parameters                                                                     \
    {                                                                                           \
        if (OPCUA_CORE_TABLE->Slot == OpcUa_Null)                                               \
        {                                                                                       \
            return Missing;                                                                     \
        }                                                                                       \
        return OPCUA_CORE_TABLE->Slot Arguments;                                                \
    }

/* The functions come into being here, one per row, and no semicolon follows because each expansion
   ends with a closing brace. They pass their arguments on unchecked, so a null handle or pointer
   reaches the platform function as it is. To find a slot from a function, look at its row and not
   at its name: OpcUa_SocketManager_Loop, for example, goes to pfnSocketManager_ServeLoop. */
OPCUA_CORE_FORWARDS(OPCUA_CORE_DEFINE_FORWARD)
OPCUA_CORE_VOID_FORWARDS(OPCUA_CORE_DEFINE_VOID_FORWARD)
OPCUA_CORE_OPTIONAL_FORWARDS(OPCUA_CORE_DEFINE_OPTIONAL_FORWARD)

OpcUa_Void OpcUa_SocketManager_Delete(OpcUa_SocketManager* phManager)
{
    /* Written out because neither list fits: the void rows call without a test, and the optional
       rows need a value to return. With an empty slot the call does nothing and *phManager keeps
       its value. */
    if (OPCUA_CORE_TABLE->pfnSocketManager_Delete != OpcUa_Null)
    {
        OPCUA_CORE_TABLE->pfnSocketManager_Delete(phManager);
    }
}

OpcUa_StatusCode OpcUa_DateTime_GetTimeOfDay(OpcUa_TimeVal* pTimeVal)
{
    /* The time is delivered through this pointer, so there is no use in asking the platform
       without it. OpcUa_DateTime_UtcNow returns its value directly and has nothing to check. */
    if (pTimeVal == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OPCUA_CORE_TABLE->pfnDateTime_GetTimeOfDay(pTimeVal);
}

OpcUa_StatusCode OpcUa_DateTime_GetDateTimeFromString(const OpcUa_CharA* szText, OpcUa_DateTime* pDateTime)
{
    /* Only null pointers are refused here. The content of the text is left to the platform
       function, so an empty string passes this check, and the status that comes back is then the
       platform's own. After a refusal *pDateTime is unchanged. */
    if (szText == OpcUa_Null || pDateTime == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OPCUA_CORE_TABLE->pfnDateTime_GetDateTimeFromString(szText, pDateTime);
}

/* The value comes first and the destination second, the same source-then-destination order as in
   the parsing function above, but here the destination also needs its length. */
OpcUa_StatusCode OpcUa_DateTime_GetStringFromDateTime(OpcUa_DateTime dateTime,
                                                      OpcUa_StringA szBuffer,
                                                      OpcUa_Size nBufferLength)
{
    /* The minimum applies to any date, however short its text might be: a length equal to
       OpcUa_P_DateTime_StringSize passes, one less is refused. Nothing is written on refusal, so
       the buffer must not be read as a string after a failure unless the caller has initialised
       it. */
    if (szBuffer == OpcUa_Null || nBufferLength < OpcUa_P_DateTime_StringSize)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Hands on the caller's full length, not just the required minimum. */
    return OPCUA_CORE_TABLE->pfnDateTime_GetStringFromDateTime(dateTime, szBuffer, nBufferLength);
}

/* Sorts the caller's array in place. pElements is untyped, so nElementSize has to be the size of
   one element in bytes: four elements of 4 bytes are passed as 4 and 4 and cover 16 bytes.
   pContext is handed on without a check, so null is accepted for it here. */
OpcUa_StatusCode OpcUa_QSort(OpcUa_Void* pElements,
                             OpcUa_Size nElementCount,
                             OpcUa_Size nElementSize,
                             OpcUa_PfnCompare* pfnCompare,
                             OpcUa_Void* pContext)
{
    /* An empty array is an invalid argument here, not an array that is already sorted: a count of
       0 gives OpcUa_BadInvalidArgument even with a valid pointer. Callers whose list may be empty
       have to test the count first or put up with that status. A count of 1 is passed on. */
    if (pElements == OpcUa_Null || pfnCompare == OpcUa_Null || nElementCount == 0 || nElementSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* No result is taken from the slot, so the status below means that the arguments were accepted
       and the sort has returned. */
    OPCUA_CORE_TABLE->pfnQSort(pElements, nElementCount, nElementSize, pfnCompare, pContext);
    return OpcUa_Good;
}

/* The array must already be in the order that pfnCompare defines, for instance after OpcUa_QSort
   with the same function and context. Otherwise an element that is present can be missed: in 30,
   10, 20 a binary search for 30 looks at the middle element 10, turns right to 20 and finds
   nothing. */
OpcUa_Void* OpcUa_BSearch(const OpcUa_Void* pKey,
                          const OpcUa_Void* pElements,
                          OpcUa_Size nElementCount,
                          OpcUa_Size nElementSize,
                          OpcUa_PfnCompare* pfnCompare,
                          OpcUa_Void* pContext)
{
    /* Refuses what OpcUa_QSort refuses, and a null key as well. There is no status to return, so
       null stands both for a bad argument and for no match. For an empty array this is simply the
       right answer, and callers need not test the count as they do before sorting. */
    if (pKey == OpcUa_Null || pElements == OpcUa_Null || pfnCompare == OpcUa_Null || nElementCount == 0 ||
        nElementSize == 0)
    {
        return OpcUa_Null;
    }
    /* A match is a pointer into the caller's array, not a copy, so it is valid only as long as the
       array is. The result is not const although the array came in as const: write through it only
       if the array itself is writable, and leave what pfnCompare looks at unchanged, or the order
       needed by later searches is lost. */
    return OPCUA_CORE_TABLE->pfnBSearch(pKey, pElements, nElementCount, nElementSize, pfnCompare, pContext);
}
