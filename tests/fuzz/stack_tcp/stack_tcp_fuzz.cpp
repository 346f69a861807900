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
    fprintf(stderr, "stack_tcp_fuzz: %s\n", what);
    abort();
}

// Waits until the listener closes the connection; it must, as the client
// half-closed it.
void waitForClose(int fd)
{
    char buffer[4096];
    for (;;) {
        pollfd descriptor{fd, POLLIN, 0};
        const int ready = poll(&descriptor, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            giveUp("the listener kept a finished connection open");
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OpcUa_ProxyStub_Configuration configuration;
    memset(&configuration, 0, sizeof configuration);
    configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    configuration.TraceLevel = 0;
    configuration.iSerializer_MaxAlloc = -1;
    configuration.iSerializer_MaxStringLength = -1;
    configuration.iSerializer_MaxByteStringLength = -1;
    configuration.iSerializer_MaxArrayLength = -1;
    configuration.iSerializer_MaxMessageSize = -1;
    configuration.iSecureListener_ThreadPool_MinThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxJobs = -1;
    configuration.uSecureListener_ThreadPool_Timeout = 0xFFFFFFFFu;
    configuration.iTcpListener_DefaultChunkSize = 8192;
    configuration.iTcpConnection_DefaultChunkSize = -1;
    configuration.iTcpTransport_MaxMessageLength = -1;
    // A small limit lets inputs reach the chunk-count path.
    configuration.iTcpTransport_MaxChunkCount = 4;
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
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        giveUp("cannot connect to the listener");
    // The listener may close early (a refused header); what it did not read
    // is its business.
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    waitForClose(fd);
    close(fd);
    return 0;
}
