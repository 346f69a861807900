// node-opcua clients against an endpoint of this stack: they open secure
// channels with every policy (the client's certificate trusted by the
// endpoint) and send a Read without a session, answered by the default
// service table or by a service the test installs.
#include "server_fixture.h"

#include "opcua_core.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Runs the node client and returns the line it printed.
std::string runNodeClient(const std::string& arguments, const std::string& limits = std::string())
{
    // The limits travel as an environment variable in front of the command and are left out
    // altogether when empty. Basic128Rsa15 encrypts with RSA PKCS #1 v1.5 padding, which Node
    // releases with the named change refuse to decrypt unless the switch reverts it. Standard
    // error is joined to the output so that a failing test can show the client's messages. The
    // arguments go in as they are: the caller has quoted its paths.
    const std::string command = (limits.empty() ? std::string() : "KELVO_LIMITS='" + limits + "' ") + "NODE_PATH='" +
                                KELVO_PEER_MODULES + "' '" + KELVO_NODE_EXECUTABLE +
                                "' --security-revert=CVE-2023-46809 '" + KELVO_SERVER_CLIENT_SCRIPT + "' " +
                                arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "FAILED popen";
    std::string output;
    char buffer[512];
    // fgets hands over at most 511 characters at a time. Longer lines arrive in pieces and are
    // joined again by appending.
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    // node-opcua may log before the answer: the answer is the last line.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // The line ends have to be gone by now, or the text after the last one would be empty.
    // "log\nVALUE 5" gives "VALUE 5", and output without any line break is taken whole.
    const std::string line = output.substr(output.find_last_of('\n') == std::string::npos ? 0
                                                                                         : output.find_last_of('\n') + 1);
    // On failure the full output is returned instead of the last line. It starts with FAILED,
    // which none of the expected answers do, so the tests fail and print it.
    return status == 0 ? line : "FAILED exit " + std::to_string(status) + ": " + output;
}

// Splits at white space. Runs of blanks give no empty words, so the tests can check the number of
// words before they index them.
std::vector<std::string> fields(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

// A folder of the files the node client reads: its certificate and key as
// PEM, the server's certificate as DER, and its own PKI folder.
class ClientFiles
{
public:
    ClientFiles(const TestCertificate& client, const TestCertificate& server)
    {
        // mkdtemp overwrites the six X in place, which is why it gets the string's own writable
        // buffer. On success pattern holds the name of the new folder.
        std::string pattern = ::testing::TempDir() + "kelvo_server_peer_XXXXXX";
        m_folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : ::testing::TempDir();
        // The d2i functions move the pointer they are given past what they have read. A separate
        // variable takes that movement, and it is set anew before the key is parsed.
        const unsigned char* der = client.certificate.data();
        X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(client.certificate.size()));
        der = client.privateKey.data();
        EVP_PKEY* key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &der, static_cast<long>(client.privateKey.size()));
        FILE* file = std::fopen(certificatePath().c_str(), "w");
        if (file != nullptr && certificate != nullptr)
            PEM_write_X509(file, certificate);
        if (file != nullptr)
            std::fclose(file);
        file = std::fopen(keyPath().c_str(), "w");
        // Without a cipher and a password the key is written in the clear, so the client can load
        // it from the path alone.
        if (file != nullptr && key != nullptr)
            PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        if (file != nullptr)
            std::fclose(file);
        X509_free(certificate);
        EVP_PKEY_free(key);
        // The server's certificate is DER already and is written byte for byte, hence the binary
        // mode. The stream is a temporary: it is flushed and closed at the end of this statement,
        // before any client can run.
        std::ofstream(serverPath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(server.certificate.data()),
                   static_cast<std::streamsize>(server.certificate.size()));
    }
    ~ClientFiles() { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    // Only a name inside the folder: the constructor does not create it.
    std::string pkiFolder() const { return m_folder + "/pki"; }
    std::string certificatePath() const { return m_folder + "/client.pem"; }
    std::string keyPath() const { return m_folder + "/client.key"; }
    std::string serverPath() const { return m_folder + "/server.der"; }

private:
    std::string m_folder;
};

// What the endpoint's GetEndpoints tells: one description per policy it
// offers. A client reads its endpoints right after it opened its channel.
struct Offer
{
    std::string url;
    // Stays empty in the None case, and getEndpointsAnswer then leaves the certificate out of its
    // descriptions.
    Bytes certificate;
    std::vector<std::pair<std::string, OpcUa_Int32>> endpoints; // policy and mode
};
// getEndpointsAnswer is a plain function and reaches the running test's data through this pointer.
// openEndpoint sets it before a client is started, and TearDown clears it after the endpoint is
// gone. There is one pointer, so only one such endpoint can be served at a time.
Offer* g_offer = nullptr;

// The target is initialized first because AttachCopy expects a valid string. The text is copied,
// so the temporaries made from literals at the calls may end right after.
void copyString(OpcUa_String* target, const std::string& text)
{
    OpcUa_String_Initialize(target);
    OpcUa_String_AttachCopy(target, text.c_str());
}

OpcUa_StatusCode getEndpointsAnswer(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader* pRequestHeader,
                                    const OpcUa_String*, OpcUa_Int32, const OpcUa_String*, OpcUa_Int32,
                                    const OpcUa_String*, OpcUa_ResponseHeader* pResponseHeader,
                                    OpcUa_Int32* pNoOfEndpoints, OpcUa_EndpointDescription** pEndpoints)
{
    // The client matches an answer to its request by this handle, so it is echoed and not made up.
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    // At least 1, since openEndpoint always offers None. A secured policy adds its two modes,
    // which makes 3 descriptions.
    const auto count = static_cast<OpcUa_Int32>(g_offer->endpoints.size());
    *pEndpoints = static_cast<OpcUa_EndpointDescription*>(OpcUa_Memory_Alloc(sizeof(OpcUa_EndpointDescription) * count));
    *pNoOfEndpoints = count;
    for (OpcUa_Int32 i = 0; i < count; i++)
    {
        OpcUa_EndpointDescription& endpoint = (*pEndpoints)[i];
        // The array comes from plain allocation and holds undefined bytes. Initializing gives the
        // fields not set below, such as the certificate in the None case, their empty values.
        OpcUa_EndpointDescription_Initialize(&endpoint);
        copyString(&endpoint.EndpointUrl, g_offer->url);
        copyString(&endpoint.Server.ApplicationUri, "urn:kelvo:server-test");
        endpoint.Server.ApplicationType = OpcUa_ApplicationType_Server;
        if (!g_offer->certificate.empty())
        {
            endpoint.ServerCertificate.Length = static_cast<OpcUa_Int32>(g_offer->certificate.size());
            // The certificate is copied into memory from the stack's allocator, like the rest of
            // the response, and does not point into g_offer.
            endpoint.ServerCertificate.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(g_offer->certificate.size()));
            std::memcpy(endpoint.ServerCertificate.Data, g_offer->certificate.data(), g_offer->certificate.size());
        }
        copyString(&endpoint.SecurityPolicyUri, g_offer->endpoints[i].first);
        endpoint.SecurityMode = g_offer->endpoints[i].second;
        copyString(&endpoint.TransportProfileUri, OpcUa_TransportProfile_UaTcp);
        endpoint.NoOfUserIdentityTokens = 1;
        // The client is told of one way to identify a user, anonymous, so it needs no credentials
        // to use the endpoint.
        endpoint.UserIdentityTokens = static_cast<OpcUa_UserTokenPolicy*>(OpcUa_Memory_Alloc(sizeof(OpcUa_UserTokenPolicy)));
        OpcUa_UserTokenPolicy_Initialize(endpoint.UserIdentityTokens);
        copyString(&endpoint.UserIdentityTokens->PolicyId, "anonymous");
        endpoint.UserIdentityTokens->TokenType = OpcUa_UserTokenType_Anonymous;
    }
    return OpcUa_Good;
}

struct PeerCase
{
    const char* policy; // node-opcua's name of it
    // The same policy as the stack names it. The endpoint is set up with this one, while the
    // client gets the short name on its command line.
    const char* uri;
    const char* mode;
};

std::string peerCaseName(const ::testing::TestParamInfo<PeerCase>& info)
{
    // googletest wants names that are unique and made of letters, digits or underscores. Adding
    // the mode keeps the two Basic256Sha256 cases apart: Basic256Sha256SignAndEncrypt and
    // Basic256Sha256Sign.
    return std::string(info.param.policy) + info.param.mode;
}

class ServerWithNodeClients : public ServerTest, public ::testing::WithParamInterface<PeerCase>
{
protected:
    // The endpoint offers the case's policy (and None, so that a client of
    // None is served too), with a trusted client certificate, and tells its
    // endpoints; the stack's default services answer the rest, unless the
    // test installs a Read.
    void openEndpoint(OpcUa_ServerApi_PfnRead* pfnRead = nullptr)
    {
        // The records are copied because their Invoke is replaced below. Changing the stack's own
        // table would carry over into other tests in the same process. The table ends with a null
        // pointer.
        for (OpcUa_ServiceType** service = OpcUa_SupportedServiceTypes; *service != nullptr; ++service)
            m_records.push_back(**service);
        for (OpcUa_ServiceType& record : m_records)
        {
            if (record.RequestTypeId == OpcUa_GetEndpointsRequest_EncodeableType.TypeId)
                record.Invoke = invokeFunction(getEndpointsAnswer);
            if (record.RequestTypeId == OpcUa_ReadRequest_EncodeableType.TypeId && pfnRead != nullptr)
                record.Invoke = invokeFunction(pfnRead);
        }
        // Pointers are taken only once m_records is complete: a vector that still grows may move
        // its elements and leave them dangling. The closing null marks the end of the list, as in
        // the stack's table.
        for (OpcUa_ServiceType& record : m_records)
            m_services.push_back(&record);
        m_services.push_back(nullptr);

        EndpointSettings settings;
        settings.services = m_services.data();
        settings.policies = {{OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None}};
        m_offer.endpoints = {{OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None}};
        if (std::string(GetParam().policy) != "None")
        {
            // The endpoint takes the modes of a policy as bits in one entry, while a description
            // carries a single mode. So the offer gets two entries for this one setting.
            settings.policies.emplace_back(GetParam().uri, OpcUa_Endpoint_SecurityMode_Sign |
                                                               OpcUa_Endpoint_SecurityMode_SignAndEncrypt);
            settings.serverCertificate = &testCertificate(2048, 40);
            m_offer.certificate = settings.serverCertificate->certificate;
            m_offer.endpoints.emplace_back(GetParam().uri, OpcUa_MessageSecurityMode_Sign);
            m_offer.endpoints.emplace_back(GetParam().uri, OpcUa_MessageSecurityMode_SignAndEncrypt);
        }
        m_endpoint = std::make_unique<TestEndpoint>(settings);
        ASSERT_TRUE(m_endpoint->isOpen());
        // The URL is read from the opened endpoint, and the offer is complete before g_offer
        // points to it.
        m_offer.url = m_endpoint->url();
        g_offer = &m_offer;
        // Certificate 41 is the client's and 40 the server's. The one trusted here must be the one
        // written to the client's files, or a secured channel would be refused.
        m_endpoint->trustList().trust(testCertificate(2048, 41).certificate);
        m_files = std::make_unique<ClientFiles>(testCertificate(2048, 41), testCertificate(2048, 40));
    }
    void TearDown() override
    {
        // The endpoint goes first, because its services read g_offer and its table lies in
        // m_services. A skipped case never called openEndpoint, and resetting the empty pointers
        // then does nothing.
        m_endpoint.reset();
        m_files.reset();
        g_offer = nullptr;
        ServerTest::TearDown();
    }

    // limits: "<max chunk count>,<max message size>,<nodes>" for a client
    // that states them and reads that many nodes, then one.
    std::string readWithNode(const std::string& limits = std::string()) const
    {
        std::string arguments = m_endpoint->url() + " " + GetParam().policy + " " + GetParam().mode + " '" +
                                m_files->pkiFolder() + "'";
        // The script's arguments go by position: URL, policy, mode, PKI folder, then certificate,
        // key and server certificate. The last three are left out for None, which has no use for
        // them.
        if (std::string(GetParam().policy) != "None")
            arguments += " '" + m_files->certificatePath() + "' '" + m_files->keyPath() + "' '" +
                         m_files->serverPath() + "'";
        return runNodeClient(arguments, limits);
    }

    std::unique_ptr<TestEndpoint> m_endpoint;
    std::unique_ptr<ClientFiles> m_files;
    Offer m_offer;
    std::vector<OpcUa_ServiceType> m_records;
    // Points into m_records, and the endpoint was given this vector's data. Neither may be changed
    // while m_endpoint exists.
    std::vector<OpcUa_ServiceType*> m_services;
};

TEST_P(ServerWithNodeClients, AReadAnsweredByTheDefaultTableIsAFaultWithTheRequestsHandle)
{
    openEndpoint();
    const std::string line = readWithNode();
    const std::vector<std::string> words = fields(line);
    // The line reads FAULT, status, then two handles. Its word count is asserted first because the
    // checks below index into it, and a FAILED line is shown in full.
    ASSERT_EQ(words.size(), 4u) << line;
    EXPECT_EQ(words[0], "FAULT") << line;
    EXPECT_EQ(std::stoul(words[1]), OpcUa_BadNotImplemented) << line;
    EXPECT_EQ(words[2], words[3]) << "the fault carries the request's handle";
    EndpointEvent event;
    // The endpoint's own view of the channel. It offers None beside the case's policy, so the
    // policy of the event is what proves that the client did not simply connect without security.
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_EQ(event.policyUri, GetParam().uri);
}

TEST_P(ServerWithNodeClients, AnInstalledServiceAnswersTheReadWithAValue)
{
    // With a Read installed the default fault must be gone, and the whole line is compared, value
    // included.
    openEndpoint(readWithValues);
    const std::string line = readWithNode();
    EXPECT_EQ(line, "VALUE " + std::to_string(kReadValue));
}

// Answers every node with a text of 1,000 characters: a Read of 100 nodes
// asks in one small chunk and is answered with about 100 KB.
constexpr std::size_t kTextLength = 1000;
OpcUa_StatusCode readLongTexts(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader* pRequestHeader, OpcUa_Double,
                               OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId*,
                               OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32* pNoOfResults,
                               OpcUa_DataValue** pResults, OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    const std::string text(kTextLength, 't');
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    // With no nodes the outputs are left untouched and the answer is Good without results.
    if (nodeCount <= 0)
        return OpcUa_Good;
    *pResults = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * nodeCount));
    // The count is set only after this check, so a failed allocation never leaves a count without
    // an array behind it.
    if (*pResults == nullptr)
        return OpcUa_BadOutOfMemory;
    *pNoOfResults = nodeCount;
    for (OpcUa_Int32 i = 0; i < nodeCount; i++)
    {
        // The allocated memory is undefined until this call. It gives status, timestamps and the
        // rest of the value their defaults before the type and text are filled in.
        OpcUa_DataValue_Initialize(&(*pResults)[i]);
        (*pResults)[i].Value.Datatype = OpcUaType_String;
        OpcUa_String_AttachCopy(&(*pResults)[i].Value.Value.String, text.c_str());
    }
    return OpcUa_Good;
}

// A response past the client's chunk count or message size: the client
// reads a fault with BadResponseTooLarge for that request, and its next
// Read on the same channel is answered.
TEST_P(ServerWithNodeClients, AResponseTooLargeForTheClientFailsOnlyThatRead)
{
    // None and one policy that pads and encrypts: the others seal alike.
    if (std::string(GetParam().policy) != "None" &&
        std::string(GetParam().policy) + GetParam().mode != "Basic256Sha256SignAndEncrypt")
        GTEST_SKIP() << "sealed like Basic256Sha256 SignAndEncrypt";
    openEndpoint(readLongTexts);
    // Each entry sets one limit and leaves the other at 0, which means none. 100 nodes of 1,000
    // characters make 100,000 bytes of text: too much for a single chunk in the first case, and
    // above 65,536 bytes in the second. The following Read of one node carries about 1,000 bytes
    // and fits both.
    for (const char* limits : {"1,0,100", "0,65536,100"})
    {
        SCOPED_TRACE(limits);
        const std::string line = readWithNode(limits);
        const std::vector<std::string> words = fields(line);
        // Seven words: FAULT, status and two handles for the large Read, then THEN, TEXT and the
        // length for the small one.
        ASSERT_EQ(words.size(), 7u) << line;
        EXPECT_EQ(words[0], "FAULT") << line;
        EXPECT_EQ(std::stoul(words[1]), OpcUa_BadResponseTooLarge) << line;
        EXPECT_EQ(words[2], words[3]) << "the fault carries the request's handle";
        EXPECT_EQ(words[4], "THEN");
        // The length of the text shows that the second Read brought its full answer, so the
        // channel survived the refused response.
        EXPECT_EQ(words[5] + " " + words[6], "TEXT " + std::to_string(kTextLength)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Policies, ServerWithNodeClients,
    ::testing::Values(PeerCase{"None", OpcUa_SecurityPolicy_None, "None"},
                      PeerCase{"Basic128Rsa15", OpcUa_SecurityPolicy_Basic128Rsa15, "SignAndEncrypt"},
                      PeerCase{"Basic256", OpcUa_SecurityPolicy_Basic256, "SignAndEncrypt"},
                      PeerCase{"Basic256Sha256", OpcUa_SecurityPolicy_Basic256Sha256, "SignAndEncrypt"},
                      PeerCase{"Basic256Sha256", OpcUa_SecurityPolicy_Basic256Sha256, "Sign"}),
    peerCaseName);

} // namespace
