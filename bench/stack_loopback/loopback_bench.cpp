// Synchronous Read round trips of this stack's client channel against an
// endpoint of this stack on 127.0.0.1, without security and with
// Basic256Sha256 SignAndEncrypt:
//
// - a small Read (one node) beside a plain TCP ping-pong on 127.0.0.1 whose
//   request and response have the sizes the Read's chunks have on the wire
//   (learnt through a relay before the runs): what a round trip costs beyond
//   the ping-pong is the stack's own share, both ends together. The CPU
//   column is the process's CPU time per round trip, both ends together;
// - a large Read (10,000 values, the codec bench's message): messages and
//   MB of response per second;
// - the large Read's response decoded from a secure stream over the chunks
//   a channel sends it in (decrypted and verified beforehand, untimed),
//   beside the same bytes decoded from a memory stream: the decoder's share
//   of the network path as a fraction of the codec's memory-stream figure.
//
//   build/bench/stack_loopback_bench [--benchmark_min_time=5s]
//
// Each round trip is one Read: encode, seal, send, the endpoint's dispatch
// and answer, open, decode.
#include "bench_channel.h"
#include "large_read.h"
#include "opcua_binarydecoder.h"
#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_encodeableobject.h"
#include "opcua_key.h"
#include "opcua_memorystream.h"
#include "opcua_p_interface.h"
#include "opcua_tcplistener.h"
#include "server_fixture.h"
#include "tcpwire.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;

using kelvo_bench::kSecurities;
using kelvo_bench::Security;

// Answers a Read of the large Read's number of nodes with its values, any
// other Read as readWithValues does.
OpcUa_StatusCode readLarge(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, const OpcUa_RequestHeader* pRequestHeader,
                           OpcUa_Double nMaxAge, OpcUa_TimestampsToReturn eTimestamps, OpcUa_Int32 nodeCount,
                           const OpcUa_ReadValueId* pNodes, OpcUa_ResponseHeader* pResponseHeader,
                           OpcUa_Int32* pNoOfResults, OpcUa_DataValue** pResults, OpcUa_Int32* pNoOfDiagnostics,
                           OpcUa_DiagnosticInfo** pDiagnostics)
{
    if (nodeCount != kelvo_bench::kLargeReadValues)
        return readWithValues(hEndpoint, hContext, pRequestHeader, nMaxAge, eTimestamps, nodeCount, pNodes,
                              pResponseHeader, pNoOfResults, pResults, pNoOfDiagnostics, pDiagnostics);
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    *pResults = kelvo_bench::makeDataValues();
    *pNoOfResults = nodeCount;
    return OpcUa_Good;
}

// A client channel trusting the endpoint's certificate.
class Client : public kelvo_bench::BenchClient
{
public:
    // The value of each node, and nothing else back for a single node; a
    // Read answered with fewer values fails.
    OpcUa_StatusCode read(OpcUa_UInt32 uHandle, OpcUa_Int32 nodeCount = 1)
    {
        std::vector<OpcUa_ReadValueId> nodes(static_cast<std::size_t>(nodeCount));
        for (OpcUa_Int32 i = 0; i < nodeCount; i++)
        {
            OpcUa_ReadValueId_Initialize(&nodes[static_cast<std::size_t>(i)]);
            nodes[static_cast<std::size_t>(i)].NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(2258 + i);
            nodes[static_cast<std::size_t>(i)].AttributeId = 13;
        }
        return readNodes(uHandle, nodes,
                         nodeCount == 1 ? OpcUa_TimestampsToReturn_Neither : OpcUa_TimestampsToReturn_Both,
                         [nodeCount](OpcUa_Int32 nResults, const OpcUa_DataValue*) { return nResults == nodeCount; });
    }
};

// A listening socket on a free port of 127.0.0.1.
int listenLocally(std::uint16_t* pPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *pPort = ntohs(address.sin_port);
    return fd;
}

void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool sendAll(int fd, const char* pData, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::send(fd, pData, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        pData += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* pData, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::recv(fd, pData, size, 0);
        if (n <= 0)
            return false;
        pData += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Relays one connection to the endpoint and notes, for each direction, the
// size of the last "MSG" chunk that went through.
class SizeProbe
{
public:
    explicit SizeProbe(std::uint16_t target) : m_target(target)
    {
        m_listener = listenLocally(&m_port);
        m_thread = std::thread([this] { relay(); });
    }
    ~SizeProbe()
    {
        m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    std::uint16_t port() const { return m_port; }
    std::size_t requestSize() const { return m_sizes[0]; }
    std::size_t responseSize() const { return m_sizes[1]; }

private:
    void relay()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_target);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (client >= 0 && server >= 0 &&
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        {
            noDelay(client);
            noDelay(server);
            const int ends[2] = {client, server};
            std::string pending[2];
            for (bool open = true; open;)
            {
                pollfd wait[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(wait, 2, 10000) <= 0)
                    break;
                for (int from = 0; from < 2 && open; from++)
                {
                    if (wait[from].revents == 0)
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::recv(ends[from], buffer, sizeof buffer, 0);
                    open = n > 0 && sendAll(ends[1 - from], buffer, static_cast<std::size_t>(n));
                    if (open)
                        note(pending[from], buffer, static_cast<std::size_t>(n), from);
                }
            }
        }
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }

    void note(std::string& pending, const char* pData, std::size_t size, int direction)
    {
        pending.append(pData, size);
        while (pending.size() >= 8)
        {
            const std::size_t chunk = static_cast<unsigned char>(pending[4]) |
                                      static_cast<unsigned char>(pending[5]) << 8 |
                                      static_cast<unsigned char>(pending[6]) << 16 |
                                      static_cast<std::size_t>(static_cast<unsigned char>(pending[7])) << 24;
            if (chunk < 8 || pending.size() < chunk)
                break;
            if (pending.compare(0, 3, "MSG") == 0)
                m_sizes[direction] = chunk;
            pending.erase(0, chunk);
        }
    }

    std::uint16_t m_target;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<std::size_t> m_sizes[2] = {{0}, {0}};
    std::thread m_thread;
};

std::unique_ptr<kelvo_bench::BenchEndpoint> g_endpoint;

// The large Read's response as the stack writes it, type id first.
std::vector<OpcUa_Byte> largeResponseBytes()
{
    kelvo_bench::LargeReadResponse message;
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    OpcUa_UInt32 uWritten = 0;
    std::vector<OpcUa_Byte> bytes;
    if (OpcUa_MemoryStream_CreateWriteable(1u << 20, 0, &pStream) == OpcUa_Good &&
        encodeMessage(pStream, &message.response, &OpcUa_ReadResponse_EncodeableType) == OpcUa_Good &&
        OpcUa_Stream_GetPosition(pStream, &uWritten) == OpcUa_Good && OpcUa_Stream_Close(pStream) == OpcUa_Good &&
        OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength) == OpcUa_Good)
        bytes.assign(pData, pData + uWritten);
    OpcUa_Stream_Delete(&pStream);
    return bytes;
}

std::vector<OpcUa_Byte> g_largeResponse;

// Reads a message from the stream with a binary decoder.
OpcUa_StatusCode decodeMessage(OpcUa_Decoder* pDecoder,
                               OpcUa_Stream* pStream,
                               OpcUa_EncodeableType** ppType,
                               OpcUa_Void** ppMessage)
{
    OpcUa_MessageContext context = stackContext();
    OpcUa_Decoder* hDecoder = nullptr;
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
        uStatus = hDecoder->ReadMessage(hDecoder, ppType, ppMessage);
    OpcUa_Decoder_Close(pDecoder, &hDecoder);
    OpcUa_MessageContext_Clear(&context);
    return uStatus;
}

// The stream a decoder reads the large response from, made afresh for
// each round untimed.
using MakeStream = OpcUa_Stream* (*)(ChannelPair* pPair);

OpcUa_Stream* memoryStreamOfResponse(ChannelPair*)
{
    OpcUa_Stream* pStream = nullptr;
    OpcUa_MemoryStream_CreateReadable(g_largeResponse.data(), static_cast<OpcUa_UInt32>(g_largeResponse.size()),
                                      OpcUa_False, &pStream);
    return pStream;
}

// The response as the receiving end of the channel holds it once its last
// chunk arrived: chunks of the stack's default size, opened, and the
// stream set back to the first, as the secure connection hands it over.
OpcUa_Stream* secureStreamOfResponse(ChannelPair* pPair)
{
    const Bytes body(g_largeResponse.begin(), g_largeResponse.end());
    OpcUa_Stream* pInput = newInputStream(pPair->server, 1000);
    for (const Bytes& chunk : sendMessage(pPair->client, body, 65536))
    {
        if (OpcUa_IsBad(appendChunk(pInput, pPair->server, chunk)))
        {
            OpcUa_Stream_Delete(&pInput);
            return nullptr;
        }
    }
    if (OpcUa_IsBad(OpcUa_SecureStream_Rewind(pInput)))
        OpcUa_Stream_Delete(&pInput);
    return pInput;
}

void decodeRounds(benchmark::State& state, const Security& security, MakeStream makeStream)
{
    ChannelPair pair(security.policyUri, static_cast<OpcUa_UInt32>(security.mode));
    OpcUa_Decoder* pDecoder = nullptr;
    if (g_largeResponse.empty() || OpcUa_BinaryDecoder_Create(&pDecoder) != OpcUa_Good)
    {
        state.SkipWithError("no decoder");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        OpcUa_Stream* pStream = makeStream(&pair);
        OpcUa_EncodeableType* pType = nullptr;
        OpcUa_Void* pMessage = nullptr;
        state.ResumeTiming();
        const OpcUa_StatusCode uStatus =
            pStream != nullptr ? decodeMessage(pDecoder, pStream, &pType, &pMessage) : OpcUa_BadInvalidArgument;
        state.PauseTiming();
        // The decoder gives the known-type table's record of the type.
        const bool ok = OpcUa_IsGood(uStatus) && pType->TypeId == OpcUa_ReadResponse_EncodeableType.TypeId &&
                        static_cast<OpcUa_ReadResponse*>(pMessage)->NoOfResults == kelvo_bench::kLargeReadValues;
        if (pMessage != nullptr)
            OpcUa_EncodeableObject_Delete(pType, &pMessage);
        OpcUa_Stream_Delete(&pStream);
        state.ResumeTiming();
        if (!ok)
        {
            state.SkipWithError("the response did not decode");
            break;
        }
    }
    OpcUa_Decoder_Delete(&pDecoder);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_largeResponse.size()));
}

// Reads of nodeCount nodes, one after the other on one channel; the large
// Read's response counts for MB/s.
void readRoundTrips(benchmark::State& state, const Security& security, OpcUa_Int32 nodeCount)
{
    Client client;
    if (OpcUa_IsBad(client.connect(g_endpoint->port(), security)))
    {
        state.SkipWithError("no channel to the endpoint");
        return;
    }
    OpcUa_UInt32 handle = 0;
    for (auto _ : state)
    {
        if (OpcUa_IsBad(client.read(++handle, nodeCount)))
        {
            state.SkipWithError("a Read failed");
            break;
        }
    }
    state.counters["reads_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (nodeCount == kelvo_bench::kLargeReadValues)
    {
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(g_largeResponse.size()));
        state.counters["response_bytes"] = static_cast<double>(g_largeResponse.size());
    }
}

// Ping-pong between two blocking sockets of this process: the request's
// bytes one way, the response's back.
void tcpPingPong(benchmark::State& state, std::size_t requestSize, std::size_t responseSize)
{
    std::uint16_t port = 0;
    const int listener = listenLocally(&port);
    std::thread server([listener, requestSize, responseSize] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        noDelay(fd);
        std::vector<char> request(requestSize);
        const std::vector<char> response(responseSize, 'r');
        while (receiveAll(fd, request.data(), request.size()) && sendAll(fd, response.data(), response.size()))
        {
        }
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        state.SkipWithError("no loopback connection");
    noDelay(fd);
    const std::vector<char> request(requestSize, 'q');
    std::vector<char> response(responseSize);
    for (auto _ : state)
    {
        if (!sendAll(fd, request.data(), request.size()) || !receiveAll(fd, response.data(), response.size()))
        {
            state.SkipWithError("the ping-pong broke off");
            break;
        }
    }
    state.counters["round_trips_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ::close(fd);
    server.join();
    ::close(listener);
}

// The symmetric crypto of one secured round trip without the network: the
// request and the response each signed and encrypted by one end, then
// decrypted and verified by the other, with a channel's derived keys and
// chunks of the secured Read's size. Per-message set-up shows here.
void symmetricRoundTrip(benchmark::State& state)
{
    OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_Basic256Sha256);
    std::vector<OpcUa_Byte> clientNonce(32, 0x11);
    std::vector<OpcUa_Byte> serverNonce(32, 0x22);
    OpcUa_SecurityKeyset* pKeysets[2] = {nullptr, nullptr};
    if (OpcUa_IsBad(OpcUa_SecureChannel_DeriveKeys(OpcUa_Crypto_SecurityMode_SignAndEncrypt, pProvider,
                                                   {32, clientNonce.data()}, {32, serverNonce.data()}, &pKeysets[0],
                                                   &pKeysets[1])))
    {
        state.SkipWithError("no keys");
        deleteProvider(pProvider);
        return;
    }
    std::vector<OpcUa_Byte> plain(128, 0x5A);
    std::vector<OpcUa_Byte> cipher(plain.size());
    std::vector<OpcUa_Byte> opened(plain.size());
    std::vector<OpcUa_Byte> mac(32);
    for (auto _ : state)
    {
        OpcUa_StatusCode uStatus = OpcUa_Good;
        for (int direction = 0; direction < 2 && OpcUa_IsGood(uStatus); direction++)
        {
            const OpcUa_SecurityKeyset* pKeys = pKeysets[direction];
            OpcUa_ByteString signature{static_cast<OpcUa_Int32>(mac.size()), mac.data()};
            OpcUa_Int32 length = 0;
            uStatus = OpcUa_Crypto_SymmetricSign(pProvider, plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                                 &pKeys->SigningKey, &signature);
            if (OpcUa_IsGood(uStatus))
                uStatus = OpcUa_Crypto_SymmetricEncrypt(pProvider, plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                                        &pKeys->EncryptionKey, pKeys->InitializationVector.Key.Data,
                                                        cipher.data(), &length);
            if (OpcUa_IsGood(uStatus))
                uStatus = OpcUa_Crypto_SymmetricDecrypt(pProvider, cipher.data(), length, &pKeys->EncryptionKey,
                                                        pKeys->InitializationVector.Key.Data, opened.data(), &length);
            if (OpcUa_IsGood(uStatus))
                uStatus = OpcUa_Crypto_SymmetricVerify(pProvider, opened.data(), length, &pKeys->SigningKey,
                                                       &signature);
        }
        if (OpcUa_IsBad(uStatus))
        {
            state.SkipWithError("the crypto failed");
            break;
        }
    }
    for (OpcUa_SecurityKeyset* pKeyset : pKeysets)
    {
        OpcUa_SecurityKeyset_Clear(pKeyset);
        OpcUa_Memory_Free(pKeyset);
    }
    deleteProvider(pProvider);
}

// How long a client takes to connect, open a channel (None) and read while
// every other place of the endpoint is held by a connection that completed
// its Hello and then sent nothing: the newcomer takes the place of the
// oldest of them. The stopped connections are made afresh, untimed, for
// each round.
void connectBesideStoppedConnections(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<kelvo::RawConnection> stopped;
        bool ready = true;
        for (OpcUa_UInt32 i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS && ready; i++)
        {
            std::string answer;
            stopped.push_back(kelvo::RawConnection::connectTo(g_endpoint->port()));
            ready = stopped.back().sendAll(kelvo::hello(kelvo::Limits{}, kelvo::localUrl(g_endpoint->port()))) &&
                    kelvo::receiveMessage(stopped.back(), answer);
        }
        if (!ready)
        {
            state.SkipWithError("the endpoint did not acknowledge every Hello");
            break;
        }
        // The listener hands over only the place of a connection silent
        // since its Hello for so long; the condition is the connections'
        // age, so a sleep is what waits for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO + 50));
        state.ResumeTiming();
        OpcUa_StatusCode uStatus = OpcUa_Good;
        {
            Client client;
            uStatus = client.connect(g_endpoint->port(), kSecurities[0]);
            if (OpcUa_IsGood(uStatus))
                uStatus = client.read(1);
            state.PauseTiming();
        }
        stopped.clear();
        state.ResumeTiming();
        if (OpcUa_IsBad(uStatus))
        {
            state.SkipWithError("no Read beside the stopped connections");
            break;
        }
    }
}

// The sizes of a Read's chunks on the wire with the security, through a
// relay; false when the Read did not go through.
bool probeSizes(const Security& security, std::size_t* pRequest, std::size_t* pResponse)
{
    SizeProbe probe(g_endpoint->port());
    {
        Client client;
        if (OpcUa_IsBad(client.connect(probe.port(), security)) || OpcUa_IsBad(client.read(1)) ||
            OpcUa_IsBad(client.read(2)))
            return false;
        *pRequest = probe.requestSize();
        *pResponse = probe.responseSize();
    }
    return *pRequest > 0 && *pResponse > 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_P_Initialize(&g_callTable)) ||
        OpcUa_IsBad(OpcUa_ProxyStub_Initialize(g_callTable, &configuration)))
    {
        std::fprintf(stderr, "stack_loopback_bench: the stack did not start\n");
        return 1;
    }
    g_endpoint = std::make_unique<kelvo_bench::BenchEndpoint>(invokeFunction(readLarge));
    g_largeResponse = largeResponseBytes();
    int status = g_endpoint->isOpen() ? 0 : 1;
    for (const Security& security : kSecurities)
    {
        std::size_t request = 0;
        std::size_t response = 0;
        if (status != 0 || !probeSizes(security, &request, &response))
        {
            std::fprintf(stderr, "stack_loopback_bench: no Read through the endpoint with %s\n", security.name);
            status = 1;
            break;
        }
        benchmark::RegisterBenchmark((std::string("BM_Read/") + security.name).c_str(), readRoundTrips, security, 1)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->MinTime(5.0);
        benchmark::RegisterBenchmark((std::string("BM_TcpPingPong/") + security.name + "/" + std::to_string(request) +
                                      "/" + std::to_string(response))
                                         .c_str(),
                                     tcpPingPong, request, response)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->MinTime(5.0);
        benchmark::RegisterBenchmark((std::string("BM_LargeRead/") + security.name).c_str(), readRoundTrips, security,
                                     kelvo_bench::kLargeReadValues)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(5.0);
        benchmark::RegisterBenchmark((std::string("BM_DecodeLargeResponse/SecureStream/") + security.name).c_str(),
                                     decodeRounds, security, secureStreamOfResponse)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_DecodeLargeResponse/MemoryStream", decodeRounds, kSecurities[0],
                                 memoryStreamOfResponse)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SymmetricCryptoOfARoundTrip/Basic256Sha256SignAndEncrypt", symmetricRoundTrip);
    benchmark::RegisterBenchmark("BM_ConnectOpenAndReadBesideFiftyConnectionsPastTheirHello",
                                 connectBesideStoppedConnections)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (status == 0)
        benchmark::RunSpecifiedBenchmarks();
    g_endpoint.reset();
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&g_callTable);
    benchmark::Shutdown();
    return status;
}
