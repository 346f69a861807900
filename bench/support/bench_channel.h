// What the stack's round-trip benchmarks share: an endpoint of this stack on
// 127.0.0.1 offering None and Basic256Sha256 SignAndEncrypt with a Read
// service of the benchmark's own, and this stack's client channel; each
// trusts the other's certificate.
#pragma once

#include "opcua_channel.h"
#include "server_fixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelvo_bench {

struct Security
{
    const char* name;
    const char* policyUri;
    OpcUa_MessageSecurityMode mode;
};

// None, then Basic256Sha256 SignAndEncrypt.
extern const Security kSecurities[2];

const TestCertificate& serverCertificate();
const TestCertificate& clientCertificate();

// Read answers with the function; every other service with the stack's
// default.
class BenchEndpoint
{
public:
    explicit BenchEndpoint(OpcUa_ServiceType_InvokeFunction* pfnRead);

    bool isOpen() const { return m_endpoint->isOpen(); }
    std::uint16_t port() const { return m_endpoint->port(); }

private:
    OpcUa_ServiceType m_read;
    OpcUa_ServiceType* m_services[2] = {nullptr, nullptr};
    std::unique_ptr<TestEndpoint> m_endpoint;
};

class BenchClient
{
public:
    BenchClient();
    ~BenchClient();
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    OpcUa_StatusCode connect(std::uint16_t port, const Security& security);

    // A Read of the nodes with the handle, its results judged by check
    // before they are freed: the call's status, else the service result,
    // else BadUnexpectedError when check finds fault with the results.
    OpcUa_StatusCode readNodes(OpcUa_UInt32 uHandle,
                               const std::vector<OpcUa_ReadValueId>& nodes,
                               OpcUa_TimestampsToReturn eTimestamps,
                               const std::function<bool(OpcUa_Int32, const OpcUa_DataValue*)>& check);

private:
    TrustList m_trustList;
    OpcUa_Channel m_channel = nullptr;
};

} // namespace kelvo_bench
