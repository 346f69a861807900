// libFuzzer target: arbitrary bytes arrive at an endpoint of the stack (UA
// TCP, the secure listener with policy None, the endpoint with the stack's
// default services) from a client on 127.0.0.1, as a hostile peer would
// send them. Each input is one connection, written and then half-closed;
// it is done once the endpoint has closed its end. A hang shows as an
// abort.
//
// The first byte of an input chooses how deep the rest reaches:
//   bit 0: the harness first says Hello and opens a channel of policy None
//          itself, so that the rest is spoken on an open channel;
//   bit 1: in MSG and CLO messages of the rest the harness writes the open
//          channel's id, its token id and the next sequence number, which
//          a fuzzer could not guess.
// The rest is sent as it is otherwise.
#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_endpoint.h"
#include "opcua_p_interface.h"
#include "opcua_pki.h"
#include "opcua_proxystub.h"
#include "opcua_trace.h"
#include "opcua_types.h"
#include "stackmessage.h"

#include "../fuzzclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;
OpcUa_Endpoint g_endpoint = nullptr;
OpcUa_CertificateStoreConfiguration g_pki;
OpcUa_Endpoint_SecurityPolicyConfiguration g_none;
std::uint16_t g_port = 0;

[[noreturn]] void giveUp(const char* what)
{
    fuzzclient::giveUp("stack_server_fuzz", what);
}

void appendUInt32(Bytes& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t readUInt32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void writeUInt32(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One whole UA TCP message, or false when the endpoint closed first.
bool receiveMessage(int fd, Bytes& message)
{
    message.clear();
    std::uint8_t buffer[65536];
    while (message.size() < 8 || message.size() < readUInt32(message.data() + 4))
    {
        pollfd descriptor{fd, POLLIN, 0};
        const int ready = poll(&descriptor, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            giveUp("the endpoint did not answer");
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        message.insert(message.end(), buffer, buffer + n);
    }
    return true;
}

Bytes hello()
{
    const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(g_port);
    Bytes message = {'H', 'E', 'L', 'F'};
    appendUInt32(message, 0);
    for (std::uint32_t value : {0u, 65536u, 65536u, 0u, 0u})
        appendUInt32(message, value);
    appendUInt32(message, static_cast<std::uint32_t>(url.size()));
    message.insert(message.end(), url.begin(), url.end());
    writeUInt32(message.data() + 4, static_cast<std::uint32_t>(message.size()));
    return message;
}

// An OpenSecureChannel request of policy None with sequence number 1.
Bytes openSecureChannel()
{
    OpcUa_OpenSecureChannelRequest request;
    OpcUa_OpenSecureChannelRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = 1;
    request.SecurityMode = OpcUa_MessageSecurityMode_None;
    request.RequestedLifetime = 600000;
    const Bytes body = encodeMessage(&request, &OpcUa_OpenSecureChannelRequest_EncodeableType);
    if (body.empty())
        giveUp("cannot encode an OpenSecureChannel request");

    const std::string policy = OpcUa_SecurityPolicy_None;
    Bytes message = {'O', 'P', 'N', 'F'};
    appendUInt32(message, 0);
    appendUInt32(message, 0); // a new channel
    appendUInt32(message, static_cast<std::uint32_t>(policy.size()));
    message.insert(message.end(), policy.begin(), policy.end());
    appendUInt32(message, 0xFFFFFFFFu); // no certificate
    appendUInt32(message, 0xFFFFFFFFu); // no thumbprint
    appendUInt32(message, 1);           // sequence number
    appendUInt32(message, 1);           // request id
    message.insert(message.end(), body.begin(), body.end());
    writeUInt32(message.data() + 4, static_cast<std::uint32_t>(message.size()));
    return message;
}

// Writes the channel's id, token and the next sequence numbers into the
// MSG and CLO messages of the bytes, as far as they are whole.
void patchMessages(Bytes& bytes, std::uint32_t channelId)
{
    std::uint32_t sequenceNumber = 2;
    std::size_t offset = 0;
    while (offset + 24 <= bytes.size())
    {
        std::uint8_t* message = bytes.data() + offset;
        const std::uint32_t size = readUInt32(message + 4);
        if (size < 24 || size > bytes.size() - offset)
            break;
        if (std::memcmp(message, "MSG", 3) == 0 || std::memcmp(message, "CLO", 3) == 0)
        {
            writeUInt32(message + 8, channelId);
            writeUInt32(message + 12, 1);
            writeUInt32(message + 16, sequenceNumber++);
        }
        offset += size;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A small limit lets inputs reach the chunk-count paths.
    const OpcUa_ProxyStub_Configuration configuration = fuzzclient::configuration(8);
    if (OpcUa_P_Initialize(&g_callTable) != OpcUa_Good ||
        OpcUa_ProxyStub_Initialize(g_callTable, &configuration) != OpcUa_Good)
        giveUp("the stack does not start");
    OpcUa_CertificateStoreConfiguration_Initialize(&g_pki);
    g_pki.strPkiType = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(sizeof(OpcUa_PKI_Type_OpenSSL)));
    memcpy(g_pki.strPkiType, OpcUa_PKI_Type_OpenSSL, sizeof(OpcUa_PKI_Type_OpenSSL));
    g_pki.strTrustedCertificateListLocation = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(5));
    memcpy(g_pki.strTrustedCertificateListLocation, "/tmp", 5);
    OpcUa_String_AttachReadOnly(&g_none.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    g_none.MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    if (OpcUa_Endpoint_Create(&g_endpoint, OpcUa_Endpoint_SerializerType_Binary, nullptr) != OpcUa_Good)
        giveUp("no endpoint");
    // A free port of 127.0.0.1, probed first.
    for (int attempt = 0; attempt < 5 && g_port == 0; attempt++)
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            g_port = ntohs(address.sin_port);
        close(probe);
        const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(g_port);
        if (OpcUa_Endpoint_Open(g_endpoint, url.c_str(), OpcUa_TransportProfile_UaTcp, nullptr, nullptr, nullptr,
                                nullptr, &g_pki, 1, &g_none) != OpcUa_Good)
            g_port = 0;
    }
    if (g_port == 0)
        giveUp("the endpoint does not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    Bytes rest(size > 0 ? data + 1 : data, data + size);
    const int fd = fuzzclient::connectTo(g_port, "stack_server_fuzz");
    bool open = true;
    if ((flags & 1) != 0)
    {
        Bytes answer;
        const Bytes greeting = hello();
        const Bytes request = openSecureChannel();
        open = fuzzclient::sendAll(fd, greeting.data(), greeting.size()) && receiveMessage(fd, answer) &&
               fuzzclient::sendAll(fd, request.data(), request.size()) && receiveMessage(fd, answer);
        if (open && answer.size() >= 12 && std::memcmp(answer.data(), "OPN", 3) == 0 && (flags & 2) != 0)
            patchMessages(rest, readUInt32(answer.data() + 8));
    }
    if (open)
        fuzzclient::sendAll(fd, rest.data(), rest.size());
    fuzzclient::finish(fd, "stack_server_fuzz");
    return 0;
}
