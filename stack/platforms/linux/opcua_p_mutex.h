/* Recursive mutexes: the owner may lock again and unlocks as often as it
 * locked. The timer service and the socket managers rely on that. */
#ifndef OPCUA_P_MUTEX_H_
#define OPCUA_P_MUTEX_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef OpcUa_Void* OpcUa_Mutex;

OpcUa_StatusCode OpcUa_P_Mutex_CreateImp(OpcUa_Mutex* phMutex);

/* Destroys the mutex and nulls the handle; a null handle does nothing. */
OpcUa_Void OpcUa_P_Mutex_DeleteImp(OpcUa_Mutex* phMutex);

/* Lock and unlock ignore a null handle. */
OpcUa_Void OpcUa_P_Mutex_LockImp(OpcUa_Mutex hMutex);
OpcUa_Void OpcUa_P_Mutex_UnlockImp(OpcUa_Mutex hMutex);

/* Prepares a recursive mutex in storage of the platform's mutex type, and
 * destroys one. */
OpcUa_StatusCode OpcUa_P_Mutex_Initialize(OpcUa_Mutex hMutex);
OpcUa_Void OpcUa_P_Mutex_Clear(OpcUa_Mutex hMutex);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_MUTEX_H_ */
