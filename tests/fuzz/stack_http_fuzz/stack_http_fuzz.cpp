// libFuzzer target: arbitrary bytes arrive at the HTTP receiving stream on
// 127.0.0.1, as a hostile peer would send them. The first byte picks the
// side, the rest is what goes over the wire:
// - even: a client sends them to the HTTP listener, which runs for the
//   whole session and echoes each request it accepts; the input is done once
//   the listener has closed the connection, which it must, as the client
//   half-closed it;
// - odd: a server answers a request of an HTTP connection with them and
//   closes; the input is done once the request has been completed.
// A hang shows as an abort.
#include "opcua_httpconnection.h"
#include "opcua_httplistener.h"
#include "opcua_p_interface.h"
#include "opcua_p_socket_internal.h"
#include "opcua_proxystub.h"
#include "opcua_trace.h"

#include "../fuzzclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;
// Opened once at start-up and kept for the whole process, so every even input meets the same
// listener, with whatever state the inputs before it have left.
OpcUa_Listener* g_listener = nullptr;
std::uint16_t g_listenerPort = 0;
// A plain listening socket that plays the server for odd inputs. It stays open between inputs, and
// each of them accepts one connection from it.
int g_server = -1;
std::uint16_t g_serverPort = 0;

const char* const kTarget = "stack_http_fuzz";

[[noreturn]] void giveUp(const char* what)
{
    fuzzclient::giveUp(kTarget, what);
}

OpcUa_StatusCode echo(OpcUa_Listener* listener, OpcUa_Handle connection, OpcUa_InputStream** request)
{
    std::string body;
    OpcUa_Byte buffer[4096];
    for (;;) {
        // The count goes in as the buffer's capacity and comes back as the bytes read, so it is
        // set again before each read.
        OpcUa_UInt32 count = sizeof buffer;
        const OpcUa_StatusCode status = OpcUa_Stream_Read(*request, buffer, &count, nullptr, nullptr);
        // Appended before the status is looked at, so that bytes delivered together with the
        // final, non-Good status still reach the echo.
        body.append(reinterpret_cast<const char*>(buffer), count);
        if (status != OpcUa_Good)
            break;
    }
    OpcUa_OutputStream* response = nullptr;
    // Without a response stream there is nothing to write or to end, so the callback is finished
    // here.
    if (OpcUa_Listener_BeginSendResponse(listener, connection, request, &response) != OpcUa_Good)
        return OpcUa_Good;
    // The result of the write is not looked at: whatever it is, the response that was begun has to
    // be ended below.
    OpcUa_Stream_Write(response, reinterpret_cast<const OpcUa_Byte*>(body.data()), OpcUa_UInt32(body.size()));
    OpcUa_Listener_EndSendResponse(listener, OpcUa_Good, &response);
    return OpcUa_Good;
}

OpcUa_StatusCode onListenerEvent(OpcUa_Listener* listener, OpcUa_Void*, eOpcUa_Listener_Event event,
                                 OpcUa_Handle connection, OpcUa_InputStream** stream, OpcUa_StatusCode)
{
    if (event == OpcUa_ListenerEvent_Request && stream != nullptr && *stream != nullptr)
        return echo(listener, connection, stream);
    return OpcUa_Good;
}

// Waits for the descriptor; false after 30 s.
bool waitFor(int fd, short events)
{
    // An interrupted poll starts again with the full 30 s. An error or a hang-up on the descriptor
    // also counts as ready, which leaves it to the recv or accept that follows to report it.
    for (;;) {
        pollfd descriptor{fd, events, 0};
        const int ready = poll(&descriptor, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// An input of the single byte 0x00 arrives here with size 0 and makes a connection that carries no
// bytes at all.
void asRequest(const std::uint8_t* data, std::size_t size)
{
    const int fd = fuzzclient::connectTo(g_listenerPort, kTarget);
    fuzzclient::sendAll(fd, data, size);
    fuzzclient::finish(fd, kTarget);
}

// Links the fuzzing thread with the callbacks of one connection. The count goes to 1 with the
// connect event and to 2 with the completed request. The callbacks hold a plain pointer to it, so
// it must outlive the connection.
struct Completion
{
    static OpcUa_StatusCode notify(OpcUa_Connection*, OpcUa_Void* data, OpcUa_ConnectionEvent event, OpcUa_InputStream**,
                                   OpcUa_Void*, OpcUa_StatusCode)
    {
        // Other events must not count: a disconnect taken for a completion would let wait(2)
        // return before the request is done.
        if (event == OpcUa_ConnectionEvent_Connect)
            static_cast<Completion*>(data)->signal();
        return OpcUa_Good;
    }
    static OpcUa_StatusCode response(OpcUa_Connection*, OpcUa_Void* data, OpcUa_StatusCode, OpcUa_InputStream** stream)
    {
        if (stream != nullptr && *stream != nullptr) {
            OpcUa_Byte buffer[4096];
            OpcUa_UInt32 count = sizeof buffer;
            // Reading to the first status that is not Good drives the body's parsing to its end or
            // to its first error.
            while (OpcUa_Stream_Read(*stream, buffer, &count, nullptr, nullptr) == OpcUa_Good)
                count = sizeof buffer;
        }
        // Signalled last, and also for a failed request: once the count is 2 the fuzzing thread
        // goes on to delete the connection, so the stream must no longer be in use here.
        static_cast<Completion*>(data)->signal();
        return OpcUa_Good;
    }
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        changed.notify_all();
    }
    void wait(int n, const char* what)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The count is checked before sleeping as well, so a signal that came before the wait is
        // not lost.
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return done >= n; }))
            giveUp(what);
    }
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
};

// Reads the request head and its body off the accepted connection.
void takeRequest(int fd)
{
    std::string bytes;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    // With the blank line found at 100, its four bytes end at 103 and the loop wants 105 bytes,
    // one of them body. While headEnd is npos the first test decides alone, so the sum is not
    // taken from npos.
    while (headEnd == std::string::npos || bytes.size() < headEnd + 4 + 1) {
        if (!waitFor(fd, POLLIN))
            giveUp("no request arrived");
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            giveUp("the request broke off");
        bytes.append(buffer, std::size_t(n));
        // Searched again from the start, as the four bytes may be split between two reads.
        headEnd = bytes.find("\r\n\r\n");
    }
}

void asResponse(const std::uint8_t* data, std::size_t size)
{
    OpcUa_Connection* connection = nullptr;
    Completion completion;
    const std::string url = "http://127.0.0.1:" + std::to_string(g_serverPort) + "/";
    if (OpcUa_HttpsConnection_Create(&connection) != OpcUa_Good
        || OpcUa_Connection_Connect(connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())), nullptr,
                                    1000, Completion::notify, &completion)
               != OpcUa_GoodCompletesAsynchronously)
        giveUp("the connection does not start");
    if (!waitFor(g_server, POLLIN))
        giveUp("the connection did not connect");
    const int fd = accept4(g_server, nullptr, nullptr, SOCK_CLOEXEC);
    // The request is begun only after the connect event, which also brings the count to 1 for the
    // second wait.
    completion.wait(1, "no connect event");
    OpcUa_OutputStream* request = nullptr;
    // The body must not be empty, because takeRequest waits for at least one byte behind the head.
    if (OpcUa_Connection_BeginSendRequest(connection, &request) != OpcUa_Good
        || OpcUa_Stream_Write(request, reinterpret_cast<const OpcUa_Byte*>("q"), 1) != OpcUa_Good
        || OpcUa_Connection_EndSendRequest(connection, &request, 0, Completion::response, &completion) != OpcUa_Good)
        giveUp("the request does not go out");
    // The request is taken off the socket before the close below: closing with unread data makes
    // TCP reset the connection, which could cost the client the answer.
    takeRequest(fd);
    fuzzclient::sendAll(fd, data, size); // the connection may close early
    close(fd);
    completion.wait(2, "the request was never completed");
    // Deleted while completion is still in scope, since the connection was given its address.
    OpcUa_Connection_Delete(&connection);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The HTTP listener reads with its own buffers: no chunk size, no
    // chunk count limit.
    OpcUa_ProxyStub_Configuration configuration = fuzzclient::configuration(-1);
    configuration.iTcpListener_DefaultChunkSize = -1;
    // The order matters: the platform layer, the stack on top of it, then the listener. Port 0 has
    // the system pick a free port, so several fuzzing processes can run side by side.
    if (OpcUa_P_Initialize(&g_callTable) != OpcUa_Good
        || OpcUa_ProxyStub_Initialize(g_callTable, &configuration) != OpcUa_Good
        || OpcUa_HttpsListener_Create(nullptr, nullptr, nullptr, nullptr, nullptr, &g_listener) != OpcUa_Good
        || OpcUa_Listener_Open(g_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("http://127.0.0.1:0/")),
                               onListenerEvent, nullptr)
               != OpcUa_Good)
        giveUp("the listener does not start");
    // The address was opened with port 0, so the real port is read from the listener's internal
    // socket record. This ties the target to the layout of those internal structures.
    auto* record = static_cast<OpcUa_HttpsListener*>(g_listener->Handle);
    g_listenerPort = static_cast<OpcUa_InternalSocket*>(record->Socket)->usPort;

    g_server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address goes into bind with port 0, and getsockname then overwrites it with the port
    // chosen, in network byte order.
    if (g_server < 0 || bind(g_server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(g_server, 16) != 0 || getsockname(g_server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        giveUp("the server does not start");
    g_serverPort = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Only the lowest bit counts: 0x30 sends the rest to the listener, 0x31 sends it to the client
    // connection as an answer.
    if ((data[0] & 1) == 0)
        asRequest(data + 1, size - 1);
    else
        asResponse(data + 1, size - 1);
    return 0;
}
