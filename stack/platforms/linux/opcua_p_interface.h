/* The platform call table: the one way the stack reaches the operating
 * system and the crypto library. OpcUa_P_Initialize hands it out; the stack
 * core stores it and calls every platform service through it. */
#ifndef OPCUA_P_INTERFACE_H_
#define OPCUA_P_INTERFACE_H_

#include <stdarg.h>
#include <stdint.h>

#include "opcua_platformdefs.h"
#include "opcua_p_mutex.h"
#include "opcua_p_semaphore.h"
#include "opcua_p_socketmanager.h"
#include "opcua_p_thread.h"
#include "opcua_p_timer.h"
#include "opcua_p_utilities.h"

/* Gives the declarations below C linkage, so that C++ callers link to the same unmangled names.
   The includes stay above it because other headers should not be wrapped in this region: a C++
   standard library header may declare templates, which cannot have C linkage. Two of the includes
   serve particular slots: stdarg.h brings the va_list of slot 34, and stdint.h the uintptr_t of
   slot 1, an integer chosen to be as wide as the pointers around it so that the table has no
   padding. */
OPCUA_BEGIN_EXTERN_C

/* Records of the crypto and PKI services (opcua_p_cryptofactory.h,
 * opcua_p_pkifactory.h). */
typedef struct _OpcUa_CryptoProvider OpcUa_CryptoProvider;
/* Only pointers to these records appear in the table, so an incomplete type is enough and this
   header need not include the crypto and PKI headers. Code that declares such a record or reads
   its members must include the header that defines it, or it will not compile. Slots 54 to 57 take
   a plain pointer to the provider, not a pointer to a pointer as the mutex and timer slots do with
   their handles. The create calls therefore cannot hand back a new address: the caller supplies
   the record and passes the same one to the delete call. */
typedef struct _OpcUa_PKIProvider OpcUa_PKIProvider;
/* Named only by slot 56, which creates a PKI provider from it. The typedef has to stand before the
   table, since C does not accept a type name in a member's parameter list before it is declared.
   Slots 43 and 44 take their PKI configuration as an untyped pointer instead, so the compiler
   cannot check what a caller passes there, while a wrong pointer type given to slot 56 is
   reported. */
typedef struct _OpcUa_CertificateStoreConfiguration OpcUa_CertificateStoreConfiguration;

/* 61 pointer-sized slots in a fixed order; slots 0 and 6 are always null and
 * slot 1 is the table's initialised flag (0 or 1). */
typedef struct _OpcUa_Port_CallTable
{
    /*  0 */ OpcUa_Void* pReserved0;
    /*  1 */ uintptr_t uInitialized;
    /*  2 */ OpcUa_Void* (*pfnMemory_Alloc)(OpcUa_Size nSize);
    /*  3 */ OpcUa_Void (*pfnMemory_Free)(OpcUa_Void* pBuffer);
    /*  4 */ OpcUa_Void* (*pfnMemory_ReAlloc)(OpcUa_Void* pBuffer, OpcUa_Size nSize);
    /*  5 */ OpcUa_StatusCode (*pfnMemory_MemCpy)(OpcUa_Void* pDestination, OpcUa_Size nDestinationSize,
                                                  const OpcUa_Void* pSource, OpcUa_Size nCount);
    /*  6 */ OpcUa_Void* pReserved6;
    /*  7 */ OpcUa_DateTime (*pfnDateTime_UtcNow)(OpcUa_Void);
    /*  8 */ OpcUa_StatusCode (*pfnDateTime_GetTimeOfDay)(OpcUa_TimeVal* pTimeVal);
    /*  9 */ OpcUa_StatusCode (*pfnDateTime_GetStringFromDateTime)(OpcUa_DateTime dateTime, OpcUa_StringA szBuffer,
                                                                   OpcUa_Size nBufferLength);
    /* 10 */ OpcUa_StatusCode (*pfnDateTime_GetDateTimeFromString)(const OpcUa_CharA* szText,
                                                                   OpcUa_DateTime* pDateTime);
    /* 11 */ OpcUa_StatusCode (*pfnMutex_Create)(OpcUa_Mutex* phMutex);
    /* 12 */ OpcUa_Void (*pfnMutex_Delete)(OpcUa_Mutex* phMutex);
    /* 13 */ OpcUa_Void (*pfnMutex_Lock)(OpcUa_Mutex hMutex);
    /* 14 */ OpcUa_Void (*pfnMutex_Unlock)(OpcUa_Mutex hMutex);
    /* 15 */ OpcUa_Guid* (*pfnGuid_Create)(OpcUa_Guid* pGuid);
    /* 16 */ OpcUa_StatusCode (*pfnSemaphore_Create)(OpcUa_Semaphore* phSemaphore, OpcUa_UInt32 uInitialCount,
                                                     OpcUa_UInt32 uMaximumCount);
    /* 17 */ OpcUa_Void (*pfnSemaphore_Delete)(OpcUa_Semaphore* phSemaphore);
    /* 18 */ OpcUa_StatusCode (*pfnSemaphore_Wait)(OpcUa_Semaphore hSemaphore);
    /* 19 */ OpcUa_StatusCode (*pfnSemaphore_TimedWait)(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uMilliseconds);
    /* 20 */ OpcUa_StatusCode (*pfnSemaphore_Post)(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uReleaseCount);
    /* 21 */ OpcUa_StatusCode (*pfnThread_Create)(OpcUa_RawThread* phRawThread);
    /* 22 */ OpcUa_Void (*pfnThread_Delete)(OpcUa_RawThread* phRawThread);
    /* 23 */ OpcUa_StatusCode (*pfnThread_Start)(OpcUa_RawThread hRawThread,
                                                 OpcUa_PfnInternalThreadMain* pfnStartFunction,
                                                 OpcUa_Void* pArgument);
    /* 24 */ OpcUa_Void (*pfnThread_Sleep)(OpcUa_UInt32 uMilliseconds);
    /* 25 */ OpcUa_UInt64 (*pfnThread_GetCurrentThreadId)(OpcUa_Void);
    /* 26 */ OpcUa_Void (*pfnTrace)(const OpcUa_CharA* szText);
    /* 27 */ OpcUa_StatusCode (*pfnTrace_Initialize)(OpcUa_Void);
    /* 28 */ OpcUa_Void (*pfnTrace_Clear)(OpcUa_Void);
    /* 29 */ OpcUa_StatusCode (*pfnString_strncpy)(OpcUa_StringA szDestination, OpcUa_Size nDestinationSize,
                                                   const OpcUa_CharA* szSource, OpcUa_Size nCount);
    /* 30 */ OpcUa_StatusCode (*pfnString_strncat)(OpcUa_StringA szDestination, OpcUa_Size nDestinationSize,
                                                   const OpcUa_CharA* szSource, OpcUa_Size nCount);
    /* 31 */ OpcUa_Size (*pfnString_strlen)(const OpcUa_CharA* szText);
    /* 32 */ OpcUa_Int32 (*pfnString_strncmp)(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount);
    /* 33 */ OpcUa_Int32 (*pfnString_strnicmp)(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount);
    /* 34 */ OpcUa_Int32 (*pfnString_vsnprintf)(OpcUa_StringA szBuffer, OpcUa_Size nBufferSize,
                                                const OpcUa_CharA* szFormat, va_list argumentList);
    /* 35 */ OpcUa_Void (*pfnQSort)(OpcUa_Void* pElements, OpcUa_Size nElementCount, OpcUa_Size nElementSize,
                                    OpcUa_PfnCompare* pfnCompare, OpcUa_Void* pContext);
    /* 36 */ OpcUa_Void* (*pfnBSearch)(const OpcUa_Void* pKey, const OpcUa_Void* pElements, OpcUa_Size nElementCount,
                                       OpcUa_Size nElementSize, OpcUa_PfnCompare* pfnCompare, OpcUa_Void* pContext);
    /* 37 */ OpcUa_UInt32 (*pfnGetLastError)(OpcUa_Void);
    /* 38 */ OpcUa_UInt32 (*pfnGetTickCount)(OpcUa_Void);
    /* 39 */ OpcUa_Int32 (*pfnCharAToInt)(const OpcUa_CharA* szText);
    /* 40 */ OpcUa_UInt32 (*pfnSocket_InetAddr)(const OpcUa_CharA* szDottedAddress);
    /* 41 */ OpcUa_StatusCode (*pfnSocketManager_Create)(OpcUa_SocketManager* phManager, OpcUa_UInt32 uSocketCount,
                                                         OpcUa_UInt32 uFlags);
    /* 42 */ OpcUa_Void (*pfnSocketManager_Delete)(OpcUa_SocketManager* phManager);
    /* 43 */ OpcUa_StatusCode (*pfnSocketManager_CreateServer)(OpcUa_SocketManager hManager, const OpcUa_CharA* szUrl,
                                                               OpcUa_ByteString* pServerCertificate,
                                                               OpcUa_Key* pServerPrivateKey, OpcUa_Void* pPkiConfig,
                                                               OpcUa_Socket_EventCallback* pfnEventCallback,
                                                               OpcUa_Void* pUserData, OpcUa_Socket* phSocket);
    /* 44 */ OpcUa_StatusCode (*pfnSocketManager_CreateClient)(OpcUa_SocketManager hManager, const OpcUa_CharA* szUrl,
                                                               OpcUa_UInt16 uLocalPort,
                                                               OpcUa_ByteString* pClientCertificate,
                                                               OpcUa_Key* pClientPrivateKey, OpcUa_Void* pPkiConfig,
                                                               OpcUa_Socket_EventCallback* pfnEventCallback,
                                                               OpcUa_Socket_CertificateCallback* pfnCertificateCallback,
                                                               OpcUa_Void* pUserData, OpcUa_Socket* phSocket);
    /* 45 */ OpcUa_StatusCode (*pfnSocketManager_SignalEvent)(OpcUa_SocketManager hManager, OpcUa_UInt32 uEvent,
                                                              OpcUa_Boolean bAllManagers);
    /* 46 */ OpcUa_StatusCode (*pfnSocketManager_ServeLoop)(OpcUa_SocketManager hManager, OpcUa_UInt32 msecTimeout,
                                                            OpcUa_Boolean bRunOnce);
    /* 47 */ OpcUa_StatusCode (*pfnSocket_Read)(OpcUa_Socket hSocket, OpcUa_Byte* pBuffer, OpcUa_UInt32 uBufferSize,
                                                OpcUa_UInt32* puBytesRead);
    /* 48 */ OpcUa_Int32 (*pfnSocket_Write)(OpcUa_Socket hSocket, const OpcUa_Byte* pData, OpcUa_UInt32 uCount,
                                            OpcUa_Boolean bBlocking);
    /* 49 */ OpcUa_StatusCode (*pfnSocket_Close)(OpcUa_Socket hSocket);
    /* 50 */ OpcUa_StatusCode (*pfnSocket_GetPeerInfo)(OpcUa_Socket hSocket, OpcUa_CharA* szBuffer,
                                                       OpcUa_UInt32 uBufferSize);
    /* 51 */ OpcUa_StatusCode (*pfnSocket_GetLastError)(OpcUa_Socket hSocket);
    /* 52 */ OpcUa_StatusCode (*pfnSocket_InitializeNetwork)(OpcUa_Void);
    /* 53 */ OpcUa_StatusCode (*pfnSocket_CleanupNetwork)(OpcUa_Void);
    /* 54 */ OpcUa_StatusCode (*pfnCryptoFactory_CreateCryptoProvider)(const OpcUa_CharA* szSecurityPolicyUri,
                                                                       OpcUa_CryptoProvider* pProvider);
    /* 55 */ OpcUa_StatusCode (*pfnCryptoFactory_DeleteCryptoProvider)(OpcUa_CryptoProvider* pProvider);
    /* 56 */ OpcUa_StatusCode (*pfnPKIFactory_CreatePKIProvider)(OpcUa_CertificateStoreConfiguration* pConfiguration,
                                                                 OpcUa_PKIProvider* pProvider);
    /* 57 */ OpcUa_StatusCode (*pfnPKIFactory_DeletePKIProvider)(OpcUa_PKIProvider* pProvider);
    /* 58 */ OpcUa_StatusCode (*pfnTimer_Create)(OpcUa_Timer* phTimer, OpcUa_UInt32 msecInterval,
                                                 OpcUa_P_Timer_Callback* fpTimerCallback,
                                                 OpcUa_P_Timer_Callback* fpKillCallback,
                                                 OpcUa_Void* pvCallbackData);
    /* 59 */ OpcUa_StatusCode (*pfnTimer_Delete)(OpcUa_Timer* phTimer);
    /* 60 */ OpcUa_Void (*pfnTimer_CleanupTimers)(OpcUa_Void);
} OpcUa_Port_CallTable;

/* One more than the last index, as slots run from 0 to 60. It is written out and not derived from
   the structure, so the size assertion in opcua_p_interface.c compares two independent values: 61
   slots of 8 bytes make 488 bytes on a 64-bit system. A slot added after 60 moves no other slot,
   but needs this count raised to 62 and an initialiser in that file, or it stays null. One
   inserted earlier shifts all the slots behind it, and code compiled against the old layout would
   then call the wrong function. */
#define OpcUa_Port_CallTable_SlotCount 61u

/* The one table of the process. */
extern OpcUa_Port_CallTable g_OpcUa_Port_CallTable;

/* Starts the platform (the timer service and the crypto library) and stores
 * the table in *ppCallTable. A second call without OpcUa_P_Clean in between
 * gives BadInvalidState. */
OpcUa_StatusCode OpcUa_P_Initialize(OpcUa_Port_CallTable** ppCallTable);

/* Stops what OpcUa_P_Initialize started and nulls *ppCallTable. A null
 * *ppCallTable or an uninitialised platform gives BadInvalidState, any table
 * but the platform's own BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_Clean(OpcUa_Port_CallTable** ppCallTable);

/* The version text: fields separated by a backslash; valid until the next
 * append or OpcUa_P_Clean. */
const OpcUa_CharA* OpcUa_P_GetVersion(OpcUa_Void);

/* The compiled-in settings as "name:value" entries separated by a backslash. */
const OpcUa_CharA* OpcUa_P_GetConfigString(OpcUa_Void);

/* Appends a backslash, the prefix (when given) and szText to the version
 * text; a null text appends nothing. */
OpcUa_Void OpcUa_P_VersionStringAppend(const OpcUa_CharA* szPrefix, const OpcUa_CharA* szText);

/* Closes the C linkage region inside the include guard, so a repeated include skips both ends of
   it. The calls above work as a cycle: OpcUa_P_Initialize(&pTable) sets pTable and raises the flag
   to 1, and OpcUa_P_Clean(&pTable) nulls it and lowers the flag to 0. A second
   OpcUa_P_Clean(&pTable) then gives BadInvalidState, while a new OpcUa_P_Initialize may succeed.
   Other copies of the address are not nulled; they still point at the static table, so their
   holders must stop using it themselves. The texts returned by the two getters belong to the
   platform and must not be freed. */
OPCUA_END_EXTERN_C

#endif /* OPCUA_P_INTERFACE_H_ */
