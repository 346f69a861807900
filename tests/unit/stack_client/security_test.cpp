// A secured connect against the fake server, which does not open secured
// channels: what the client's OpenSecureChannel request names, the refusal of
// a server certificate the store does not trust, and the checks of the
// answer's asymmetric header that come before anything is decrypted.
#include "client_fixture.h"
#include "fakeserver.h"
#include "pkisupport.h"
#include "secconv_fixture.h"

#include "opcua_pki.h"

#include <cstring>

using namespace kelvo;

namespace {

// A heap text the store configuration owns.
OpcUa_StringA ownedText(const std::string& text)
{
    // The text must come from the stack's allocator, because
    // OpcUa_CertificateStoreConfiguration_Clear releases it in TearDown; a literal or a
    // std::string buffer must not go there. The extra byte takes the terminating zero: "abc" needs
    // 4 bytes.
    auto* pText = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(text.size() + 1));
    std::memcpy(pText, text.c_str(), text.size() + 1);
    return pText;
}

std::string asString(const Bytes& bytes)
{
    // Copied by range, not as a C string, so zero bytes inside a certificate survive. ClientChunk
    // keeps its certificates as strings, which makes the two comparable.
    return std::string(bytes.begin(), bytes.end());
}

const TestCertificate& clientIdentity()
{
    // The second argument picks the identity: 0 is the client, 1 the server, 2 the stranger no
    // store knows. The tests call this again to compare with what was sent, so the same arguments
    // must give the same certificate.
    return testCertificate(2048, 0);
}

const TestCertificate& serverIdentity()
{
    return testCertificate(2048, 1);
}

class SecurityTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // The server's certificate is the only one the fixture puts into the trusted folder. It
        // has to be there before a test connects.
        writeFile(m_store.folder("trusted") + "/server.der", serverIdentity().certificate);
        OpcUa_CertificateStoreConfiguration_Initialize(&m_pki);
        m_pki.strPkiType = ownedText(OpcUa_PKI_Type_OpenSSL);
        m_pki.strTrustedCertificateListLocation = ownedText(m_store.file("trusted"));
    }
    void TearDown() override
    {
        OpcUa_CertificateStoreConfiguration_Clear(&m_pki);
        ClientTest::TearDown();
    }

    // Returns the final outcome of the connect, not just its start. The store and the client's
    // identity are fixed; the server certificate is what a test varies, and it need not be the one
    // the server would own. The byte strings are locals that last until the call returns.
    OpcUa_StatusCode connectSigned(const std::string& url, const TestCertificate& serverCertificate)
    {
        OpcUa_ByteString clientCertificate = clientIdentity().certificateValue();
        OpcUa_ByteString clientKey = byteStringOver(clientIdentity().privateKey);
        OpcUa_ByteString serverValue = serverCertificate.certificateValue();
        OpcUa_Channel_SecurityToken* pToken = nullptr;
        return OpcUa_Channel_Connect(m_channel, url.c_str(), OpcUa_TransportProfile_UaTcp, ChannelEvents::callback,
                                     &m_events, &clientCertificate, &clientKey, &serverValue, &m_pki,
                                     OpcUa_String_FromCString(OpcUa_SecurityPolicy_Basic256Sha256), 600000,
                                     OpcUa_MessageSecurityMode_Sign, &pToken, 20000);
    }

    TempDirectory m_store;
    OpcUa_CertificateStoreConfiguration m_pki{};
};

TEST_F(SecurityTest, TheOpenRequestNamesThePolicyTheClientAndTheServerCertificate)
{
    FakeServer server;
    // Hanging up instead of answering ends the connect at once and leaves exactly one chunk to
    // look at.
    server.onOpen([](FakeServer& self, const ClientChunk&) { self.closeConnection(); });
    EXPECT_EQ(connectSigned(server.url(), serverIdentity()), OpcUa_BadConnectionClosed);
    const std::vector<ClientChunk> chunks = server.chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].messageType, "OPN");
    // The channel has no id until the server assigns one, so the first request carries 0.
    EXPECT_EQ(chunks[0].channelId, 0u);
    EXPECT_EQ(chunks[0].policyUri, OpcUa_SecurityPolicy_Basic256Sha256);
    EXPECT_EQ(chunks[0].senderCertificate, asString(clientIdentity().certificate));
    EXPECT_EQ(chunks[0].receiverThumbprint, asString(thumbprintOf(serverIdentity().certificate)));
    // Encrypted for the server's 2048-bit key: whole blocks of 256 bytes
    // after the headers.
    const std::size_t headers = 12 + 4 + std::strlen(OpcUa_SecurityPolicy_Basic256Sha256) + 4 +
                                clientIdentity().certificate.size() + 4 + 20;
    // The 12 bytes are message type, chunk type, size and channel id (3 + 1 + 4 + 4); each 4 is
    // the length in front of a field, and 20 is the size of a SHA-1 thumbprint. With the 57
    // characters of the policy URI that makes 101 bytes plus the client certificate. The sequence
    // header is not counted, as it lies inside the encrypted blocks.
    EXPECT_EQ((chunks[0].raw.size() - headers) % 256, 0u);
}

TEST_F(SecurityTest, AServerCertificateTheStoreDoesNotTrustIsRefusedBeforeConnecting)
{
    FakeServer server;
    const TestCertificate& stranger = testCertificate(2048, 2);
    EXPECT_EQ(connectSigned(server.url(), stranger), OpcUa_BadCertificateUntrusted);
    // No connection was taken, so the certificate was judged before a socket was opened.
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(traced("Server certificate refused!")) << trace();

    // Without any store a secured channel is refused as well.
    OpcUa_ByteString clientCertificate = clientIdentity().certificateValue();
    OpcUa_ByteString clientKey = byteStringOver(clientIdentity().privateKey);
    // This certificate is in the trusted folder, so the refusal below can only come from the null
    // store. connectSigned always passes m_pki, hence the call written out here.
    OpcUa_ByteString serverValue = serverIdentity().certificateValue();
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    EXPECT_EQ(OpcUa_Channel_Connect(m_channel, server.url().c_str(), OpcUa_TransportProfile_UaTcp,
                                    ChannelEvents::callback, &m_events, &clientCertificate, &clientKey, &serverValue,
                                    nullptr, OpcUa_String_FromCString(OpcUa_SecurityPolicy_Basic256Sha256), 600000,
                                    OpcUa_MessageSecurityMode_SignAndEncrypt, &pToken, 20000),
              OpcUa_BadCertificateUntrusted);
    EXPECT_EQ(server.connections(), 0);
}

// The asymmetric header of an answer: the sender certificate and the
// receiver thumbprint it carries (null: none).
struct AnswerHeader
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // A function and not a text, so that the certificate is made when the test runs and not while
    // the suite is being registered. An empty result means no certificate.
    std::function<std::string()> senderCertificate;
    // The thumbprint sent is the right one, that of the client's certificate, since the client is
    // the receiver here.
    bool withThumbprint;
    OpcUa_StatusCode expected;
};

class AnswerHeaderTest : public SecurityTest, public ::testing::WithParamInterface<AnswerHeader>
{
};

TEST_P(AnswerHeaderTest, TheAnswerIsRefusedWithTheReason)
{
    FakeServer server;
    server.onOpen([](FakeServer& self, const ClientChunk&) {
        // Runs on the server's thread. Both texts are locals because openChunk takes pointers to
        // them, with null for a field left out. The body of 256 bytes is one RSA block for the
        // client's 2048-bit key, so its length alone is no reason to refuse it.
        const std::string sender = GetParam().senderCertificate();
        const std::string thumbprint = asString(thumbprintOf(clientIdentity().certificate));
        // Nothing of the body is read before the header passed.
        self.sendRaw(self.openChunk(1, OpcUa_SecurityPolicy_Basic256Sha256, sender.empty() ? nullptr : &sender,
                                    GetParam().withThumbprint ? &thumbprint : nullptr, std::string(256, '\x5A')));
    });
    // OpcUa_Bad stands for any Bad status: what fails first inside the
    // crypto library is its own business.
    const OpcUa_StatusCode uStatus = connectSigned(server.url(), serverIdentity());
    if (GetParam().expected == OpcUa_Bad)
        EXPECT_TRUE(OpcUa_IsBad(uStatus)) << std::hex << uStatus;
    else
        EXPECT_EQ(uStatus, GetParam().expected);
    // The refused answer must leave no half-open channel behind: a read is turned down by the
    // channel's state.
    EXPECT_EQ(read(1), OpcUa_BadInvalidState);
}

// The first four cases fail on the header itself. The last has the right sender and thumbprint, so
// it alone gets as far as the body, and its different status shows that.
INSTANTIATE_TEST_SUITE_P(
    Headers,
    AnswerHeaderTest,
    ::testing::Values(
        AnswerHeader{"SenderCertificateOneByteOff",
                     [] {
                         std::string certificate = asString(serverIdentity().certificate);
                         // Flips one bit in the middle, so 0x30 would become 0x31. The length
                         // stays the same, and only a comparison of the contents can notice.
                         certificate[certificate.size() / 2] ^= 0x01;
                         return certificate;
                     },
                     true, OpcUa_BadCertificateInvalid},
        AnswerHeader{"ThumbprintWithoutSender", [] { return std::string(); }, true, OpcUa_BadCertificateInvalid},
        AnswerHeader{"SenderWithoutThumbprint", [] { return asString(serverIdentity().certificate); }, false,
                     OpcUa_BadCertificateInvalid},
        AnswerHeader{"Unsecured", [] { return std::string(); }, false, OpcUa_BadCertificateInvalid},
        AnswerHeader{"BodyThatDoesNotOpen", [] { return asString(serverIdentity().certificate); }, true,
                     OpcUa_BadSecurityChecksFailed}),
    [](const ::testing::TestParamInfo<AnswerHeader>& info) { return std::string(info.param.name); });

} // namespace
