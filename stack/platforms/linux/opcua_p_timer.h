/* Periodic timers for the whole stack: one fixed table of timers served by
 * one timer thread, which runs every timer and kill callback while it holds
 * the table's (recursive) mutex. A callback may create and delete timers,
 * its own included, but must not wait for threads that may be waiting for
 * the table. */
#ifndef OPCUA_P_TIMER_H_
#define OPCUA_P_TIMER_H_

#include "opcua_config.h"
#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Two timers for each client channel (its watchdog and its renewal), for
 * two users at the connection limit at once (the proxy's underlying
 * channels and a script's), and room for the listeners' own. */
#define OpcUa_P_Timer_MaxTimers (4u * OPCUA_TCPLISTENER_MAX_CONNECTIONS + 32u)

/* The thread waits at most this long between passes while timers run. */
#define OpcUa_P_Timer_MaxWait 200u

/* The address of a timer record in the table. */
typedef OpcUa_Void* OpcUa_Timer;

/* Called with the user data, the timer and the milliseconds since the
 * timer's last firing (its creation before the first one). The result is
 * not used. */
typedef OpcUa_StatusCode (OpcUa_P_Timer_Callback)(OpcUa_Void* pvCallbackData,
                                                  OpcUa_Timer hTimer,
                                                  OpcUa_UInt32 msecElapsed);

/* Starts the timer thread; Good when it already runs. */
OpcUa_StatusCode OpcUa_P_InitializeTimers(OpcUa_Void);

/* A timer firing every msecInterval (> 0) milliseconds, first one interval
 * after its creation; either callback may be null. BadResourceUnavailable
 * when all timers are taken, BadInvalidState when the service is stopped. */
OpcUa_StatusCode OpcUa_P_Timer_Create(OpcUa_Timer* phTimer,
                                      OpcUa_UInt32 msecInterval,
                                      OpcUa_P_Timer_Callback* fpTimerCallback,
                                      OpcUa_P_Timer_Callback* fpKillCallback,
                                      OpcUa_Void* pvCallbackData);

/* Runs the kill callback once, frees the timer and nulls the handle. */
OpcUa_StatusCode OpcUa_P_Timer_Delete(OpcUa_Timer* phTimer);

/* Stops the timer thread and deletes every remaining timer (each kill
 * callback runs once); nothing when the service is stopped. Not to be called
 * from a timer callback. */
OpcUa_Void OpcUa_P_Timer_CleanupTimers(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_TIMER_H_ */
