// UaServer in front of a real server that refuses kelvo's connection with an
// Error message of its own making, and a client under test that speaks UA
// TCP byte by byte: what the client's Error message holds of the real
// server's status and words.
#include "proxytest.h"

#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "opcua_p_cryptofactory.h"
#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"
#include "rawpeer.h"
#include "controlwords.h"
#include "stackmessage.h"
#include "tcpwire.h"
#include "waituntil.h"

namespace
{
using namespace kelvo;

const QString KeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString KeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");

// The receive buffer the client under test states in its Hello.
constexpr std::uint32_t ClientBuffer = 8192;

// A real server that answers the Hello of its one connection with an Error
// message of the status and reason, and waits for kelvo to close.
class RefusingServer
{
public:
    RefusingServer(std::uint32_t status, std::string reason)
        : m_thread([this, status, reason] {
              RawConnection connection = m_listener.accept();
              std::string said;
              if (receiveMessage(connection, said))
                  connection.sendAll(error(status, &reason));
              connection.waitForClose();
          })
    {
    }
    ~RefusingServer() { m_thread.join(); }
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    QString url() const { return QString::fromStdString(m_listener.url()); }

private:
    RawListener m_listener;
    std::thread m_thread;
};

// What the client under test received in place of its OpenSecureChannel
// answer.
struct Received
{
    std::string message; // the whole message, header included
    bool isError() const { return message.compare(0, 4, "ERRF") == 0; }
    OpcUa_StatusCode status() const { return readUInt32(message, 8); }
    std::string reason() const
    {
        const auto length = static_cast<std::int32_t>(readUInt32(message, 12));
        return length > 0 ? message.substr(16, std::size_t(length)) : std::string();
    }
};

// A Hello stating ClientBuffer for what the client receives, then an
// OpenSecureChannel Issue with security None; what comes back.
Received openThroughProxy(const QString& url)
{
    Received received;
    RawConnection client = RawConnection::connectTo(quint16(QUrl(url).port()));
    Limits offered;
    offered.receiveBufferSize = ClientBuffer;
    offered.sendBufferSize = ClientBuffer;
    std::string answer;
    if (!client.sendAll(hello(offered, url.toStdString())) || !receiveMessage(client, answer))
        return received;
    OpcUa_OpenSecureChannelRequest request;
    OpcUa_OpenSecureChannelRequest_Initialize(&request);
    request.RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
    request.RequestHeader.RequestHandle = 1;
    request.RequestHeader.TimeoutHint = 60000;
    request.RequestType = OpcUa_SecurityTokenRequestType_Issue;
    request.SecurityMode = OpcUa_MessageSecurityMode_None;
    request.RequestedLifetime = 600000;
    const Bytes encoded = encodeMessage(&request, &OpcUa_OpenSecureChannelRequest_EncodeableType);
    OpcUa_OpenSecureChannelRequest_Clear(&request);
    const std::string policy = OpcUa_SecurityPolicy_None;
    std::string body;
    appendUInt32(body, 0); // secure channel id
    appendString(body, &policy);
    appendString(body, nullptr); // sender certificate
    appendString(body, nullptr); // receiver thumbprint
    appendUInt32(body, 1); // sequence number
    appendUInt32(body, 1); // request id
    body.append(encoded.begin(), encoded.end());
    if (client.sendAll(message("OPNF", body)))
        receiveMessage(client, received.message);
    return received;
}

class RefusedProxyTest : public ProxyTest
{
protected:
    // A proxy of its own in front of the real server; its endpoint URL.
    QString proxyTo(const RefusingServer& real)
    {
        m_server.reset();
        const QString url = freeEndpointUrl();
        setSetting(KeyEndpointUrl, url);
        setSetting(KeyUnderlyingUrl, real.url());
        EXPECT_EQ(makeServer().openEndpoint(), OpcUa_Good);
        return url;
    }
};

// "é中文 ok " count times: seven characters in twelve bytes, one of two
// bytes, two of three and four of one.
std::string repeatedWords(int count)
{
    std::string words;
    for (int i = 0; i < count; ++i)
        words += "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87 ok ";
    return words;
}

// A real server's Error message refuses the client whatever its status:
// the client gets a Bad status (the transport's where the real server's is
// not Bad) and, naming the real server, its words counted in bytes: whole,
// or cut where a character begins so that they, the cut's mark and the
// status fit the 4,096 bytes an Error message holds, within the buffer the
// client stated.
TEST_F(RefusedProxyTest, TheRealServersRefusalReachesTheClientWithABadStatusAndItsWordsWithinBounds)
{
    const struct
    {
        const char* name;
        std::uint32_t sent;
        std::string words;
        OpcUa_StatusCode told;
    } cases[] = {
        {"words of 120 bytes in 70 characters", OpcUa_BadTcpServerTooBusy, repeatedWords(10),
         OpcUa_BadTcpServerTooBusy},
        {"words of 60,000 bytes", OpcUa_BadTcpServerTooBusy, repeatedWords(5000), OpcUa_BadTcpServerTooBusy},
        {"status Good", OpcUa_Good, "the server is shutting down", OpcUa_BadCommunicationError},
        {"status Uncertain", 0x40000000u, "the server is not sure", OpcUa_BadCommunicationError},
        {"words with controls and zero bytes, as they came", OpcUa_BadTcpServerTooBusy, controlWords(),
         OpcUa_BadTcpServerTooBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefusingServer real(c.sent, c.words);
        const Received received = openThroughProxy(proxyTo(real));
        if (!received.isError()) {
            ADD_FAILURE() << "no Error message but " << received.message.substr(0, 4);
            continue;
        }
        EXPECT_EQ(received.status(), c.told);
        EXPECT_LE(received.message.size(), ClientBuffer);
        const std::string told = QStringLiteral("the underlying server %1 refused the connection: ")
                                     .arg(real.url())
                                     .toStdString()
            + c.words + " (" + statusCodeText(c.told).toStdString() + ")";
        const std::string reason = received.reason();
        if (told.size() <= 4096) {
            EXPECT_EQ(reason, told);
        } else {
            // The words are cut where a character begins, leaving room for
            // the mark and the status, which the client reads as the
            // program's own copies have them.
            EXPECT_LE(reason.size(), 4096u);
            const std::string lead = told.substr(0, told.find(c.words));
            ASSERT_EQ(reason.compare(0, lead.size(), lead), 0) << reason.substr(0, 200);
            const std::string::size_type mark = reason.rfind("\xE2\x80\xA6 (");
            ASSERT_NE(mark, std::string::npos) << reason.substr(reason.size() - 200);
            const std::string kept = reason.substr(lead.size(), mark - lead.size());
            EXPECT_EQ(c.words.compare(0, kept.size(), kept), 0);
            EXPECT_EQ(reason.substr(mark + 5),
                      std::to_string(c.words.size() - kept.size()) + " bytes cut) (" + statusCodeText(c.told).toStdString()
                          + ")");
            EXPECT_GT(reason.size(), 4096u - 8u) << "no more cut than a character that would not fit";
            EXPECT_FALSE(QString::fromStdString(reason).contains(QChar::ReplacementCharacter))
                << "cut within a character";
        }
    }
}

// What the program keeps of a real server's long words, in the line the
// proxy logs for the Trace log (and so for stderr and Script Output of a
// run nobody sees): the first 4,096 bytes at most, cut where a character
// begins and marked; short words whole, their control characters escaped.
TEST_F(RefusedProxyTest, TheLoggedRefusalKeepsAtMost4096BytesOfTheRealServersWords)
{
    const struct
    {
        const char* name;
        std::string words;
        bool cut;
        std::string shown; // when not cut; empty: the words as they came
    } cases[] = {
        {"words of 120 bytes", repeatedWords(10), false, std::string()},
        {"words of 60,000 bytes", std::string(60000, 'R'), true, std::string()},
        {"words of 60,000 bytes in characters of up to 3 bytes", repeatedWords(5000), true, std::string()},
        {"words with controls and zero bytes", controlWords(), false, controlWordsShown()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_application.clear();
        RefusingServer real(OpcUa_BadTcpServerTooBusy, c.words);
        EXPECT_TRUE(openThroughProxy(proxyTo(real)).isError());
        QString logged;
        EXPECT_TRUE(waitUntil([&] {
            for (const QString& message : m_application.messages())
                if (message.startsWith(QLatin1String("Could not open Secure Channel: ")))
                    logged = message;
            return !logged.isEmpty();
        }));
        const std::string words = logged.toStdString().substr(std::strlen("Could not open Secure Channel: "));
        const std::string status = " (" + statusCodeText(OpcUa_BadTcpServerTooBusy).toStdString() + ")";
        if (!c.cut) {
            EXPECT_EQ(words, (c.shown.empty() ? c.words : c.shown) + status);
            continue;
        }
        const std::size_t mark = words.rfind("\xE2\x80\xA6 (");
        ASSERT_NE(mark, std::string::npos) << words.substr(words.size() - std::min<size_t>(words.size(), 100));
        EXPECT_LE(words.size() - status.size(), 4096u);
        EXPECT_GT(mark, 4000u);
        EXPECT_EQ(c.words.compare(0, mark, words, 0, mark), 0) << "cut within a character";
        EXPECT_EQ(words.substr(mark), "\xE2\x80\xA6 (" + std::to_string(c.words.size() - mark) + " bytes cut)" + status);
    }
}

} // namespace
