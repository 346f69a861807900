// A client of the OPC UA peer made of kelvo's client channel and service
// calls only: a certificate of its own, a trust list holding the peer's
// certificate, and the steps of a session (endpoints, create, activate with
// the signature and the encrypted password a secured endpoint asks for,
// close). The interop tests and the client benchmark share it.
#ifndef PEERCLIENT_H
#define PEERCLIENT_H

#include "opcua_clientapi.h"
#include "pkisupport.h"

#include <string>
#include <vector>

namespace kelvo {

struct PeerSecurity
{
    const char* name;
    const char* policyUri;
    OpcUa_MessageSecurityMode mode;
};

// None with None, and each secured policy with Sign and SignAndEncrypt.
const std::vector<PeerSecurity>& peerSecurities();

// An OpcUa_String record owning a copy of the text.
class UaString
{
public:
    explicit UaString(const std::string& text = std::string());
    ~UaString();
    UaString(const UaString&) = delete;
    UaString& operator=(const UaString&) = delete;
    OpcUa_String* get() { return &m_value; }
    std::string text() const;

private:
    OpcUa_String m_value;
};

std::string textOf(const OpcUa_String& value);

// Clears each element of a returned array and frees it.
template <typename T>
void clearArray(T* pArray, OpcUa_Int32 count, void (*pfnClear)(T*))
{
    for (OpcUa_Int32 i = 0; pArray != nullptr && i < count; i++)
        pfnClear(&pArray[i]);
    OpcUa_Memory_Free(pArray);
}

// A numeric NodeId of namespace 0, or a string NodeId (the text is
// referenced, not copied).
OpcUa_NodeId numericNode(OpcUa_UInt32 uIdentifier, OpcUa_UInt16 uNamespace = 0);
OpcUa_NodeId stringNode(const char* szIdentifier, OpcUa_UInt16 uNamespace = 1);

class PeerClient
{
public:
    // The fixture's peer, or another server of tests/peer at the URL with
    // its certificate (PEM).
    PeerClient();
    PeerClient(const std::string& url, const std::string& serverCertificatePath);
    ~PeerClient();
    PeerClient(const PeerClient&) = delete;
    PeerClient& operator=(const PeerClient&) = delete;

    // Takes the peer's certificate out of the trust list.
    void untrust();

    // A synchronous connect to the peer with the security.
    OpcUa_StatusCode connect(const PeerSecurity& security, OpcUa_UInt32 uLifetime = 600000);
    OpcUa_StatusCode disconnect();

    // Connect, endpoints, session, anonymous activation: the first status
    // that is not Good.
    OpcUa_StatusCode openSession(const PeerSecurity& security);

    // GetEndpoints on this channel; the endpoint of the channel's security
    // is kept for the session.
    OpcUa_StatusCode getEndpoints(std::vector<std::string>* pPolicies = nullptr);
    OpcUa_StatusCode createSession();
    OpcUa_StatusCode activateAnonymous();
    OpcUa_StatusCode activateUserName(const std::string& userName, const std::string& password);
    OpcUa_StatusCode closeSession();

    // A request header with the session's authentication token.
    OpcUa_RequestHeader header(OpcUa_UInt32 uTimeoutHint = 10000);

    // One value; the data value is the caller's to clear.
    OpcUa_StatusCode read(const OpcUa_NodeId& node, OpcUa_DataValue* pValue, OpcUa_UInt32 uAttributeId = 13);
    // One value written; the result of the node goes to *pResult.
    OpcUa_StatusCode write(const OpcUa_NodeId& node, const OpcUa_Variant& value, OpcUa_StatusCode* pResult);

    OpcUa_Channel channel() const { return m_channel; }
    const Bytes& serverCertificate() const { return m_serverCertificate; }
    const OpcUa_ChannelSecurityToken* token() const { return m_token; }

private:
    OpcUa_StatusCode activate(OpcUa_ExtensionObject* pIdentity);
    OpcUa_StatusCode clientSignature(OpcUa_SignatureData* pSignature);
    OpcUa_StatusCode userNameToken(const std::string& userName,
                                   const std::string& password,
                                   OpcUa_ExtensionObject* pIdentity);

    std::string m_url;
    TempDirectory m_store;
    OpcUa_CertificateStoreConfiguration m_pki{};
    Bytes m_clientCertificate;
    Bytes m_clientKey;
    Bytes m_serverCertificate;
    OpcUa_Channel m_channel = nullptr;
    const OpcUa_ChannelSecurityToken* m_token = nullptr;
    PeerSecurity m_security{};
    OpcUa_EndpointDescription m_endpoint{};
    OpcUa_NodeId m_authenticationToken{};
    Bytes m_serverNonce;
    OpcUa_UInt32 m_nextHandle = 1;
};

} // namespace kelvo

#endif
