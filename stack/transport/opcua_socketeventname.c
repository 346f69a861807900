/*
 * Turns a socket event code into constant text for trace lines. Codes with a single name are
 * looked up in a static table; the two buffer events, whose name depends on the caller's flag, are
 * tested after it, and any other value gets a fixed error text.
 */
#include "opcua_socketeventname.h"

#include "opcua_p_socket.h"

const OpcUa_CharA* OpcUa_SocketEvent_Name(OpcUa_UInt32 uEvent, OpcUa_Boolean bBufferEventSuffix)
{
    static const struct
    {
        OpcUa_UInt32 uEvent;
        const OpcUa_CharA* szName;
    } aNames[] = {
        {OPCUA_SOCKET_NO_EVENT, "OPCUA_SOCKET_NO_EVENT"},
        {OPCUA_SOCKET_READ_EVENT, "OPCUA_SOCKET_READ_EVENT"},
        {OPCUA_SOCKET_WRITE_EVENT, "OPCUA_SOCKET_WRITE_EVENT"},
        {OPCUA_SOCKET_CLOSE_EVENT, "OPCUA_SOCKET_CLOSE_EVENT"},
        {OPCUA_SOCKET_EXCEPT_EVENT, "OPCUA_SOCKET_EXCEPT_EVENT"},
        {OPCUA_SOCKET_TIMEOUT_EVENT, "OPCUA_SOCKET_TIMEOUT_EVENT"},
        {OPCUA_SOCKET_SHUTDOWN_EVENT, "OPCUA_SOCKET_SHUTDOWN_EVENT"},
        {OPCUA_SOCKET_CONNECT_EVENT, "OPCUA_SOCKET_CONNECT_EVENT"},
        {OPCUA_SOCKET_ACCEPT_EVENT, "OPCUA_SOCKET_ACCEPT_EVENT"},
    };
    OpcUa_UInt32 uIndex = 0;

    /* Values are compared whole and not as bit masks, so several events combined in one value are
       not split into their names. */
    for (uIndex = 0; uIndex < sizeof(aNames) / sizeof(aNames[0]); ++uIndex)
    {
        if (aNames[uIndex].uEvent == uEvent)
        {
            return aNames[uIndex].szName;
        }
    }
    if (uEvent == OPCUA_SOCKET_NEED_BUFFER_EVENT)
    {
        return bBufferEventSuffix ? "OPCUA_SOCKET_NEED_BUFFER_EVENT" : "OPCUA_SOCKET_NEED_BUFFER";
    }
    if (uEvent == OPCUA_SOCKET_FREE_BUFFER_EVENT)
    {
        return bBufferEventSuffix ? "OPCUA_SOCKET_FREE_BUFFER_EVENT" : "OPCUA_SOCKET_FREE_BUFFER";
    }
    return "ERROR DEFAULT!";
}
