/* The stack started once, for the codec's fuzz target and benchmark: the
 * platform, the stack with its default limits and no trace output, and a
 * message context that knows the codec's test types. */
#ifndef CODEC_STACK_H
#define CODEC_STACK_H

#include "opcua_messagecontext.h"

OPCUA_BEGIN_EXTERN_C

/* Fills the context; its tables live until the process ends. */
OpcUa_StatusCode CodecTest_StartStack(OpcUa_MessageContext* pContext);

OPCUA_END_EXTERN_C

#endif
