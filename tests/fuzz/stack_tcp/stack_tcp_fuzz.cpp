// libFuzzer target: arbitrary bytes arrive at the UA TCP listener from a
// client on 127.0.0.1, as a hostile peer would send them. The listener runs
// for the whole fuzzing session; each input is one connection, written and
// then half-closed, and the input is done once the listener has closed its
// end. Requests are answered in turn with a response, a silent close and an
// Error message, so that those paths run too. A hang shows as an abort.
#include "opcua_p_interface.h"
#include "opcua_p_socket_internal.h"
#include "opcua_proxystub.h"
#include "opcua_tcplistener.h"
#include "opcua_tcpstream.h"
#include "opcua_trace.h"

#include "../fuzzclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;
OpcUa_Listener* g_listener = nullptr;
std::uint16_t g_port = 0;
std::atomic<unsigned> g_requests{0};

OpcUa_StatusCode answerRequest(OpcUa_Listener* listener, OpcUa_Handle connection, OpcUa_InputStream** request)
{
    switch (g_requests++ % 3) {
    case 0: {
        OpcUa_OutputStream* response = nullptr;
        if (OpcUa_Listener_BeginSendResponse(listener, connection, request, &response) != OpcUa_Good)
            return OpcUa_Good;
        const char bytes[] = "MSGF\x0c\x00\x00\x00body";
        auto* data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(12));
        memcpy(data, bytes, 12);
        OpcUa_Buffer buffer;
        OpcUa_Buffer_Initialize(&buffer, data, 12, 12, 0, OpcUa_True);
        if (OpcUa_Stream_AttachBuffer(response, &buffer) != OpcUa_Good)
            OpcUa_Buffer_Clear(&buffer);
        OpcUa_Listener_EndSendResponse(listener, OpcUa_Good, &response);
        return OpcUa_Good;
    }
    case 1:
        return OpcUa_BadDisconnect;
    default:
        return OpcUa_BadSecurityChecksFailed;
    }
}

OpcUa_StatusCode onListenerEvent(OpcUa_Listener* listener, OpcUa_Void*, eOpcUa_Listener_Event event,
                                 OpcUa_Handle connection, OpcUa_InputStream** stream, OpcUa_StatusCode status)
{
    if (event == OpcUa_ListenerEvent_Request && stream != nullptr && *stream != nullptr && status == OpcUa_Good)
        return answerRequest(listener, connection, stream);
    return OpcUa_Good;
}

[[noreturn]] void giveUp(const char* what)
{
    fuzzclient::giveUp("stack_tcp_fuzz", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A small limit lets inputs reach the chunk-count path.
    const OpcUa_ProxyStub_Configuration configuration = fuzzclient::configuration(4);
    if (OpcUa_P_Initialize(&g_callTable) != OpcUa_Good
        || OpcUa_ProxyStub_Initialize(g_callTable, &configuration) != OpcUa_Good
        || OpcUa_TcpListener_Create(nullptr, nullptr, nullptr, &g_listener) != OpcUa_Good
        || OpcUa_Listener_Open(g_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("opc.tcp://127.0.0.1:0")),
                               onListenerEvent, nullptr)
               != OpcUa_Good)
        giveUp("the listener does not start");
    auto* record = static_cast<OpcUa_TcpListener*>(g_listener->Handle);
    g_port = static_cast<OpcUa_InternalSocket*>(record->Socket)->usPort;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = fuzzclient::connectTo(g_port, "stack_tcp_fuzz");
    fuzzclient::sendAll(fd, data, size);
    fuzzclient::finish(fd, "stack_tcp_fuzz");
    return 0;
}
