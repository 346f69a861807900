// A server for the client's tests: a plain socket on 127.0.0.1 with a thread
// that speaks UA TCP and unsecured secure conversation by hand, so that tests
// see every byte the client sends and decide every byte it gets back,
// including the broken ones. Messages are encoded and decoded with the
// stack's own message types; the chunk headers are written here.
//
// Secured channels are not opened here (the interop tests do that against
// node-opcua); for them a test answers the OpenSecureChannel request itself
// with the header it wants checked.
#ifndef FAKESERVER_H
#define FAKESERVER_H

#include "opcua_types.h"
#include "tcpwire.h"
#include "waituntil.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

// One chunk as the client sent it; the sequence header is read only from
// unencrypted chunks.
struct ClientChunk
{
    std::string messageType; // "OPN", "MSG", "CLO"
    char chunkType = 0;      // 'F', 'C', 'A'
    std::uint32_t channelId = 0;
    std::uint32_t tokenId = 0; // MSG and CLO
    std::string policyUri;     // OPN
    std::string senderCertificate;
    std::string receiverThumbprint;
    std::uint32_t sequenceNumber = 0;
    std::uint32_t requestId = 0;
    std::string body; // after the sequence header
    std::string raw;
    std::chrono::steady_clock::time_point received;
};

// A whole request the server decoded; the object is the server's and gone
// once the handler returns.
struct ClientRequest
{
    std::uint32_t requestId = 0;
    std::uint32_t tokenId = 0;
    OpcUa_EncodeableType* type = nullptr;
    void* object = nullptr;
};

// The message body of an encodeable object: its binary encoding id, then the
// object; and back.
std::string encodeMessage(OpcUa_EncodeableType* pType, void* pObject);
bool decodeMessage(const std::string& body, OpcUa_EncodeableType** ppType, void** ppObject);


class FakeServer
{
public:
    struct Options
    {
        std::uint32_t channelId = 7;
        // 0: the lifetime the client asked for.
        std::uint32_t revisedLifetime = 0;
        // The size of chunks in both directions (the Acknowledge's sizes).
        std::uint32_t chunkSize = 65536;
    };

    using RequestHandler = std::function<void(FakeServer&, const ClientRequest&)>;
    using OpenHandler = std::function<void(FakeServer&, const ClientChunk&)>;
    using HelloHandler = std::function<void(FakeServer&, const std::string& hello)>;

    explicit FakeServer(Options options);
    FakeServer() : FakeServer(Options()) {}
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    std::string url() const;

    // Each whole request; without a handler it gets a Good response of its
    // own type echoing the request handle. Runs on the server's thread.
    void onRequest(RequestHandler handler);
    // Each OpenSecureChannel chunk; without a handler an unsecured request
    // is answered with a new token (answerOpen).
    void onOpen(OpenHandler handler);
    // Each Hello message; without a handler it gets an Acknowledge with the
    // server's chunk size.
    void onHello(HelloHandler handler);

    // Answers an unsecured OpenSecureChannel request with the next token.
    void answerOpen(const ClientChunk& request);
    // The response cut into chunks of the server's size.
    void respond(std::uint32_t requestId, OpcUa_EncodeableType* pType, void* pResponse);
    // A response with the ServiceResult Good, of the request's response type.
    void respondGood(const ClientRequest& request);
    // One MSG chunk with the given parts; sequence number 0: the next one.
    std::string messageChunk(char chunkType,
                             std::uint32_t requestId,
                             const std::string& body,
                             std::uint32_t tokenId = 0,
                             std::uint32_t sequenceNumber = 0);
    // An OPN chunk with the given asymmetric header and body.
    std::string openChunk(std::uint32_t requestId,
                          const std::string& policyUri,
                          const std::string* senderCertificate,
                          const std::string* receiverThumbprint,
                          const std::string& body,
                          char chunkType = 'F');
    void sendRaw(const std::string& bytes);
    // Shuts the connection down; the client sees it closed.
    void closeConnection();
    // Stops and resumes reading from the connection: while paused, what the
    // client sends stays in the sockets' buffers and, once they are full,
    // on the client.
    void pauseReading(bool paused);

    // The token the server answers with, and how many connections it took.
    std::uint32_t tokenId() const;
    int connections() const;

    std::vector<ClientChunk> chunks() const;
    // Waits until the chunks received satisfy the predicate.
    bool waitFor(const std::function<bool(const std::vector<ClientChunk>&)>& predicate,
                 std::chrono::milliseconds wait = kelvo::kWaitDeadline) const;
    std::size_t count(const std::string& messageType) const;

private:
    void run();
    void handle(const std::string& message);
    void handleOpen(const std::string& message);
    void handleMessage(const std::string& message);
    void record(ClientChunk chunk);
    void dropConnection();
    std::uint32_t nextSequenceNumber();

    Options m_options;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    bool m_stop = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_connection = -1;
    bool m_paused = false;
    int m_connections = 0;
    std::uint32_t m_tokenId = 0;
    std::uint32_t m_sequenceNumber = 0;
    std::string m_pendingBody; // chunks of a request still arriving
    std::vector<ClientChunk> m_chunks;
    RequestHandler m_requestHandler;
    OpenHandler m_openHandler;
    HelloHandler m_helloHandler;
    std::mutex m_sendMutex;
};

} // namespace kelvo

#endif
