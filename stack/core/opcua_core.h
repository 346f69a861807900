/* The stack's access to platform services. Stack code outside the platform
 * layer calls these functions, which forward to the call table the stack
 * stored at its initialisation (OpcUa_ProxyStub_Initialize); they must not be
 * called before it or after the last OpcUa_ProxyStub_Clear.
 *
 * Sockets, crypto providers and PKI providers come from platform services that
 * a platform may not offer: while their call-table slot is empty the status
 * functions give BadNotSupported, OpcUa_Socket_Write gives -1 and
 * OpcUa_SocketManager_Delete does nothing. */
#ifndef OPCUA_CORE_H_
#define OPCUA_CORE_H_

#include "opcua_p_interface.h"

OPCUA_BEGIN_EXTERN_C

/* Memory. */
OpcUa_Void* OpcUa_Memory_Alloc(OpcUa_Size nSize);
OpcUa_Void* OpcUa_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize);
OpcUa_Void OpcUa_Memory_Free(OpcUa_Void* pBuffer);
OpcUa_StatusCode OpcUa_Memory_MemCpy(OpcUa_Void* pDestination,
                                     OpcUa_Size nDestinationSize,
                                     const OpcUa_Void* pSource,
                                     OpcUa_Size nCount);

/* Date and time. */
OpcUa_DateTime OpcUa_DateTime_UtcNow(OpcUa_Void);
OpcUa_StatusCode OpcUa_DateTime_GetTimeOfDay(OpcUa_TimeVal* pTimeVal);
OpcUa_StatusCode OpcUa_DateTime_GetDateTimeFromString(const OpcUa_CharA* szText, OpcUa_DateTime* pDateTime);

/* The buffer takes the 24 characters of "YYYY-MM-DDThh:mm:ss.fffZ" and a
 * terminating zero: a shorter one gives BadInvalidArgument. */
OpcUa_StatusCode OpcUa_DateTime_GetStringFromDateTime(OpcUa_DateTime dateTime,
                                                      OpcUa_StringA szBuffer,
                                                      OpcUa_Size nBufferLength);

/* Recursive mutexes. */
OpcUa_StatusCode OpcUa_Mutex_Create(OpcUa_Mutex* phMutex);
OpcUa_Void OpcUa_Mutex_Delete(OpcUa_Mutex* phMutex);
OpcUa_Void OpcUa_Mutex_Lock(OpcUa_Mutex hMutex);
OpcUa_Void OpcUa_Mutex_Unlock(OpcUa_Mutex hMutex);

/* Counting semaphores. TimedWait with OpcUa_Infinite waits without limit and
 * gives GoodNonCriticalTimeout when the time runs out. */
OpcUa_StatusCode OpcUa_Semaphore_Create(OpcUa_Semaphore* phSemaphore,
                                        OpcUa_UInt32 uInitialCount,
                                        OpcUa_UInt32 uMaximumCount);
OpcUa_Void OpcUa_Semaphore_Delete(OpcUa_Semaphore* phSemaphore);
OpcUa_StatusCode OpcUa_Semaphore_Wait(OpcUa_Semaphore hSemaphore);
OpcUa_StatusCode OpcUa_Semaphore_TimedWait(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uMilliseconds);
OpcUa_StatusCode OpcUa_Semaphore_Post(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uReleaseCount);

/* The calling thread. */
OpcUa_Void OpcUa_Thread_Sleep(OpcUa_UInt32 uMilliseconds);
OpcUa_UInt64 OpcUa_Thread_GetCurrentThreadId(OpcUa_Void);

/* Periodic timers of the platform's timer thread. */
OpcUa_StatusCode OpcUa_Timer_Create(OpcUa_Timer* phTimer,
                                    OpcUa_UInt32 msecInterval,
                                    OpcUa_P_Timer_Callback* fpTimerCallback,
                                    OpcUa_P_Timer_Callback* fpKillCallback,
                                    OpcUa_Void* pvCallbackData);
OpcUa_StatusCode OpcUa_Timer_Delete(OpcUa_Timer* phTimer);

/* Sorting and binary search. A null array or compare function, or a zero
 * count or element size, gives BadInvalidArgument (QSort) or null (BSearch)
 * without asking the platform. */
OpcUa_StatusCode OpcUa_QSort(OpcUa_Void* pElements,
                             OpcUa_Size nElementCount,
                             OpcUa_Size nElementSize,
                             OpcUa_PfnCompare* pfnCompare,
                             OpcUa_Void* pContext);
OpcUa_Void* OpcUa_BSearch(const OpcUa_Void* pKey,
                          const OpcUa_Void* pElements,
                          OpcUa_Size nElementCount,
                          OpcUa_Size nElementSize,
                          OpcUa_PfnCompare* pfnCompare,
                          OpcUa_Void* pContext);

/* The calling thread's system error number, and the millisecond tick count
 * (wraps at 2^32). */
OpcUa_UInt32 OpcUa_GetLastError(OpcUa_Void);
OpcUa_UInt32 OpcUa_GetTickCount(OpcUa_Void);

/* Socket managers and sockets. */
OpcUa_StatusCode OpcUa_SocketManager_Create(OpcUa_SocketManager* phManager,
                                            OpcUa_UInt32 uSocketCount,
                                            OpcUa_UInt32 uFlags);
OpcUa_Void OpcUa_SocketManager_Delete(OpcUa_SocketManager* phManager);
OpcUa_StatusCode OpcUa_SocketManager_CreateServer(OpcUa_SocketManager hManager,
                                                  const OpcUa_CharA* szUrl,
                                                  OpcUa_ByteString* pServerCertificate,
                                                  OpcUa_Key* pServerPrivateKey,
                                                  OpcUa_Void* pPkiConfig,
                                                  OpcUa_Socket_EventCallback* pfnEventCallback,
                                                  OpcUa_Void* pUserData,
                                                  OpcUa_Socket* phSocket);
OpcUa_StatusCode OpcUa_SocketManager_CreateClient(OpcUa_SocketManager hManager,
                                                  const OpcUa_CharA* szUrl,
                                                  OpcUa_UInt16 uLocalPort,
                                                  OpcUa_ByteString* pClientCertificate,
                                                  OpcUa_Key* pClientPrivateKey,
                                                  OpcUa_Void* pPkiConfig,
                                                  OpcUa_Socket_EventCallback* pfnEventCallback,
                                                  OpcUa_Socket_CertificateCallback* pfnCertificateCallback,
                                                  OpcUa_Void* pUserData,
                                                  OpcUa_Socket* phSocket);
OpcUa_StatusCode OpcUa_SocketManager_SignalEvent(OpcUa_SocketManager hManager,
                                                 OpcUa_UInt32 uEvent,
                                                 OpcUa_Boolean bAllManagers);
OpcUa_StatusCode OpcUa_SocketManager_Loop(OpcUa_SocketManager hManager,
                                          OpcUa_UInt32 msecTimeout,
                                          OpcUa_Boolean bRunOnce);
OpcUa_StatusCode OpcUa_Socket_Read(OpcUa_Socket hSocket,
                                   OpcUa_Byte* pBuffer,
                                   OpcUa_UInt32 uBufferSize,
                                   OpcUa_UInt32* puBytesRead);

/* Bytes written, or -1. */
OpcUa_Int32 OpcUa_Socket_Write(OpcUa_Socket hSocket,
                               const OpcUa_Byte* pData,
                               OpcUa_UInt32 uCount,
                               OpcUa_Boolean bBlocking);
OpcUa_StatusCode OpcUa_Socket_Close(OpcUa_Socket hSocket);

/* The peer's "a.b.c.d:port" into a buffer of at least 64 bytes. */
OpcUa_StatusCode OpcUa_Socket_GetPeerInfo(OpcUa_Socket hSocket, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize);

/* The calling thread's last socket error as a status. */
OpcUa_StatusCode OpcUa_Socket_GetLastError(OpcUa_Socket hSocket);

/* Provider records filled and cleared by the platform's factories. */
OpcUa_StatusCode OpcUa_PKIProvider_Create(OpcUa_CertificateStoreConfiguration* pConfiguration,
                                          OpcUa_PKIProvider* pProvider);
OpcUa_StatusCode OpcUa_PKIProvider_Delete(OpcUa_PKIProvider* pProvider);
OpcUa_StatusCode OpcUa_CryptoProvider_Create(const OpcUa_CharA* szSecurityPolicyUri,
                                             OpcUa_CryptoProvider* pProvider);
OpcUa_StatusCode OpcUa_CryptoProvider_Delete(OpcUa_CryptoProvider* pProvider);

OPCUA_END_EXTERN_C

#endif /* OPCUA_CORE_H_ */
