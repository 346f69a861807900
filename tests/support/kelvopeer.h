// Where tests find the running OPC UA peer (tests/peer).
//
// The fixture "peer" starts it and writes its port, endpoint URL and
// certificate path into KELVO_PEER_DIR (<build>/tests/peer), one value a file.
// kelvo_add_gtest(... FIXTURES peer) defines KELVO_PEER_DIR, so the test
// finds the peer whatever its working directory.
//
// Each function throws std::runtime_error when the peer is not running, which
// GoogleTest reports as a failure of the test that asked.
#ifndef KELVOPEER_H
#define KELVOPEER_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#ifndef KELVO_PEER_DIR
#error "kelvopeer.h needs the peer fixture: register the test with kelvo_add_gtest(... FIXTURES peer)"
#endif

namespace kelvo {

// The peer's test login (besides anonymous); it guards nothing.
inline constexpr const char *kPeerUserName = "kelvo";
inline constexpr const char *kPeerPassword = "kelvo-test";

inline std::string peerDirectory()
{
    return KELVO_PEER_DIR;
}

namespace detail {

inline std::string readPeerFile(const char *name, const std::string &directory = peerDirectory())
{
    const std::string path = directory + "/" + name;
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    if (!file || value.empty())
        throw std::runtime_error("the OPC UA peer is not running: " + path +
                                 " is missing (is the test registered with FIXTURES peer?)");
    return value;
}

} // namespace detail

// The peer's TCP port on 127.0.0.1.
inline std::uint16_t peerPort()
{
    const std::string text = detail::readPeerFile("port");
    char *end = nullptr;
    errno = 0;
    const unsigned long port = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || port == 0 || port > 65535)
        throw std::runtime_error("the peer's port file holds no port: \"" + text + "\"");
    return static_cast<std::uint16_t>(port);
}

// For example "opc.tcp://127.0.0.1:40123"; of the peer of another fixture
// when its folder is given (peer_small_chunks: KELVO_PEER_SMALL_CHUNKS_DIR).
inline std::string peerEndpointUrl(const std::string &directory = peerDirectory())
{
    return detail::readPeerFile("endpoint_url", directory);
}

// The peer's own certificate, PEM.
inline std::string peerServerCertificatePath()
{
    return detail::readPeerFile("server_certificate");
}

} // namespace kelvo

#endif // KELVOPEER_H
