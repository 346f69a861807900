/* The stack's trace: every stack module reports progress, warnings and
 * errors through OpcUa_Trace. A message is written when its level's bit is
 * in the trace level mask (or its level is OPCUA_TRACE_LEVEL_ALWAYS), to the
 * output the selector names. Mask and selector are the configuration's
 * TraceLevel and TraceEnabled fields. */
#ifndef OPCUA_TRACE_H_
#define OPCUA_TRACE_H_

#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

#define OPCUA_TRACE_LEVEL_DEBUG 0x02u   /* detailed progress */
#define OPCUA_TRACE_LEVEL_SYSTEM 0x04u  /* start-up and shutdown steps */
#define OPCUA_TRACE_LEVEL_INFO 0x08u    /* errors sent to peers */
#define OPCUA_TRACE_LEVEL_WARNING 0x10u /* recoverable problems */
#define OPCUA_TRACE_LEVEL_ERROR 0x20u   /* failures */
#define OPCUA_TRACE_LEVEL_ALWAYS 0x40u  /* written whatever the mask */

/* The output selector. Any other value writes only OPCUA_TRACE_LEVEL_ALWAYS
 * messages, to the console. */
#define OPCUA_TRACE_OUTPUT_FILE 4096u    /* the trace file, when one is set */
#define OPCUA_TRACE_OUTPUT_CONSOLE 4097u /* standard output */
#define OPCUA_TRACE_OUTPUT_NONE 4098u    /* nothing at all */

/* Called by the stack's initialisation and clear. */
OpcUa_StatusCode OpcUa_Trace_Initialize(OpcUa_Void);
OpcUa_Void OpcUa_Trace_Clear(OpcUa_Void);

/* Formats the message (cut to OPCUA_TRACE_MAXLENGTH - 1 characters; it
 * carries its own line end) and writes it. True when the message passed the
 * filter; false before initialisation, for a filtered level and with the
 * output OPCUA_TRACE_OUTPUT_NONE. */
OpcUa_Boolean OpcUa_Trace(OpcUa_UInt32 uLevel, const OpcUa_CharA* szFormat, ...)
    __attribute__((format(printf, 2, 3)));

/* The settings. Without initialisation setters do nothing and getters give
 * 0 (or an empty name). Lines go to the file in appending mode; the file is
 * opened with the first line after a new name is set. */
OpcUa_Void OpcUa_Trace_SetTraceFile(const OpcUa_String* pFileName);
OpcUa_Void OpcUa_Trace_GetTraceFile(OpcUa_String* pFileName);
OpcUa_Void OpcUa_Trace_SetTraceLevel(OpcUa_UInt32 uLevelMask);
OpcUa_UInt32 OpcUa_Trace_GetTraceLevel(OpcUa_Void);
OpcUa_Void OpcUa_Trace_SetTraceOutput(OpcUa_UInt32 uOutput);
OpcUa_UInt32 OpcUa_Trace_GetTraceOutput(OpcUa_Void);

/* The trace lock, for code that writes the configuration's trace fields
 * (nothing before initialisation). */
OpcUa_Void OpcUa_Trace_Lock(OpcUa_Void);
OpcUa_Void OpcUa_Trace_Unlock(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TRACE_H_ */
