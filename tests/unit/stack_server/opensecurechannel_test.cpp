// OpenSecureChannel on the server: issuing and renewing channels with every
// policy, the checks of the request against the endpoint's policies, the
// client certificate's validation and the endpoint's say on it.
#include "server_fixture.h"

#include <cstring>

namespace {

using Change = std::function<void(OpcUa_OpenSecureChannelRequest&)>;

const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 10);
}

const TestCertificate& clientCertificate(int index = 0)
{
    return testCertificate(2048, 20 + index);
}

EndpointSettings securedSettings(const std::string& policyUri,
                                 OpcUa_UInt16 modes = OpcUa_Endpoint_SecurityMode_Sign |
                                                      OpcUa_Endpoint_SecurityMode_SignAndEncrypt)
{
    EndpointSettings settings;
    settings.policies = {{policyUri, modes}};
    settings.serverCertificate = &serverCertificate();
    return settings;
}

ClientSecurity securedClient(const std::string& policyUri, OpcUa_UInt32 mode, int certificate = 0)
{
    ClientSecurity security;
    security.policyUri = policyUri;
    security.securityMode = mode;
    security.clientCertificate = &clientCertificate(certificate);
    security.serverCertificate = serverCertificate().certificate;
    return security;
}

const OpcUa_OpenSecureChannelResponse* opened(const Answer& answer)
{
    return answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType)
               ? answer.message.as<OpcUa_OpenSecureChannelResponse>()
               : nullptr;
}

class OpenSecureChannelTest : public ServerTest
{
};

TEST_F(OpenSecureChannelTest, ANoneChannelGetsANonZeroIdAndTheOneByteNonce)
{
    TestEndpoint endpoint;
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    Answer answer = client.openSecureChannel();
    const auto* response = opened(answer);
    ASSERT_NE(response, nullptr) << std::hex << answer.errorStatus;
    EXPECT_NE(response->SecurityToken.ChannelId, 0u);
    EXPECT_EQ(response->SecurityToken.TokenId, 1u);
    EXPECT_EQ(client.serverNonce(), Bytes({0x01}));
    EXPECT_EQ(response->ResponseHeader.RequestHandle, 1000u);
    EXPECT_EQ(response->ResponseHeader.ServiceResult, OpcUa_Good);
    EndpointEvent event;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_EQ(event.channelId, response->SecurityToken.ChannelId);
    EXPECT_EQ(event.securityMode, OpcUa_Endpoint_SecurityMode_None);
    EXPECT_EQ(event.policyUri, OpcUa_SecurityPolicy_None);
    EXPECT_EQ(event.requestedLifetime, 600000u);
}

TEST_F(OpenSecureChannelTest, RequestedLifetimesAreRevisedIntoTheirRange)
{
    TestEndpoint endpoint;
    const std::pair<OpcUa_UInt32, OpcUa_UInt32> cases[] = {{0, 600000}, {5000000, 3600000}, {1000000, 1000000}};
    for (const auto& lifetime : cases)
    {
        TestClient client(endpoint.port());
        ASSERT_TRUE(client.connect());
        Answer answer = client.openSecureChannel(OpcUa_SecurityTokenRequestType_Issue, lifetime.first);
        const auto* response = opened(answer);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->SecurityToken.RevisedLifetime, lifetime.second) << lifetime.first;
    }
}

TEST_F(OpenSecureChannelTest, EachChannelOfAListenerHasItsOwnId)
{
    TestEndpoint endpoint;
    std::vector<OpcUa_UInt32> ids;
    for (int i = 0; i < 3; i++)
    {
        TestClient client(endpoint.port());
        ASSERT_TRUE(client.connect());
        ASSERT_NE(opened(client.openSecureChannel()), nullptr);
        ids.push_back(client.channelId());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
}

class SecuredOpenTest : public ServerTest, public ::testing::WithParamInterface<PolicyCase>
{
};

TEST_P(SecuredOpenTest, ATrustedClientOpensSignAndEncryptAndSign)
{
    TestEndpoint endpoint(securedSettings(GetParam().uri));
    ASSERT_TRUE(endpoint.isOpen());
    endpoint.trustList().trust(clientCertificate().certificate);
    for (OpcUa_UInt32 mode : {OpcUa_MessageSecurityMode_SignAndEncrypt, OpcUa_MessageSecurityMode_Sign})
    {
        TestClient client(endpoint.port(), securedClient(GetParam().uri, mode));
        ASSERT_TRUE(client.connect());
        Answer answer = client.openSecureChannel();
        const auto* response = opened(answer);
        ASSERT_NE(response, nullptr) << std::hex << answer.errorStatus;
        EXPECT_EQ(client.serverNonce().size(), std::string(GetParam().name) == "Basic128Rsa15" ? 16u : 32u);
        // The channel carries requests both ways.
        expectFault(client.read(7), OpcUa_BadNotImplemented, 7);
        // And a renewal keeps it going under the next token.
        Answer renewed = client.openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
        ASSERT_NE(opened(renewed), nullptr) << std::hex << renewed.errorStatus;
        EXPECT_EQ(client.tokenId(), 2u);
        expectFault(client.read(8), OpcUa_BadNotImplemented, 8);
    }
    EndpointEvent event;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_TRUE(event.certificate);
    EXPECT_EQ(event.policyUri, GetParam().uri);
    EXPECT_EQ(event.securityMode, OpcUa_Endpoint_SecurityMode_SignAndEncrypt);
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate));
    EXPECT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelRenewed));
}

TEST_P(SecuredOpenTest, AnUntrustedCertificateIsRefusedUnlessTheEndpointAnswersBadContinue)
{
    TestEndpoint endpoint(securedSettings(GetParam().uri));
    {
        TestClient client(endpoint.port(), securedClient(GetParam().uri, OpcUa_MessageSecurityMode_SignAndEncrypt));
        ASSERT_TRUE(client.connect());
        Answer answer = client.openSecureChannel();
        EXPECT_TRUE(answer.error);
        EXPECT_TRUE(OpcUa_IsBad(answer.errorStatus));
        EndpointEvent event;
        ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &event));
        EXPECT_EQ(event.status, answer.errorStatus);
    }
    endpoint.events().certificateAnswer = OpcUa_BadContinue;
    TestClient client(endpoint.port(), securedClient(GetParam().uri, OpcUa_MessageSecurityMode_SignAndEncrypt));
    ASSERT_TRUE(client.connect());
    Answer answer = client.openSecureChannel();
    EXPECT_NE(opened(answer), nullptr) << std::hex << answer.errorStatus;
}

INSTANTIATE_TEST_SUITE_P(Policies, SecuredOpenTest, ::testing::ValuesIn(securedPolicies()), policyName);

TEST_F(OpenSecureChannelTest, TheEndpointCanRefuseATrustedCertificate)
{
    TestEndpoint endpoint(securedSettings(OpcUa_SecurityPolicy_Basic256Sha256));
    endpoint.trustList().trust(clientCertificate().certificate);
    endpoint.events().certificateAnswer = OpcUa_BadCertificateRevoked;
    TestClient client(endpoint.port(),
                      securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt));
    ASSERT_TRUE(client.connect());
    expectRefused(client.openSecureChannel(), OpcUa_BadCertificateRevoked, endpoint.events(),
                  eOpcUa_Endpoint_Event_SecureChannelOpened);
}

// Requests a client may send that the server refuses, each with the status
// the connection's Error message carries.
struct RefusedOpen
{
    const char* name;
    EndpointSettings (*endpoint)();
    ClientSecurity (*client)();
    Change change;
    OpcUa_StatusCode expected;
};

EndpointSettings noneEndpoint()
{
    return EndpointSettings();
}

EndpointSettings basic256Endpoint()
{
    return securedSettings(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt);
}

ClientSecurity noneClient()
{
    return ClientSecurity();
}

ClientSecurity signAndEncryptClient()
{
    return securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt);
}

ClientSecurity signClient()
{
    return securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_Sign);
}

ClientSecurity unofferedPolicyClient()
{
    return securedClient(OpcUa_SecurityPolicy_Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt);
}

std::string refusedName(const ::testing::TestParamInfo<RefusedOpen>& info)
{
    return info.param.name;
}

class RefusedOpenTest : public ServerTest, public ::testing::WithParamInterface<RefusedOpen>
{
};

TEST_P(RefusedOpenTest, TheConnectionGetsAnErrorMessageAndTheChannelIsReportedClosed)
{
    TestEndpoint endpoint(GetParam().endpoint());
    endpoint.trustList().trust(clientCertificate().certificate);
    TestClient client(endpoint.port(), GetParam().client());
    ASSERT_TRUE(client.connect());
    expectRefused(client.openSecureChannel(OpcUa_SecurityTokenRequestType_Issue, 600000, GetParam().change),
                  GetParam().expected, endpoint.events(), eOpcUa_Endpoint_Event_SecureChannelClosed);
    EXPECT_TRUE(client.waitForClose());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedOpenTest,
    ::testing::Values(
        RefusedOpen{"RenewWithoutChannel", noneEndpoint, noneClient,
                    [](OpcUa_OpenSecureChannelRequest& r) { r.RequestType = OpcUa_SecurityTokenRequestType_Renew; },
                    OpcUa_BadRequestTypeInvalid},
        RefusedOpen{"SignWithoutCertificates", noneEndpoint, noneClient,
                    [](OpcUa_OpenSecureChannelRequest& r) { r.SecurityMode = OpcUa_MessageSecurityMode_Sign; },
                    OpcUa_BadSecurityChecksFailed},
        RefusedOpen{"ModeOutsideTheThree", basic256Endpoint, signAndEncryptClient,
                    [](OpcUa_OpenSecureChannelRequest& r) { r.SecurityMode = 7; }, OpcUa_BadSecurityModeRejected},
        RefusedOpen{"InvalidMode", noneEndpoint, noneClient,
                    [](OpcUa_OpenSecureChannelRequest& r) { r.SecurityMode = OpcUa_MessageSecurityMode_Invalid; },
                    OpcUa_BadSecurityChecksFailed},
        RefusedOpen{"ModeNotOffered", basic256Endpoint, signClient, nullptr, OpcUa_BadSecurityModeRejected},
        RefusedOpen{"PolicyNotOffered", basic256Endpoint, unofferedPolicyClient, nullptr,
                    OpcUa_BadSecurityPolicyRejected}),
    refusedName);

TEST_F(OpenSecureChannelTest, CertificatesWithTheNonePolicyAreRefusedInAnyLetterCase)
{
    TestEndpoint endpoint(securedSettings(OpcUa_SecurityPolicy_Basic256Sha256));
    for (const char* uri : {OpcUa_SecurityPolicy_None, "HTTP://OPCFOUNDATION.ORG/UA/SECURITYPOLICY#NONE"})
    {
        ClientSecurity security = securedClient(OpcUa_SecurityPolicy_Basic256Sha256,
                                                OpcUa_MessageSecurityMode_SignAndEncrypt);
        TestClient client(endpoint.port(), security);
        ASSERT_TRUE(client.connect());
        Bytes chunk = client.openSecureChannelChunk(OpcUa_SecurityTokenRequestType_Issue, 600000);
        // The policy URI is the first field after the channel id: swap it.
        const uint32_t length = readUInt32(chunk, 12);
        Bytes patched(chunk.begin(), chunk.begin() + 12);
        patched.resize(16);
        writeUInt32(patched, 12, static_cast<uint32_t>(std::strlen(uri)));
        patched.insert(patched.end(), uri, uri + std::strlen(uri));
        patched.insert(patched.end(), chunk.begin() + 16 + length, chunk.end());
        writeUInt32(patched, 4, static_cast<uint32_t>(patched.size()));
        ASSERT_TRUE(client.send(patched));
        Answer answer = client.receive();
        EXPECT_TRUE(answer.error) << uri;
        EXPECT_EQ(answer.errorStatus, OpcUa_Bad) << uri;
    }
}

TEST_F(OpenSecureChannelTest, AnEndpointWithoutNoneOpensADiscoveryOnlyChannel)
{
    TestEndpoint endpoint(basic256Endpoint());
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    ASSERT_NE(opened(client.openSecureChannel()), nullptr);

    OpcUa_GetEndpointsRequest request;
    OpcUa_GetEndpointsRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = 31;
    expectFault(client.call(&request, &OpcUa_GetEndpointsRequest_EncodeableType), OpcUa_BadNotImplemented, 31);
    expectRefused(client.read(32), OpcUa_BadSecurityPolicyRejected, endpoint.events(),
                  eOpcUa_Endpoint_Event_SecureChannelClosed);
}

// Renewals that change what the channel was opened with.
struct RefusedRenewal
{
    const char* name;
    ClientSecurity renewal;
    OpcUa_StatusCode expected;
};

class RefusedRenewalTest : public ServerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(RefusedRenewalTest, RenewalWithAnotherPolicyModeOrCertificateIsRefused)
{
    EndpointSettings settings;
    settings.policies = {{OpcUa_SecurityPolicy_Basic256Sha256,
                          OpcUa_Endpoint_SecurityMode_Sign | OpcUa_Endpoint_SecurityMode_SignAndEncrypt},
                         {OpcUa_SecurityPolicy_Basic256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt}};
    settings.serverCertificate = &serverCertificate();
    TestEndpoint endpoint(settings);
    endpoint.trustList().trust(clientCertificate(0).certificate);
    endpoint.trustList().trust(clientCertificate(1).certificate);
    const RefusedRenewal cases[] = {
        {"policy", securedClient(OpcUa_SecurityPolicy_Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt),
         OpcUa_BadSecurityPolicyRejected},
        {"mode", securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_Sign),
         OpcUa_BadSecurityPolicyRejected},
        {"certificate", securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt, 1),
         OpcUa_BadCertificateInvalid},
    };
    const RefusedRenewal& refused = cases[GetParam()];
    TestClient client(endpoint.port(),
                      securedClient(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt));
    ASSERT_TRUE(client.connect());
    ASSERT_NE(opened(client.openSecureChannel()), nullptr);
    const OpcUa_UInt32 channelId = client.channelId();
    TestClient renewal(endpoint.port(), refused.renewal);
    // The renewal's chunk comes from a client of the new settings naming
    // the open channel, sent on the channel's own connection.
    renewal.pretendChannel(client);
    Bytes chunk = renewal.openSecureChannelChunk(OpcUa_SecurityTokenRequestType_Renew, 600000);
    ASSERT_TRUE(client.send(chunk));
    SCOPED_TRACE(refused.name);
    expectRefused(client.receive(), refused.expected, endpoint.events(), eOpcUa_Endpoint_Event_SecureChannelClosed);
    EXPECT_EQ(endpoint.events().all().back().channelId, channelId);
}

INSTANTIATE_TEST_SUITE_P(Changes, RefusedRenewalTest, ::testing::Values(0, 1, 2));

TEST_F(OpenSecureChannelTest, AnOpenChunkMarkedIntermediateIsRefused)
{
    TestEndpoint endpoint;
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    Bytes chunk = client.openSecureChannelChunk(OpcUa_SecurityTokenRequestType_Issue, 600000);
    chunk[3] = 'C';
    ASSERT_TRUE(client.send(chunk));
    Answer answer = client.receive();
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadNotSupported);
}

TEST_F(OpenSecureChannelTest, ARenewalOverANewConnectionTakesTheChannelOver)
{
    TestEndpoint endpoint;
    TestClient first(endpoint.port());
    ASSERT_TRUE(first.connect());
    ASSERT_NE(opened(first.openSecureChannel()), nullptr);
    const OpcUa_UInt32 channelId = first.channelId();
    first.connection() = kelvo::RawConnection();
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_TransportConnectionClosed));

    // The same client state on a new connection.
    ASSERT_TRUE(first.connect());
    Answer answer = first.openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
    const auto* response = opened(answer);
    ASSERT_NE(response, nullptr) << std::hex << answer.errorStatus;
    EXPECT_EQ(response->SecurityToken.ChannelId, channelId);
    EXPECT_EQ(response->SecurityToken.TokenId, 2u);
    expectFault(first.read(5), OpcUa_BadNotImplemented, 5);
}

TEST_F(OpenSecureChannelTest, ARenewalOfAChannelBoundToAnotherConnectionIsRefused)
{
    TestEndpoint endpoint;
    TestClient owner(endpoint.port());
    ASSERT_TRUE(owner.connect());
    ASSERT_NE(opened(owner.openSecureChannel()), nullptr);
    TestClient intruder(endpoint.port());
    ASSERT_TRUE(intruder.connect());
    intruder.pretendChannel(owner);
    Answer answer = intruder.openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadSecureChannelIdInvalid);
    // The owner's channel goes on.
    expectFault(owner.read(9), OpcUa_BadNotImplemented, 9);
}

} // namespace
