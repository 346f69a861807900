// The client channel over plain HTTP: a request goes out as one POST of its
// encoding and its response comes back as the body of the answer; the raw
// server here is written with the HTTP tests' wire helpers.
#include "client_fixture.h"
#include "fakeserver.h"
#include "httpwire.h"

#include <thread>

using namespace kelvo;

namespace {

class HttpChannelTest : public ClientTest
{
};

TEST_F(HttpChannelTest, ARequestTravelsAsOnePostAndItsResponseAsTheAnswer)
{
    RawListener listener;
    ASSERT_TRUE(listener.isOpen());
    HttpMessage request;
    std::thread server([&] {
        RawConnection connection = listener.accept();
        std::string rest;
        if (!receiveMessage(connection, request, rest))
            return;
        OpcUa_EncodeableType* pType = nullptr;
        void* pObject = nullptr;
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        if (decodeMessage(request.body, &pType, &pObject))
        {
            response.ResponseHeader.RequestHandle = static_cast<OpcUa_RequestHeader*>(pObject)->RequestHandle;
            OpcUa_EncodeableObject_Delete(pType, &pObject);
        }
        const std::string body = encodeMessage(&OpcUa_ReadResponse_EncodeableType, &response);
        connection.sendAll(httpMessage("HTTP/1.1 200 OK", {"Content-Type: application/octet-stream"}, body));
        connection.waitForClose();
    });

    // The profile that allows SOAP/XML as well gets UA Binary all the same.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/kelvo";
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    ASSERT_EQ(OpcUa_Channel_Connect(m_channel, url.c_str(), OpcUa_TransportProfile_HttpsSoapOrBinary,
                                    ChannelEvents::callback, &m_events, nullptr, nullptr, nullptr, nullptr,
                                    OpcUa_String_FromCString(OpcUa_SecurityPolicy_None), 600000,
                                    OpcUa_MessageSecurityMode_None, &pToken, 20000),
              OpcUa_Good);
    EXPECT_TRUE(traced("OpcUa_Channel_BeginConnect: Encoding limited to UA Binary!\n")) << trace();
    ASSERT_NE(pToken, nullptr);
    EXPECT_EQ(pToken->eTokenType, OpcUa_Channel_SecurityTokenType_None);
    EXPECT_EQ(m_channel->TransportConnection, nullptr);

    OpcUa_ResponseHeader header;
    ASSERT_EQ(read(5, &header), OpcUa_Good);
    EXPECT_EQ(header.RequestHandle, 5u);
    EXPECT_EQ(OpcUa_Channel_Disconnect(m_channel), OpcUa_Good);
    server.join();
    EXPECT_EQ(request.startLine(), "POST /kelvo HTTP/1.1");
    EXPECT_EQ(request.header("OPCUA-SecurityPolicy"), OpcUa_SecurityPolicy_None);
}

} // namespace
