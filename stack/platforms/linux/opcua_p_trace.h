/* The platform's own trace output on standard output. */
#ifndef OPCUA_P_TRACE_H_
#define OPCUA_P_TRACE_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Prints "|<thread id>| <UTC time> <text>"; the text carries its own line end. */
OpcUa_Void OpcUa_P_Trace(const OpcUa_CharA* szText);

OpcUa_StatusCode OpcUa_P_Trace_Initialize(OpcUa_Void);
OpcUa_Void OpcUa_P_Trace_Clear(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_TRACE_H_ */
