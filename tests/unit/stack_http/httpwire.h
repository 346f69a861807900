// HTTP messages as bytes, built and taken apart here independently of the
// stack's own parser, so that tests see what really goes over the wire; and
// the raw end's way of receiving one message.
#ifndef HTTPWIRE_H
#define HTTPWIRE_H

#include "rawpeer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvo {

// A message with the given start line, header lines and body; a
// Content-Length line is added when contentLength is set.
inline std::string httpMessage(const std::string& startLine,
                               const std::vector<std::string>& headers,
                               const std::string& body = std::string(),
                               bool contentLength = true)
{
    std::string bytes = startLine + "\r\n";
    for (const std::string& header : headers)
        bytes += header + "\r\n";
    if (contentLength)
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

// A request as the stack's client sends one.
inline std::string binaryPost(const std::string& body, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> headers{"Content-Type: application/octet-stream"};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return httpMessage("POST / HTTP/1.1", headers, body);
}

// The body as chunks of the given sizes (the last takes what is left),
// then the last chunk and an empty trailer.
inline std::string chunked(const std::string& body, const std::vector<std::size_t>& sizes)
{
    std::string bytes;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < body.size(); ++i) {
        const std::size_t size = i < sizes.size() ? std::min(sizes[i], body.size() - offset) : body.size() - offset;
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        bytes += line + body.substr(offset, size) + "\r\n";
        offset += size;
    }
    return bytes + "0\r\n\r\n";
}

// Bytes that tell where they stand.
inline std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 253) % 26);
    return bytes;
}

struct HttpMessage
{
    std::string head; // up to and with the empty line
    std::string body; // de-chunked
    bool chunkedBody = false;
    std::vector<std::size_t> chunkSizes;

    // The value of the first header of that name, or "" (exact name).
    std::string header(const std::string& name) const
    {
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = head.find(key);
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
    bool hasHeader(const std::string& name) const { return head.find("\r\n" + name + ":") != std::string::npos; }
    std::string startLine() const { return head.substr(0, head.find("\r\n")); }
};

// Takes one message off the front of the bytes received so far: false while
// it is not complete. A response to HEAD has no body; pass bodyless.
inline bool takeMessage(std::string& bytes, HttpMessage& message)
{
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    HttpMessage parsed;
    parsed.head = bytes.substr(0, headEnd + 4);
    std::size_t offset = headEnd + 4;
    if (parsed.header("Transfer-Encoding") == "chunked") {
        parsed.chunkedBody = true;
        for (;;) {
            const std::size_t lineEnd = bytes.find("\r\n", offset);
            if (lineEnd == std::string::npos)
                return false;
            const std::size_t size = std::stoul(bytes.substr(offset, lineEnd - offset), nullptr, 16);
            if (bytes.size() < lineEnd + 2 + size + 2)
                return false;
            offset = lineEnd + 2;
            if (size == 0) {
                offset += 2; // the empty trailer
                break;
            }
            parsed.chunkSizes.push_back(size);
            parsed.body += bytes.substr(offset, size);
            offset += size + 2;
        }
    } else {
        const std::string length = parsed.header("Content-Length");
        const std::size_t size = length.empty() ? 0 : std::stoul(length);
        if (bytes.size() < offset + size)
            return false;
        parsed.body = bytes.substr(offset, size);
        offset += size;
    }
    message = parsed;
    bytes.erase(0, offset);
    return true;
}

// Receives one whole message on the raw connection; bytes after it stay in
// *rest for the next call.
inline bool receiveMessage(RawConnection& connection, HttpMessage& message, std::string& rest)
{
    while (!takeMessage(rest, message))
        if (!connection.receiveSome(rest))
            return false;
    return true;
}

inline bool receiveMessage(RawConnection& connection, HttpMessage& message)
{
    std::string rest;
    return receiveMessage(connection, message, rest) && rest.empty();
}

} // namespace kelvo

#endif // HTTPWIRE_H
