/*
 * Drives OpcUa_P_ParseUrl through a table of URLs and compares the status, host, port and https
 * flag it hands back. On success the host is memory the caller releases with OpcUa_P_Memory_Free;
 * on failure the test expects it to be null. A second test leaves out the pointers one at a time
 * to show which of them are required.
 */
#include "opcua_p_memory.h"
#include "opcua_p_utilities.h"

#include <string>

#include <gtest/gtest.h>

TEST(PlatformParseUrl, HostPortAndScheme)
{
    const struct
    {
        const char* url;
        OpcUa_StatusCode status;
        // Null marks a row that must fail. The loop then checks the host output and skips port and
        // isHttps, so their values in such rows are not read.
        const char* host;
        // Without a port in the URL the scheme decides: 4840 for opc.tcp, 443 for https, 80 for
        // http. ftp has no default, so it parses with ":21" and fails without a port.
        OpcUa_UInt16 port;
        OpcUa_Boolean isHttps;
    } cases[] = {
        {"opc.tcp://127.0.0.1", OpcUa_Good, "127.0.0.1", 4840, OpcUa_False},
        {"opc.tcp://127.0.0.1:4841/UA/Server", OpcUa_Good, "127.0.0.1", 4841, OpcUa_False},
        {"https://127.0.0.1", OpcUa_Good, "127.0.0.1", 443, OpcUa_True},
        {"https://127.0.0.1:4843/", OpcUa_Good, "127.0.0.1", 4843, OpcUa_True},
        {"http://127.0.0.1/discovery", OpcUa_Good, "127.0.0.1", 80, OpcUa_False},
        {"opc.tcp://localhost:48010", OpcUa_Good, "127.0.0.1", 48010, OpcUa_False},
        {"ftp://127.0.0.1:21", OpcUa_Good, "127.0.0.1", 21, OpcUa_False},
        // No port: an empty one, or text that is no number. Port 0 is a
        // listener's any free port (a client refuses it).
        {"opc.tcp://127.0.0.1:", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"opc.tcp://127.0.0.1:/UA/Server", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"opc.tcp://127.0.0.1:0", OpcUa_Good, "127.0.0.1", 0, OpcUa_False},
        {"opc.tcp://127.0.0.1:port", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"opc.tcp://127.0.0.1:48x0", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"opc.tcp:127.0.0.1:4840", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"ftp://127.0.0.1/", OpcUa_BadInvalidArgument, nullptr, 0, OpcUa_False},
        {"opc.tcp://kelvo-no-such-host.invalid:4840", OpcUa_BadHostUnknown, nullptr, 0, OpcUa_False},
        {"opc.tcp://:4840", OpcUa_BadHostUnknown, nullptr, 0, OpcUa_False},
        // Ports beyond 16 bits are refused instead of wrapping to another port.
        {"opc.tcp://127.0.0.1:70000", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
        {"opc.tcp://127.0.0.1:-1", OpcUa_BadSyntaxError, nullptr, 0, OpcUa_False},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        // Starts as a bogus non-null address, so a failing call that leaves the output alone is
        // caught by the null check.
        OpcUa_StringA host = reinterpret_cast<OpcUa_StringA>(0x1);
        OpcUa_UInt16 port = 0;
        // 2 is neither OpcUa_True nor OpcUa_False, so a flag left unwritten fails the comparison.
        OpcUa_Boolean isHttps = 2;
        EXPECT_EQ(OpcUa_P_ParseUrl(c.url, &host, &port, &isHttps), c.status);
        if (c.host == nullptr)
        {
            EXPECT_EQ(host, nullptr);
            continue;
        }
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(isHttps, c.isHttps);
        OpcUa_P_Memory_Free(host);
    }
}

TEST(PlatformParseUrl, RequiresUrlHostAndPort)
{
    OpcUa_StringA host = nullptr;
    OpcUa_UInt16 port = 0;
    EXPECT_EQ(OpcUa_P_ParseUrl(nullptr, &host, &port, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_ParseUrl("opc.tcp://127.0.0.1", nullptr, &port, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_ParseUrl("opc.tcp://127.0.0.1", &host, nullptr, nullptr), OpcUa_BadInvalidArgument);

    // The https flag is optional.
    ASSERT_EQ(OpcUa_P_ParseUrl("opc.tcp://127.0.0.1", &host, &port, nullptr), OpcUa_Good);
    EXPECT_EQ(port, 4840);
    OpcUa_P_Memory_Free(host);
}
