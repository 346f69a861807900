/*
 * Supplies both ends of a benchmark's round trip. BenchEndpoint puts the benchmark's own handler
 * in place of the Read service, and BenchClient connects to it by port and sends Reads through one
 * channel. For large values the wanted length travels as the numeric node id, which
 * readLargeValues turns into a value of that size and readLargeValue checks on return.
 * ChildProcess with readAll and writeAll lets one end run in a process of its own, so that
 * processCpuNanoseconds can count the ends apart.
 */
#include "bench_channel.h"

#include "large_read.h"
#include "opcua_clientapi.h"
#include "opcua_core.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kelvo_bench {

const Security kSecurities[2] = {
    {"None", OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None},
    {"Basic256Sha256SignAndEncrypt", OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt},
};

// The endpoint presents this certificate, while the client both trusts it and names it as its peer
// in connect, so all these uses must get the same one.
const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 30);
}

const TestCertificate& clientCertificate()
{
    return testCertificate(2048, 40);
}

BenchEndpoint::BenchEndpoint(OpcUa_ServiceType_InvokeFunction* pfnRead)
    : m_read(withInvoke(OpcUa_Read_ServiceType, pfnRead))
{
    // The list points into this object and its second entry stays null as the end mark. The
    // endpoint is declared after both members and is therefore destroyed before them.
    m_services[0] = &m_read;
    m_endpoint = std::make_unique<TestEndpoint>(noneAndEncryptedSettings(m_services, &serverCertificate()));
    m_endpoint->trustList().trust(clientCertificate().certificate);
}

namespace {

// The outcome of connecting is taken from the return value in connect, so events need no handling
// here.
OpcUa_StatusCode ignoreChannelEvent(OpcUa_Channel, OpcUa_Void*, eOpcUa_Channel_Event, OpcUa_StatusCode,
                                    OpcUa_Channel_SecurityToken*)
{
    return OpcUa_Good;
}

} // namespace

BenchClient::BenchClient()
{
    m_trustList.trust(serverCertificate().certificate);
    OpcUa_Channel_Create(&m_channel, OpcUa_Channel_SerializerType_Binary);
}

BenchClient::~BenchClient()
{
    // Runs before the members are destroyed, so the trust list whose configuration was given to
    // connect outlives the channel.
    OpcUa_Channel_Disconnect(m_channel);
    OpcUa_Channel_Delete(&m_channel);
}

OpcUa_StatusCode BenchClient::connect(std::uint16_t port, const Security& security)
{
    OpcUa_ByteString ownCertificate = clientCertificate().certificateValue();
    OpcUa_ByteString ownKey = byteStringOver(clientCertificate().privateKey);
    OpcUa_ByteString peerCertificate = serverCertificate().certificateValue();
    OpcUa_String policyUri;
    OpcUa_String_Initialize(&policyUri);
    // Attaches the characters without copying them, so there is nothing to clear afterwards.
    OpcUa_String_AttachReadOnly(&policyUri, security.policyUri);
    // Without security the certificates and the key are passed as null; the trust list and the
    // policy are passed either way.
    const bool secured = security.mode != OpcUa_MessageSecurityMode_None;
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    return OpcUa_Channel_Connect(m_channel, kelvo::localUrl(port).c_str(), OpcUa_TransportProfile_UaTcp,
                                 ignoreChannelEvent, nullptr, secured ? &ownCertificate : nullptr,
                                 secured ? &ownKey : nullptr, secured ? &peerCertificate : nullptr,
                                 m_trustList.configuration(), &policyUri, 600000, security.mode, &pToken,
                                 kLongWaitMs);
}

OpcUa_StatusCode BenchClient::readNodes(OpcUa_UInt32 uHandle,
                                        const std::vector<OpcUa_ReadValueId>& nodes,
                                        OpcUa_TimestampsToReturn eTimestamps,
                                        const std::function<bool(OpcUa_Int32, const OpcUa_DataValue*)>& check)
{
    OpcUa_RequestHeader request;
    OpcUa_RequestHeader_Initialize(&request);
    request.RequestHandle = uHandle;
    request.TimeoutHint = kLongWaitMs;
    OpcUa_ResponseHeader header;
    OpcUa_ResponseHeader_Initialize(&header);
    OpcUa_Int32 nResults = 0;
    OpcUa_DataValue* pResults = nullptr;
    OpcUa_Int32 nDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    OpcUa_StatusCode uStatus =
        OpcUa_ClientApi_Read(m_channel, &request, 0, eTimestamps, static_cast<OpcUa_Int32>(nodes.size()), nodes.data(),
                             &header, &nResults, &pResults, &nDiagnostics, &pDiagnostics);
    // A call that went through can still carry a bad service result, so check sees the results
    // only when both are good.
    if (OpcUa_IsGood(uStatus))
        uStatus = header.ServiceResult;
    if (OpcUa_IsGood(uStatus) && !check(nResults, pResults))
        uStatus = OpcUa_BadUnexpectedError;
    // Reached after failures too, which is why the counts start at zero and the pointers at null.
    for (OpcUa_Int32 i = 0; i < nResults; i++)
        OpcUa_DataValue_Clear(&pResults[i]);
    OpcUa_Memory_Free(pResults);
    for (OpcUa_Int32 i = 0; i < nDiagnostics; i++)
        OpcUa_DiagnosticInfo_Clear(&pDiagnostics[i]);
    OpcUa_Memory_Free(pDiagnostics);
    OpcUa_ResponseHeader_Clear(&header);
    return uStatus;
}

OpcUa_StatusCode BenchClient::readLargeValue(OpcUa_UInt32 uHandle, OpcUa_Int32 length)
{
    std::vector<OpcUa_ReadValueId> nodes(1);
    OpcUa_ReadValueId_Initialize(&nodes[0]);
    // A length of 1000 asks for node 1000 and expects exactly one result holding 1000 bytes.
    nodes[0].NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(length);
    nodes[0].AttributeId = 13;
    return readNodes(uHandle, nodes, OpcUa_TimestampsToReturn_Source,
                     [length](OpcUa_Int32 nResults, const OpcUa_DataValue* pResults) {
                         return nResults == 1 && pResults[0].Value.Value.ByteString.Length == length;
                     });
}

namespace {

OpcUa_StatusCode readLargeValues(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader* pRequestHeader, OpcUa_Double,
                                 OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId* pNodes,
                                 OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32* pNoOfResults,
                                 OpcUa_DataValue** pResults, OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    // An empty request is refused as well, since the code below reads pNodes[0].
    if (nodeCount != 1)
        return OpcUa_BadTooManyOperations;
    *pResults = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
    // The count is set only after this test, so it never announces a result without an array.
    if (*pResults == nullptr)
        return OpcUa_BadOutOfMemory;
    *pNoOfResults = 1;
    makeLargeValue(static_cast<OpcUa_Int32>(pNodes[0].NodeId.Identifier.Numeric), *pResults);
    return OpcUa_Good;
}

} // namespace

OpcUa_ServiceType_InvokeFunction* largeValueRead()
{
    return invokeFunction(readLargeValues);
}

ChildProcess::ChildProcess(const std::function<int(int input, int output)>& serve)
{
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    // Only the calling thread exists in the child, so serve can't rely on threads started before
    // the fork.
    m_pid = ::fork();
    // The child drops the parent's ends; holding its own copy of the writing end would keep it
    // from ever seeing the end of its input. Leaving through _exit skips the destructors and exit
    // handlers inherited from the parent.
    if (m_pid == 0)
    {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::_exit(serve(toChild[0], fromChild[1]));
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_input = toChild[1];
    m_output = fromChild[0];
}

ChildProcess::~ChildProcess()
{
    // Closing comes before waiting: a serve that reads until its input ends would otherwise never
    // return, and waitpid would block for good.
    if (m_input >= 0)
        ::close(m_input);
    if (m_output >= 0)
        ::close(m_output);
    if (m_pid > 0)
        ::waitpid(m_pid, nullptr, 0);
}

long long processCpuNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Widened before multiplying; 2 s and 5 ns give 2000000005.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool readAll(int fd, void* pData, std::size_t size)
{
    auto* pBytes = static_cast<char*>(pData);
    while (size > 0)
    {
        // A pipe may deliver less than asked: 10 bytes can come as 6 and then 4, so the loop moves
        // on by what arrived. On false, part of the buffer may already be filled.
        const ssize_t n = ::read(fd, pBytes, size);
        if (n <= 0)
            return false;
        pBytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* pData, std::size_t size)
{
    const auto* pBytes = static_cast<const char*>(pData);
    while (size > 0)
    {
        // A write may also take only part of the bytes; the rest follows in the next round.
        const ssize_t n = ::write(fd, pBytes, size);
        if (n <= 0)
            return false;
        pBytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace kelvo_bench
