// Channels whose client went without closing them: each is kept for a
// renewal over a new connection, up to a bound, so that a peer opening and
// dropping channels in a loop leaves the endpoint's memory where it was.
#include "server_fixture.h"

#include "heapbytes.h"
#include "waituntil.h"
#include "opcua_securelistener_channelmanager.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr OpcUa_UInt32 kKept = OpcUa_SecureListener_ChannelManager_MaxUnbound;

const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 10);
}

const TestCertificate& clientCertificate()
{
    return testCertificate(2048, 20);
}

bool opened(const Answer& answer)
{
    return answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType);
}

class DroppedChannelTest : public ServerTest
{
protected:
    // Opens a channel on a new connection of the client, then drops the
    // connection and waits until the endpoint saw it go: the dropped-th
    // channel lost since the events were last cleared. The client keeps
    // its channel's state for a renewal.
    void openAndDrop(TestEndpoint& endpoint, TestClient& client, size_t dropped)
    {
        ASSERT_TRUE(client.connect());
        Answer answer = client.openSecureChannel();
        ASSERT_TRUE(opened(answer)) << std::hex << answer.errorStatus;
        drop(endpoint, client, dropped);
    }
    void drop(TestEndpoint& endpoint, TestClient& client, size_t dropped)
    {
        client.connection() = kelvo::RawConnection();
        ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_TransportConnectionClosed, nullptr, dropped));
    }
};

// The channels the endpoint gave up for room: reported closed, as one
// whose lifetime ran out.
std::vector<OpcUa_UInt32> givenUp(EndpointEvents& events)
{
    std::vector<OpcUa_UInt32> ids;
    for (const EndpointEvent& event : events.all())
        if (event.event == eOpcUa_Endpoint_Event_SecureChannelClosed && event.channelId != 0)
        {
            EXPECT_EQ(event.status, OpcUa_BadSecureChannelClosed) << event.channelId;
            ids.push_back(event.channelId);
        }
    return ids;
}

TEST_F(DroppedChannelTest, ADroppedChannelIsTakenOverWithinTheBoundAndTheFirstToGoGivesWayPastIt)
{
    EndpointSettings settings;
    settings.policies = {{OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None},
                         {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt}};
    settings.serverCertificate = &serverCertificate();
    // The endpoint's trace tells which channel went and why.
    const TraceFile trace("kelvo_dropped");
    TestEndpoint endpoint(settings);
    ASSERT_TRUE(endpoint.isOpen());
    endpoint.trustList().trust(clientCertificate().certificate);

    TestClient stays(endpoint.port());
    ASSERT_TRUE(stays.connect());
    ASSERT_TRUE(opened(stays.openSecureChannel()));

    ClientSecurity security;
    security.policyUri = OpcUa_SecurityPolicy_Basic256Sha256;
    security.securityMode = OpcUa_MessageSecurityMode_SignAndEncrypt;
    security.clientCertificate = &clientCertificate();
    security.serverCertificate = serverCertificate().certificate;
    TestClient secured(endpoint.port(), security);
    size_t dropped = 0;
    openAndDrop(endpoint, secured, ++dropped);
    std::vector<std::unique_ptr<TestClient>> others;
    while (dropped < kKept)
    {
        others.push_back(std::make_unique<TestClient>(endpoint.port()));
        openAndDrop(endpoint, *others.back(), ++dropped);
    }
    EXPECT_TRUE(givenUp(endpoint.events()).empty()) << "as many as the bound are kept";

    // The first to go comes back over a new connection and goes on.
    const OpcUa_UInt32 securedId = secured.channelId();
    ASSERT_TRUE(secured.connect());
    Answer renewed = secured.openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
    ASSERT_TRUE(opened(renewed)) << std::hex << renewed.errorStatus;
    EXPECT_EQ(secured.channelId(), securedId);
    expectFault(secured.read(5), OpcUa_BadNotImplemented, 5);
    // And goes again: now the last of them to have gone.
    drop(endpoint, secured, ++dropped);

    // One more than the bound: the one that went first gives way, and
    // only that one.
    TestClient extra(endpoint.port());
    openAndDrop(endpoint, extra, ++dropped);
    // (Reported on the network thread after the drop that made it go.)
    ASSERT_TRUE(kelvo::waitUntil([&] { return !givenUp(endpoint.events()).empty(); }));
    EXPECT_EQ(givenUp(endpoint.events()), std::vector<OpcUa_UInt32>{others[0]->channelId()});

    ASSERT_TRUE(others[0]->connect());
    Answer refused = others[0]->openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
    EXPECT_TRUE(refused.error);
    EXPECT_EQ(refused.errorStatus, OpcUa_BadSecureChannelIdInvalid);
    // Its client is told why, and so is the trace.
    EXPECT_EQ(refused.errorReason, "SecureChannel " + std::to_string(others[0]->channelId())
                                       + " was given up for room: the server keeps "
                                       + std::to_string(kKept) + " channels without a connection, and it had gone "
                                       + "the longest.");
    EXPECT_TRUE(kelvo::waitUntil([&] {
        return trace.count("SecureChannel " + std::to_string(others[0]->channelId()) + " given up for room!") == 1;
    }));
    EXPECT_EQ(trace.count("timed out!"), 0u);
    ASSERT_TRUE(others[1]->connect());
    Answer taken = others[1]->openSecureChannel(OpcUa_SecurityTokenRequestType_Renew);
    ASSERT_TRUE(opened(taken)) << std::hex << taken.errorStatus;
    expectFault(others[1]->read(6), OpcUa_BadNotImplemented, 6);
    // No channel with a connection gave way for room.
    expectFault(stays.read(7), OpcUa_BadNotImplemented, 7);
}

// A peer that opens channels and drops their connections in a loop: what
// the endpoint keeps of them stays within the bound, so its heap after ten
// thousand is about what it was after the first few dozen.
TEST_F(DroppedChannelTest, OpeningAndDroppingChannelsInALoopLeavesTheHeapWhereItWas)
{
    TestEndpoint endpoint;
    ASSERT_TRUE(endpoint.isOpen());
    // In rounds, each waited for and its events forgotten: the test's own
    // record of them is not the endpoint's to carry.
    auto openAndDropRound = [&](int count) {
        for (int i = 0; i < count; i++)
        {
            TestClient client(endpoint.port());
            openAndDrop(endpoint, client, size_t(i) + 1);
            if (HasFatalFailure())
                return;
        }
        endpoint.events().clear();
    };
    // Past the bound first, so that the table holds all it will keep.
    openAndDropRound(int(2 * kKept));
    ASSERT_FALSE(HasFatalFailure());
    const std::int64_t before = kelvo::heapBytesInUse();
    constexpr int kChannels = 10000;
    constexpr int kRound = 500;
    for (int done = 0; done < kChannels; done += kRound)
    {
        openAndDropRound(kRound);
        ASSERT_FALSE(HasFatalFailure()) << done;
    }
    const std::int64_t after = kelvo::heapBytesInUse();
    std::cout << "heap after " << 2 * kKept << " dropped channels: " << before << " bytes, after " << kChannels
              << " more: " << after << " bytes (" << (after - before) / kChannels << " per channel)" << std::endl;
    EXPECT_LE(double(after), 1.2 * double(before));
}

} // namespace
