// libFuzzer target: arbitrary bytes as a server's answer to a client
// channel. Each input gets a channel of its own, connected without security
// to a server on 127.0.0.1 that answers the Hello and the OpenSecureChannel
// request properly; the channel then sends a Read, and the server answers it
// with the input (chunks, aborts, Error messages, anything) and closes. The
// input is done once the Read has been completed, which it must be, whatever
// came; a hang shows as an abort. The Read has request id 2 and the
// channel's token is 1 on channel 7, as the seeds show.
#include "../fuzzclient.h"
#include "opcua_channel.h"
#include "opcua_clientapi.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_p_interface.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char* const kTarget = "stack_client_fuzz";

OpcUa_Port_CallTable* g_callTable = nullptr;
int g_server = -1;
std::uint16_t g_serverPort = 0;

// Waits for the descriptor; false after 30 s.
bool waitFor(int fd, short events)
{
    for (;;)
    {
        pollfd descriptor{fd, events, 0};
        const int ready = poll(&descriptor, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// UInt32 on the wire: little-endian, as this machine keeps them.
void appendUInt32(std::string& bytes, std::uint32_t value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint32_t messageSize(const std::string& bytes)
{
    std::uint32_t size = 0;
    memcpy(&size, bytes.data() + 4, sizeof size);
    return size;
}

// One whole UA TCP message off the connection.
std::string receiveMessage(int fd)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < 8 || bytes.size() < messageSize(bytes))
    {
        if (!waitFor(fd, POLLIN))
            fuzzclient::giveUp(kTarget, "the client sent nothing");
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            fuzzclient::giveUp(kTarget, "the client closed early");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// The message body of an OpenSecureChannelResponse with token 1 of
// channel 7.
std::string openResponseBody()
{
    OpcUa_OpenSecureChannelResponse response;
    OpcUa_OpenSecureChannelResponse_Initialize(&response);
    response.SecurityToken.ChannelId = 7;
    response.SecurityToken.TokenId = 1;
    response.SecurityToken.RevisedLifetime = 600000;
    OpcUa_OutputStream* pStream = nullptr;
    std::string body;
    if (OpcUa_MemoryStream_CreateWriteable(1024, 0, &pStream) != OpcUa_Good)
        fuzzclient::giveUp(kTarget, "no memory stream");
    // Encoding id 449, then the record.
    const std::string prefix("\x01\x00\xc1\x01", 4);
    if (OpcUa_EncodeableObject_Encode(&OpcUa_OpenSecureChannelResponse_EncodeableType, &response, nullptr, pStream) !=
        OpcUa_Good)
        fuzzclient::giveUp(kTarget, "the open answer does not encode");
    OpcUa_UInt32 length = 0;
    OpcUa_Stream_GetPosition(pStream, &length);
    OpcUa_Stream_Close(pStream);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 end = 0;
    OpcUa_MemoryStream_GetBuffer(pStream, &pData, &end);
    body = prefix + std::string(reinterpret_cast<const char*>(pData), length);
    OpcUa_Stream_Delete(&pStream);
    return body;
}

// Answers the Hello and the OpenSecureChannel request on the connection.
void openChannel(int fd)
{
    receiveMessage(fd); // HEL
    std::string acknowledge = "ACKF";
    for (std::uint32_t value : {28u, 0u, 65536u, 65536u, 16777216u, 0u})
        appendUInt32(acknowledge, value);
    fuzzclient::sendAll(fd, reinterpret_cast<const std::uint8_t*>(acknowledge.data()), acknowledge.size());

    receiveMessage(fd); // OPN, request id 1
    static const std::string body = openResponseBody();
    const std::string policy = "http://opcfoundation.org/UA/SecurityPolicy#None";
    std::string chunk;
    appendUInt32(chunk, 7);
    appendUInt32(chunk, static_cast<std::uint32_t>(policy.size()));
    chunk += policy;
    appendUInt32(chunk, 0xFFFFFFFFu);
    appendUInt32(chunk, 0xFFFFFFFFu);
    appendUInt32(chunk, 1); // sequence number
    appendUInt32(chunk, 1); // request id
    chunk += body;
    std::string message = "OPNF";
    appendUInt32(message, static_cast<std::uint32_t>(8 + chunk.size()));
    message += chunk;
    fuzzclient::sendAll(fd, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
}

struct Completion
{
    static OpcUa_StatusCode connected(OpcUa_Channel, OpcUa_Void*, eOpcUa_Channel_Event, OpcUa_StatusCode,
                                      OpcUa_Channel_SecurityToken*)
    {
        return OpcUa_Good;
    }
    static OpcUa_StatusCode response(OpcUa_Channel, OpcUa_Void* pResponse, OpcUa_EncodeableType* pType,
                                     OpcUa_Void* pData, OpcUa_StatusCode)
    {
        OpcUa_EncodeableObject_Delete(pType, &pResponse);
        auto* self = static_cast<Completion*>(pData);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->done = true;
        self->changed.notify_all();
        return OpcUa_Good;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; }))
            fuzzclient::giveUp(kTarget, "the Read was never completed");
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const OpcUa_ProxyStub_Configuration configuration = fuzzclient::configuration(-1);
    if (OpcUa_P_Initialize(&g_callTable) != OpcUa_Good ||
        OpcUa_ProxyStub_Initialize(g_callTable, &configuration) != OpcUa_Good)
        fuzzclient::giveUp(kTarget, "the stack does not start");
    g_server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (g_server < 0 || bind(g_server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_server, 16) != 0 || getsockname(g_server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fuzzclient::giveUp(kTarget, "the server does not start");
    g_serverPort = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OpcUa_Channel channel = nullptr;
    if (OpcUa_Channel_Create(&channel, OpcUa_Channel_SerializerType_Binary) != OpcUa_Good)
        fuzzclient::giveUp(kTarget, "no channel");
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(g_serverPort);
    if (OpcUa_Channel_BeginConnect(channel, url.c_str(), OpcUa_TransportProfile_UaTcp, nullptr, nullptr, nullptr,
                                   nullptr, OpcUa_String_FromCString("http://opcfoundation.org/UA/SecurityPolicy#None"),
                                   600000, OpcUa_MessageSecurityMode_None, 30000, Completion::connected,
                                   nullptr) != OpcUa_GoodCompletesAsynchronously)
        fuzzclient::giveUp(kTarget, "the connect does not start");
    if (!waitFor(g_server, POLLIN))
        fuzzclient::giveUp(kTarget, "the channel did not connect");
    const int fd = accept4(g_server, nullptr, nullptr, SOCK_CLOEXEC);
    openChannel(fd);

    // The channel opens on the client's network thread; the Read waits for it.
    Completion completion;
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    header.TimeoutHint = 10000;
    OpcUa_ReadValueId node;
    OpcUa_ReadValueId_Initialize(&node);
    node.NodeId.Identifier.Numeric = 2258;
    node.AttributeId = 13;
    OpcUa_StatusCode status = OpcUa_BadInvalidState;
    for (int attempt = 0; attempt < 3000 && status == OpcUa_BadInvalidState; attempt++)
    {
        status = OpcUa_ClientApi_BeginRead(channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node,
                                           Completion::response, &completion);
        if (status == OpcUa_BadInvalidState)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != OpcUa_Good)
        fuzzclient::giveUp(kTarget, "the Read does not go out");
    receiveMessage(fd); // MSG, request id 2
    fuzzclient::sendAll(fd, data, size);
    close(fd);
    completion.wait();
    OpcUa_Channel_Delete(&channel);
    return 0;
}
