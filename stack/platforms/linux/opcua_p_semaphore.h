/* Counting semaphores between the threads of one process. */
#ifndef OPCUA_P_SEMAPHORE_H_
#define OPCUA_P_SEMAPHORE_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef OpcUa_Void* OpcUa_Semaphore;

/* The maximum is checked against the initial count only; posts are not
 * capped by it. */
OpcUa_StatusCode OpcUa_P_Semaphore_Create(OpcUa_Semaphore* phSemaphore,
                                          OpcUa_UInt32 uInitialCount,
                                          OpcUa_UInt32 uMaximumCount);

/* Destroys the semaphore and nulls the handle; a null handle does nothing. */
OpcUa_Void OpcUa_P_Semaphore_Delete(OpcUa_Semaphore* phSemaphore);

OpcUa_StatusCode OpcUa_P_Semaphore_Wait(OpcUa_Semaphore hSemaphore);

/* Waits at most uMilliseconds (OpcUa_Infinite: for ever); an expired wait
 * gives GoodNonCriticalTimeout. The deadline is wall-clock time. */
OpcUa_StatusCode OpcUa_P_Semaphore_TimedWait(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uMilliseconds);

/* Posts uReleaseCount times; the first failing post stops with
 * BadInternalError, the posts before it stay done. */
OpcUa_StatusCode OpcUa_P_Semaphore_Post(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uReleaseCount);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_SEMAPHORE_H_ */
