#ifndef UNDERLYINGSERVER_H
#define UNDERLYINGSERVER_H

#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "opcua_endpoint.h"
#include "opcua_pki.h"

// The real server behind the proxy in tests that need no other program: an
// endpoint of this stack on 127.0.0.1 (security None) that serves Read and
// takes GetEndpoints calls without ever answering them (a server that hangs
// its clients). The Read request's MaxAge says how it answers:
//   Answer: a ReadResponse with the Int32 ReadValue for every node and the
//           request's handle;
//   Fault:  a ServiceFault BadSessionIdInvalid with the request's handle;
//   Hold:   nothing until release(), which answers as Answer.
// Calls still held when the server goes are cancelled.
// One exists at a time.
class UnderlyingServer
{
public:
    enum Behaviour
    {
        Answer = 0,
        Fault = 1,
        Hold = 2
    };
    static constexpr OpcUa_Int32 ReadValue = 4711;

    UnderlyingServer();
    ~UnderlyingServer();
    UnderlyingServer(const UnderlyingServer&) = delete;
    UnderlyingServer& operator=(const UnderlyingServer&) = delete;

    bool isOpen() const { return m_bOpen; }
    QString url() const { return m_url; }
    // Waits generously until that many calls are held.
    bool waitForHeld(size_t count);
    // Answers every held call.
    void release();

private:
    static OpcUa_StatusCode beginGetEndpoints(OpcUa_Endpoint endpoint,
                                              OpcUa_Handle callContext,
                                              OpcUa_Void** request,
                                              OpcUa_EncodeableType* requestType);
    static OpcUa_StatusCode beginRead(OpcUa_Endpoint endpoint,
                                      OpcUa_Handle callContext,
                                      OpcUa_Void** request,
                                      OpcUa_EncodeableType* requestType);
    static OpcUa_StatusCode onEvent(OpcUa_Endpoint,
                                    OpcUa_Void*,
                                    eOpcUa_Endpoint_Event,
                                    OpcUa_StatusCode,
                                    OpcUa_UInt32,
                                    OpcUa_Handle*,
                                    OpcUa_ByteString*,
                                    OpcUa_String*,
                                    OpcUa_UInt16,
                                    OpcUa_UInt32);
    void answer(OpcUa_Handle callContext, OpcUa_UInt32 requestHandle, OpcUa_Int32 nodes);

    struct HeldCall
    {
        OpcUa_Handle callContext;
        OpcUa_UInt32 requestHandle;
        OpcUa_Int32 nodes;
        // Read calls are answered on release(); the others never.
        bool answerable;
    };

    OpcUa_Endpoint m_hEndpoint = nullptr;
    OpcUa_CertificateStoreConfiguration m_pkiConfig;
    OpcUa_Endpoint_SecurityPolicyConfiguration m_policy;
    QString m_url;
    bool m_bOpen = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HeldCall> m_held;
};

#endif // UNDERLYINGSERVER_H
