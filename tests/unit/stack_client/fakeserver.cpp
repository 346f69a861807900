/*
 * Plays the server end of an OPC UA TCP connection for client tests, on a loopback port and a
 * thread of its own. run() serves one client at a time, cuts the received bytes into messages and
 * passes them to handle(), which gives default answers unless a test has set a handler. Whatever
 * follows the hello is recorded, so a test thread can inspect it or block in waitFor(). m_mutex
 * guards state shared between threads and m_sendMutex keeps sends whole; where both are needed,
 * m_sendMutex comes first. Handlers run on the server thread with neither lock held.
 */
#include "fakeserver.h"

#include "opcua_binarydecoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_proxystub.h"
#include "stackmessage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

namespace {

// Three letters of message type, one of chunk type and a four-byte size that counts the header
// too.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kSymmetricHeadersSize = 24; // message header, channel, token, sequence header

// A String or ByteString at the offset; false when it does not fit.
bool readString(const std::string& bytes, std::size_t& offset, std::string& text)
{
    if (offset + 4 > bytes.size())
        return false;
    // The length is signed: a null string carries -1 and reads as empty text, so callers cannot
    // tell null from empty. With length 3 at offset 12, the text is bytes 16 to 18 and the offset
    // ends at 19.
    const std::int32_t length = static_cast<std::int32_t>(readUInt32(bytes, offset));
    offset += 4;
    text.clear();
    if (length < 0)
        return true;
    if (offset + static_cast<std::size_t>(length) > bytes.size())
        return false;
    text = bytes.substr(offset, static_cast<std::size_t>(length));
    offset += static_cast<std::size_t>(length);
    return true;
}

// The tables belong to the proxy stub and are only borrowed here. ReadMessage needs the known
// types to find the structure that matches the type id in a body.
OpcUa_MessageContext messageContext()
{
    OpcUa_MessageContext context;
    OpcUa_MessageContext_Initialize(&context);
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    return context;
}

// Scans the stack's null-terminated type table; an unknown name gives null, on which respondGood()
// sends nothing.
OpcUa_EncodeableType* typeNamed(const std::string& name)
{
    for (OpcUa_EncodeableType** ppType = OpcUa_KnownEncodeableTypes; *ppType != nullptr; ++ppType)
    {
        if (name == (*ppType)->TypeName)
            return *ppType;
    }
    return nullptr;
}

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size())
    {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string encodeMessage(OpcUa_EncodeableType* pType, void* pObject)
{
    // The swapped arguments select the overload that returns Bytes, so this does not call itself.
    const Bytes bytes = encodeMessage(pObject, pType);
    return std::string(bytes.begin(), bytes.end());
}

// On success the caller owns *ppObject and must release it with OpcUa_EncodeableObject_Delete, as
// answerOpen() and handleMessage() do.
bool decodeMessage(const std::string& body, OpcUa_EncodeableType** ppType, void** ppObject)
{
    OpcUa_MessageContext context = messageContext();
    OpcUa_Decoder* pDecoder = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    OpcUa_InputStream* pStream = nullptr;
    // The stream is given ownership of this copy through OpcUa_True, so it comes from the stack's
    // allocator and is not freed here. The extra byte keeps the allocation non-zero for an empty
    // body.
    auto* pCopy = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(body.size() + 1));
    std::memcpy(pCopy, body.data(), body.size());
    OpcUa_BinaryDecoder_Create(&pDecoder);
    OpcUa_MemoryStream_CreateReadable(pCopy, static_cast<OpcUa_UInt32>(body.size()), OpcUa_True, &pStream);
    *ppType = nullptr;
    *ppObject = nullptr;
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hDecoder->ReadMessage(hDecoder, ppType, ppObject);
        // The handle exists only after a good open, and is closed while its stream and decoder are
        // still alive.
        OpcUa_Decoder_Close(pDecoder, &hDecoder);
    }
    OpcUa_Stream_Delete(&pStream);
    OpcUa_Decoder_Delete(&pDecoder);
    return OpcUa_IsGood(uStatus);
}

FakeServer::FakeServer(Options options) : m_options(options)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one and servers in parallel tests do not
    // collide; getsockname() then reads back the choice.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 8) == 0)
    {
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Started last, because run() uses the listener straight away.
    m_thread = std::thread([this] { run(); });
}

FakeServer::~FakeServer()
{
    {
        // The lock is released before the join, since run() needs the mutex to see m_stop. The
        // sockets are closed only after the thread that polls them has ended.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_thread.join();
    dropConnection();
    ::close(m_listener);
}

std::string FakeServer::url() const
{
    return "opc.tcp://127.0.0.1:" + std::to_string(m_port);
}

// A handler replaces the default answer entirely, so it must send any reply itself. It is copied
// under the lock just before use, so one set from a test thread applies from the next message.
void FakeServer::onRequest(RequestHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requestHandler = std::move(handler);
}

void FakeServer::onOpen(OpenHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openHandler = std::move(handler);
}

void FakeServer::onHello(HelloHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_helloHandler = std::move(handler);
}

std::uint32_t FakeServer::tokenId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tokenId;
}

int FakeServer::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::vector<ClientChunk> FakeServer::chunks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunks;
}

bool FakeServer::waitFor(const std::function<bool(const std::vector<ClientChunk>&)>& predicate,
                         std::chrono::milliseconds wait) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate runs with m_mutex held, so it must look only at the chunks it is given;
    // calling tokenId(), count() or another locking method from it would deadlock. It is tested at
    // once, then again on wakeups such as those from record().
    return m_changed.wait_for(lock, wait, [&] { return predicate(m_chunks); });
}

// Counts chunks, not messages: a request sent in three chunks adds 3 to "MSG".
std::size_t FakeServer::count(const std::string& messageType) const
{
    std::size_t n = 0;
    for (const ClientChunk& chunk : chunks())
        n += chunk.messageType == messageType ? 1 : 0;
    return n;
}

void FakeServer::record(ClientChunk chunk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunks.push_back(std::move(chunk));
    m_changed.notify_all();
}

std::uint32_t FakeServer::nextSequenceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Incremented before use, so the first number on a connection is 1.
    return ++m_sequenceNumber;
}

void FakeServer::sendRaw(const std::string& bytes)
{
    // Held for the whole send, so bytes from two threads cannot mix and dropConnection() cannot
    // close the descriptor midway. m_mutex is held only to read the descriptor, so a stalled send
    // does not block recording or closeConnection(). Without a connection the bytes are discarded.
    std::lock_guard<std::mutex> sending(m_sendMutex);
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fd = m_connection;
    }
    if (fd >= 0)
        sendAll(fd, bytes);
}

void FakeServer::closeConnection()
{
    // Only the server's thread closes the descriptor, so that it never reads
    // from a number the process has given to another socket meanwhile.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The shutdown makes recv() in run() report the end of the stream, and run() then calls
    // dropConnection(). While reading is paused, that waits until it resumes.
    if (m_connection >= 0)
        ::shutdown(m_connection, SHUT_RDWR);
}

// While paused, the client's bytes stay in the kernel's socket buffers, so a client that keeps
// sending eventually stalls. Waiting for a new connection is not affected.
void FakeServer::pauseReading(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = paused;
}

void FakeServer::dropConnection()
{
    std::lock_guard<std::mutex> sending(m_sendMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

// A zero tokenId or sequenceNumber means the current token and the next number. An explicit
// sequence number does not advance the counter, so a test can send a wrong one without shifting
// later chunks.
std::string FakeServer::messageChunk(char chunkType,
                                     std::uint32_t requestId,
                                     const std::string& body,
                                     std::uint32_t tokenId,
                                     std::uint32_t sequenceNumber)
{
    std::string bytes = std::string("MSG") + chunkType;
    appendUInt32(bytes, static_cast<std::uint32_t>(kSymmetricHeadersSize + body.size()));
    appendUInt32(bytes, m_options.channelId);
    appendUInt32(bytes, tokenId != 0 ? tokenId : this->tokenId());
    appendUInt32(bytes, sequenceNumber != 0 ? sequenceNumber : nextSequenceNumber());
    appendUInt32(bytes, requestId);
    return bytes + body;
}

std::string FakeServer::openChunk(std::uint32_t requestId,
                                  const std::string& policyUri,
                                  const std::string* senderCertificate,
                                  const std::string* receiverThumbprint,
                                  const std::string& body,
                                  char chunkType)
{
    // Built before the message header because the strings vary in length and the size field in
    // front must include them.
    std::string headers;
    appendUInt32(headers, m_options.channelId);
    appendString(headers, &policyUri);
    appendString(headers, senderCertificate);
    appendString(headers, receiverThumbprint);
    appendUInt32(headers, nextSequenceNumber());
    appendUInt32(headers, requestId);
    std::string bytes = std::string("OPN") + chunkType;
    appendUInt32(bytes, static_cast<std::uint32_t>(kHeaderSize + headers.size() + body.size()));
    return bytes + headers + body;
}

void FakeServer::respond(std::uint32_t requestId, OpcUa_EncodeableType* pType, void* pResponse)
{
    const std::string body = encodeMessage(pType, pResponse);
    // Body bytes per chunk; chunkSize must be larger than the 24 header bytes. With a chunkSize of
    // 8192 the limit is 8168, so a 20000-byte body goes out as two 'C' chunks of 8168 and an 'F'
    // chunk of 3664.
    const std::size_t limit = m_options.chunkSize - kSymmetricHeadersSize;
    std::string chunks;
    // The offset == 0 test lets an empty body still produce one final chunk.
    for (std::size_t offset = 0; offset < body.size() || offset == 0; offset += limit)
    {
        const bool last = offset + limit >= body.size();
        chunks += messageChunk(last ? 'F' : 'C', requestId, body.substr(offset, limit));
        if (last)
            break;
    }
    // Sent in one call so that no other thread's message lands between the chunks.
    sendRaw(chunks);
}

void FakeServer::respondGood(const ClientRequest& request)
{
    std::string name = request.type->TypeName;
    // Turns "ReadRequest" into "ReadResponse", so the type name must end in "Request".
    name.replace(name.size() - std::strlen("Request"), std::string::npos, "Response");
    OpcUa_EncodeableType* pType = typeNamed(name);
    void* pResponse = nullptr;
    if (pType == nullptr || OpcUa_IsBad(OpcUa_EncodeableObject_Create(pType, &pResponse)))
        return;
    auto* pHeader = static_cast<OpcUa_ResponseHeader*>(pResponse);
    // The casts rely on the stack's request and response structures starting with their header.
    // The client matches the answer by this handle.
    pHeader->RequestHandle = static_cast<OpcUa_RequestHeader*>(request.object)->RequestHandle;
    pHeader->Timestamp = OpcUa_DateTime_UtcNow();
    respond(request.requestId, pType, pResponse);
    OpcUa_EncodeableObject_Delete(pType, &pResponse);
}

void FakeServer::answerOpen(const ClientChunk& request)
{
    OpcUa_EncodeableType* pType = nullptr;
    void* pObject = nullptr;
    if (!decodeMessage(request.body, &pType, &pObject))
        return;
    auto* pRequest = static_cast<OpcUa_OpenSecureChannelRequest*>(pObject);
    OpcUa_OpenSecureChannelResponse response;
    OpcUa_OpenSecureChannelResponse_Initialize(&response);
    response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    response.ResponseHeader.RequestHandle = pRequest->RequestHeader.RequestHandle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Issuing starts again at 1 and each renewal adds one, so an issue and two renewals give
        // 3. Later chunks from messageChunk() carry the new token by default.
        m_tokenId = pRequest->RequestType == OpcUa_SecurityTokenRequestType_Issue ? 1 : m_tokenId + 1;
        response.SecurityToken.TokenId = m_tokenId;
    }
    response.SecurityToken.ChannelId = m_options.channelId;
    response.SecurityToken.CreatedAt = OpcUa_DateTime_UtcNow();
    response.SecurityToken.RevisedLifetime =
        m_options.revisedLifetime != 0 ? m_options.revisedLifetime : pRequest->RequestedLifetime;
    const std::string body = encodeMessage(&OpcUa_OpenSecureChannelResponse_EncodeableType, &response);
    sendRaw(openChunk(request.requestId, OpcUa_SecurityPolicy_None, nullptr, nullptr, body));
    OpcUa_EncodeableObject_Delete(pType, &pObject);
}

void FakeServer::handleOpen(const std::string& message)
{
    ClientChunk chunk;
    chunk.messageType = "OPN";
    chunk.chunkType = message[3];
    chunk.raw = message;
    chunk.received = std::chrono::steady_clock::now();
    chunk.channelId = readUInt32(message, 8);
    // Skips the 8-byte header and the 4-byte channel id, to where the policy URI starts.
    std::size_t offset = 12;
    if (readString(message, offset, chunk.policyUri) && readString(message, offset, chunk.senderCertificate) &&
        readString(message, offset, chunk.receiverThumbprint) && offset + 8 <= message.size() &&
        chunk.policyUri == OpcUa_SecurityPolicy_None)
    {
        // Reached only with policy None: under an encrypting policy the bytes from here on are not
        // plain, so sequence number, request id and body keep their initial values and only the
        // clear headers and raw bytes are recorded.
        chunk.sequenceNumber = readUInt32(message, offset);
        chunk.requestId = readUInt32(message, offset + 4);
        chunk.body = message.substr(offset + 8);
    }
    record(chunk);
    OpenHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that it can be called unlocked; answering takes m_mutex again, which is not
        // recursive.
        handler = m_openHandler;
    }
    if (handler)
        handler(*this, chunk);
    else
        answerOpen(chunk);
}

void FakeServer::handleMessage(const std::string& message)
{
    ClientChunk chunk;
    chunk.messageType = message.substr(0, 3);
    chunk.chunkType = message[3];
    chunk.raw = message;
    chunk.received = std::chrono::steady_clock::now();
    // Too short for the symmetric headers, but still recorded with its type and raw bytes so a
    // test can see it.
    if (message.size() < kSymmetricHeadersSize)
    {
        record(chunk);
        return;
    }
    chunk.channelId = readUInt32(message, 8);
    chunk.tokenId = readUInt32(message, 12);
    chunk.sequenceNumber = readUInt32(message, 16);
    chunk.requestId = readUInt32(message, 20);
    chunk.body = message.substr(kSymmetricHeadersSize);
    record(chunk);
    // Other types, such as the "CLO" that closes a channel, are recorded but get no answer.
    if (chunk.messageType != "MSG")
        return;
    // An abort chunk discards what the client has sent of the message so far.
    if (chunk.chunkType == 'A')
    {
        m_pendingBody.clear();
        return;
    }
    // Collects chunks until the final one. There is a single buffer, not one per request id, so a
    // message's chunks must arrive without another's in between. Only the server thread touches
    // it, so it needs no lock.
    m_pendingBody += chunk.body;
    if (chunk.chunkType != 'F')
        return;

    ClientRequest request;
    request.requestId = chunk.requestId;
    request.tokenId = chunk.tokenId;
    const std::string body = std::move(m_pendingBody);
    // A moved-from string has an unspecified value, so it is emptied explicitly before the next
    // message.
    m_pendingBody.clear();
    if (!decodeMessage(body, &request.type, &request.object))
        return;
    RequestHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_requestHandler;
    }
    if (handler)
        handler(*this, request);
    else
        respondGood(request);
    // The decoded object lives only until the handler returns; a test that answers later must keep
    // the request id and copy whatever else it needs.
    OpcUa_EncodeableObject_Delete(request.type, &request.object);
}

void FakeServer::handle(const std::string& message)
{
    const std::string type = message.substr(0, 3);
    if (type == "HEL")
    {
        HelloHandler handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handler = m_helloHandler;
        }
        if (handler)
        {
            handler(*this, message);
            return;
        }
        std::string reply = "ACKF";
        // The 28 bytes are the 8-byte header and the five numbers that follow. chunkSize is
        // announced as both buffer sizes, and is also the size by which respond() splits its
        // answers.
        appendUInt32(reply, 28);
        appendUInt32(reply, 0);
        appendUInt32(reply, m_options.chunkSize);
        appendUInt32(reply, m_options.chunkSize);
        appendUInt32(reply, 16777216);
        appendUInt32(reply, 0);
        sendRaw(reply);
    }
    else if (type == "OPN")
    {
        handleOpen(message);
    }
    else
    {
        handleMessage(message);
    }
}

void FakeServer::run()
{
    std::string received;
    for (;;)
    {
        int fd = -1;
        bool paused = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            fd = m_connection;
            paused = m_paused;
        }
        if (paused && fd >= 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The listener is polled only while there is no connection, so a second client waits in
        // the backlog. The 50 ms timeout bounds how long an idle loop takes to notice m_stop or a
        // pause.
        pollfd descriptor{fd >= 0 ? fd : m_listener, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, 50);
        if (ready <= 0)
            continue;
        if (fd < 0)
        {
            const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
            {
                // Sends small replies at once instead of letting TCP hold them back to merge them.
                const int on = 1;
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_connection = accepted;
                m_connections++;
                // Numbering and partly received data belong to one connection, so nothing carries
                // over from the previous client.
                m_sequenceNumber = 0;
                received.clear();
                m_pendingBody.clear();
            }
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer has closed or closeConnection() was called; a negative value is an
        // error. Both free the server for the next client.
        if (n <= 0)
        {
            dropConnection();
            received.clear();
            continue;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        // TCP keeps no message boundaries, so a read may hold part of a message or several. With
        // 40 bytes buffered and a first size of 28, one message is handled and 12 bytes wait for
        // the rest of the next.
        while (received.size() >= kHeaderSize && received.size() >= readUInt32(received, 4))
        {
            const std::size_t size = readUInt32(received, 4);
            // A size below the header cannot be valid, and a size of 0 would erase nothing and
            // repeat this loop forever.
            if (size < kHeaderSize)
            {
                dropConnection();
                received.clear();
                break;
            }
            const std::string message = received.substr(0, size);
            received.erase(0, size);
            handle(message);
        }
    }
}

} // namespace kelvo
