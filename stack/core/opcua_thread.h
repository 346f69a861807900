/* The stack's thread object: a platform thread with a running flag and a
 * way to wait for the end of its work. The object can be started again
 * once its thread main has returned and a wait has seen that. */
#ifndef OPCUA_THREAD_H_
#define OPCUA_THREAD_H_

#include "opcua_core.h"

OPCUA_BEGIN_EXTERN_C

typedef OpcUa_Void* OpcUa_Thread;

/* The work of a thread: takes the argument given at creation. */
typedef OpcUa_Void (OpcUa_PfnThreadMain)(OpcUa_Void* pArgument);

/* A stopped thread object that will run pfnThreadMain(pArgument). */
OpcUa_StatusCode OpcUa_Thread_Create(OpcUa_Thread* phThread, OpcUa_PfnThreadMain* pfnThreadMain, OpcUa_Void* pArgument);

/* Waits for the platform thread (it does not ask it to stop: let the thread
 * main return first), releases the object and nulls the handle. Not to be
 * called from the thread itself. */
OpcUa_Void OpcUa_Thread_Delete(OpcUa_Thread* phThread);

/* Starts the thread main on a new thread; Good without a second thread when
 * it runs already. */
OpcUa_StatusCode OpcUa_Thread_Start(OpcUa_Thread hThread);

/* Waits up to uTimeoutMs (OpcUa_Infinite: without limit) for the thread
 * main to return: Good when it has (or never ran), GoodNonCriticalTimeout
 * when it still runs. */
OpcUa_StatusCode OpcUa_Thread_WaitForShutdown(OpcUa_Thread hThread, OpcUa_UInt32 uTimeoutMs);

OpcUa_Boolean OpcUa_Thread_IsRunning(OpcUa_Thread hThread);

OPCUA_END_EXTERN_C

#endif /* OPCUA_THREAD_H_ */
