/* Raw threads: a handle holds one joinable POSIX thread. */
#ifndef OPCUA_P_THREAD_H_
#define OPCUA_P_THREAD_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef OpcUa_Void* OpcUa_RawThread;

/* The function a raw thread runs; it takes one argument and returns nothing. */
typedef OpcUa_Void (OpcUa_PfnInternalThreadMain)(OpcUa_Void* pArgument);

/* Allocates a handle; no thread runs yet. */
OpcUa_StatusCode OpcUa_P_Thread_Create(OpcUa_RawThread* phRawThread);

/* Waits for the handle's thread to end (returns at once when none was
 * started), frees the handle and nulls it. Called by the thread itself it
 * detaches instead of waiting for itself. */
OpcUa_Void OpcUa_P_Thread_Delete(OpcUa_RawThread* phRawThread);

/* Starts pfnStartFunction(pArgument) on a new thread. A handle whose earlier
 * thread has ended may be started again; that thread is joined first. */
OpcUa_StatusCode OpcUa_P_Thread_Start(OpcUa_RawThread hRawThread,
                                      OpcUa_PfnInternalThreadMain* pfnStartFunction,
                                      OpcUa_Void* pArgument);

/* Sleeps; a signal does not shorten the sleep. */
OpcUa_Void OpcUa_P_Thread_Sleep(OpcUa_UInt32 uMilliseconds);

/* The calling thread's POSIX id. */
OpcUa_UInt64 OpcUa_P_Thread_GetCurrentThreadId(OpcUa_Void);

/* Asks the system to cancel the thread; returns the POSIX result (ESRCH when
 * the handle holds no thread). */
OpcUa_Int32 OpcUa_P_Thread_Cancel(OpcUa_RawThread hRawThread);

/* Zeroes a handle, and joins its started thread before zeroing it. */
OpcUa_Void OpcUa_P_Thread_Initialize(OpcUa_RawThread hRawThread);
OpcUa_Void OpcUa_P_Thread_Clear(OpcUa_RawThread hRawThread);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_THREAD_H_ */
