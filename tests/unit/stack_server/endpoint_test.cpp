// The endpoint with its default and installed services, answered over real
// secure channels of policy None.
#include "server_fixture.h"

namespace {

class EndpointTest : public ServerTest
{
};

TEST_F(EndpointTest, TheDefaultTableAnswersAReadWithBadNotImplementedAndTheRequestsHandle)
{
    TestEndpoint endpoint;
    ASSERT_TRUE(endpoint.isOpen());
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    Answer opened = client.openSecureChannel();
    ASSERT_TRUE(opened.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    Answer answer = client.read(4711);
    ASSERT_TRUE(answer.message.is(OpcUa_ServiceFault_EncodeableType)) << answer.errorStatus;
    const auto* fault = answer.message.as<OpcUa_ServiceFault>();
    EXPECT_EQ(fault->ResponseHeader.ServiceResult, OpcUa_BadNotImplemented);
    EXPECT_EQ(fault->ResponseHeader.RequestHandle, 4711u);
}

} // namespace
