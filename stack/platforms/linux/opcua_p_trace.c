/*
 * Writes a trace text to standard output behind the calling thread's id and the current UTC time;
 * a null text prints nothing, and initialising and clearing do no work.
 */
#include "opcua_p_trace.h"

#include <stdio.h>

#include "opcua_p_datetime.h"
#include "opcua_p_thread.h"

OpcUa_Void OpcUa_P_Trace(const OpcUa_CharA* szText)
{
    OpcUa_CharA timeText[OpcUa_P_DateTime_StringSize] = "";

    if (szText == OpcUa_Null)
    {
        return;
    }
    OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_P_DateTime_UtcNow(), timeText, sizeof(timeText));
    printf("|%08lX| %s %s", (unsigned long)OpcUa_P_Thread_GetCurrentThreadId(), timeText, szText);
}

OpcUa_StatusCode OpcUa_P_Trace_Initialize(OpcUa_Void)
{
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Trace_Clear(OpcUa_Void)
{
}
