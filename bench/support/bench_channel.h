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

    // A Read of one node served by readLargeValue: Good only when its value
    // is a ByteString of the length.
    OpcUa_StatusCode readLargeValue(OpcUa_UInt32 uHandle, OpcUa_Int32 length);

private:
    TrustList m_trustList;
    OpcUa_Channel m_channel = nullptr;
};

// A Read service for BenchEndpoint: the value of a node is a ByteString as
// long as the node's numeric id, with a source timestamp.
OpcUa_ServiceType_InvokeFunction* largeValueRead();

// A child process forked at construction that runs serve with the ends of
// two pipes, the one it reads and the one it writes, and exits with what
// serve returns. Deleting it closes this process's ends and waits for it.
class ChildProcess
{
public:
    explicit ChildProcess(const std::function<int(int input, int output)>& serve);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool isRunning() const { return m_pid > 0; }
    // What this process writes to the child and reads from it.
    int input() const { return m_input; }
    int output() const { return m_output; }

private:
    int m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// This process's CPU time, all its threads together.
long long processCpuNanoseconds();

// All of the bytes through a pipe, or false when it ends or fails.
bool readAll(int fd, void* pData, std::size_t size);
bool writeAll(int fd, const void* pData, std::size_t size);

} // namespace kelvo_bench
