// UA TCP messages as bytes, built and taken apart here independently of the
// stack's own codec, so that tests see what really goes over the wire; and
// the raw end's way of receiving them.
#ifndef TCPWIRE_H
#define TCPWIRE_H

#include "rawpeer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kelvo {

inline void appendUInt32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

inline std::uint32_t readUInt32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return value;
}

// A UA String: Int32 length (-1 for null) and the bytes.
inline void appendString(std::string& bytes, const std::string* text)
{
    if (text == nullptr) {
        appendUInt32(bytes, 0xFFFFFFFFu);
        return;
    }
    appendUInt32(bytes, static_cast<std::uint32_t>(text->size()));
    bytes += *text;
}

// A whole message: the four bytes of type and chunk type, the size, the body.
inline std::string message(const std::string& typeAndChunk, const std::string& body)
{
    std::string bytes = typeAndChunk;
    appendUInt32(bytes, static_cast<std::uint32_t>(8 + body.size()));
    return bytes + body;
}

struct Limits
{
    std::uint32_t protocolVersion = 0;
    std::uint32_t receiveBufferSize = 65536;
    std::uint32_t sendBufferSize = 65536;
    std::uint32_t maxMessageSize = 16777216;
    std::uint32_t maxChunkCount = 0;
};

inline std::string limitsBody(const Limits& limits)
{
    std::string body;
    appendUInt32(body, limits.protocolVersion);
    appendUInt32(body, limits.receiveBufferSize);
    appendUInt32(body, limits.sendBufferSize);
    appendUInt32(body, limits.maxMessageSize);
    appendUInt32(body, limits.maxChunkCount);
    return body;
}

inline Limits parseLimits(const std::string& bytes)
{
    Limits limits;
    limits.protocolVersion = readUInt32(bytes, 8);
    limits.receiveBufferSize = readUInt32(bytes, 12);
    limits.sendBufferSize = readUInt32(bytes, 16);
    limits.maxMessageSize = readUInt32(bytes, 20);
    limits.maxChunkCount = readUInt32(bytes, 24);
    return limits;
}

inline std::string hello(const Limits& limits, const std::string& url)
{
    std::string body = limitsBody(limits);
    appendString(body, &url);
    return message("HELF", body);
}

inline std::string acknowledge(const Limits& limits)
{
    return message("ACKF", limitsBody(limits));
}

inline std::string error(std::uint32_t status, const std::string* reason)
{
    std::string body;
    appendUInt32(body, status);
    appendString(body, reason);
    return message("ERRF", body);
}

// A secure conversation chunk as the transports see it: its header and
// whatever follows.
inline std::string chunk(const char* type, char chunkType, const std::string& payload)
{
    return message(std::string(type) + chunkType, payload);
}

// Reads one whole UA TCP message from the raw end.
inline bool receiveMessage(RawConnection& connection, std::string& into)
{
    into.clear();
    if (!connection.receiveExactly(into, 8))
        return false;
    return connection.receiveExactly(into, readUInt32(into, 4));
}

// Everything the other end sends until it closes; false when it does not.
inline bool receiveUntilClose(RawConnection& connection, std::string& into)
{
    for (;;) {
        pollfd descriptor{connection.fd(), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(kSocketWait.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace kelvo

#endif
