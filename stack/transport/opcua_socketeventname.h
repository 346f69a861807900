/* The names the transports' traces give socket events. */
#ifndef OPCUA_SOCKETEVENTNAME_H_
#define OPCUA_SOCKETEVENTNAME_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* "OPCUA_SOCKET_READ_EVENT" and its siblings, "ERROR DEFAULT!" for an
 * unknown event. The client connection's traces name the two buffer events
 * without the "_EVENT" the listener's traces give them (bBufferEventSuffix). */
const OpcUa_CharA* OpcUa_SocketEvent_Name(OpcUa_UInt32 uEvent, OpcUa_Boolean bBufferEventSuffix);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SOCKETEVENTNAME_H_ */
