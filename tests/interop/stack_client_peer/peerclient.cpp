#include "peerclient.h"

#include "kelvopeer.h"
#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_encodeableobject.h"
#include "opcua_p_openssl_x509.h"
#include "opcua_pki.h"
#include "opcua_secureconversation.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

constexpr const char* kClientUri = "urn:kelvo:client";

Bytes bytesOf(const OpcUa_ByteString& value)
{
    if (value.Length <= 0 || value.Data == nullptr)
        return Bytes();
    return Bytes(value.Data, value.Data + value.Length);
}

// The DER of the first certificate in a PEM file.
Bytes derFromPem(const std::string& path)
{
    Bytes der;
    FILE* pFile = std::fopen(path.c_str(), "r");
    if (pFile == nullptr)
        return der;
    X509* pX509 = PEM_read_X509(pFile, nullptr, nullptr, nullptr);
    std::fclose(pFile);
    if (pX509 == nullptr)
        return der;
    unsigned char* pDer = nullptr;
    const int length = i2d_X509(pX509, &pDer);
    if (length > 0)
        der.assign(pDer, pDer + length);
    OPENSSL_free(pDer);
    X509_free(pX509);
    return der;
}

// The signature algorithm of the policy's asymmetric signatures.
const char* signatureAlgorithm(const std::string& policyUri)
{
    return policyUri == OpcUa_SecurityPolicy_Basic256Sha256 ? "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"
                                                             : "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
}

const char* encryptionAlgorithm(const std::string& policyUri)
{
    return policyUri == OpcUa_SecurityPolicy_Basic128Rsa15 ? "http://www.w3.org/2001/04/xmlenc#rsa-1_5"
                                                            : "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
}

// A provider for the policy on the heap, deleted at the end of the scope.
class Provider
{
public:
    explicit Provider(const std::string& policyUri)
    {
        std::memset(&m_provider, 0, sizeof m_provider);
        m_status = OpcUa_CryptoProvider_Create(policyUri.c_str(), &m_provider);
    }
    ~Provider() { OpcUa_CryptoProvider_Delete(&m_provider); }
    OpcUa_CryptoProvider* get() { return &m_provider; }
    OpcUa_StatusCode status() const { return m_status; }

private:
    OpcUa_CryptoProvider m_provider;
    OpcUa_StatusCode m_status;
};

} // namespace

const std::vector<PeerSecurity>& peerSecurities()
{
    static const std::vector<PeerSecurity> s_securities = {
        {"None", OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None},
        {"Basic128Rsa15_Sign", OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_MessageSecurityMode_Sign},
        {"Basic128Rsa15_SignAndEncrypt", OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_MessageSecurityMode_SignAndEncrypt},
        {"Basic256_Sign", OpcUa_SecurityPolicy_Basic256, OpcUa_MessageSecurityMode_Sign},
        {"Basic256_SignAndEncrypt", OpcUa_SecurityPolicy_Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt},
        {"Basic256Sha256_Sign", OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_Sign},
        {"Basic256Sha256_SignAndEncrypt", OpcUa_SecurityPolicy_Basic256Sha256,
         OpcUa_MessageSecurityMode_SignAndEncrypt},
    };
    return s_securities;
}

UaString::UaString(const std::string& text)
{
    OpcUa_String_Initialize(&m_value);
    OpcUa_String_AttachCopy(&m_value, text.c_str());
}

UaString::~UaString()
{
    OpcUa_String_Clear(&m_value);
}

std::string UaString::text() const
{
    return textOf(m_value);
}

std::string textOf(const OpcUa_String& value)
{
    const char* szText = OpcUa_String_GetRawString(&value);
    return szText != nullptr ? std::string(szText, OpcUa_String_StrSize(&value)) : std::string();
}

OpcUa_NodeId numericNode(OpcUa_UInt32 uIdentifier, OpcUa_UInt16 uNamespace)
{
    OpcUa_NodeId node;
    OpcUa_NodeId_Initialize(&node);
    node.NamespaceIndex = uNamespace;
    node.Identifier.Numeric = uIdentifier;
    return node;
}

OpcUa_NodeId stringNode(const char* szIdentifier, OpcUa_UInt16 uNamespace)
{
    OpcUa_NodeId node;
    OpcUa_NodeId_Initialize(&node);
    node.IdentifierType = OpcUa_IdentifierType_String;
    node.NamespaceIndex = uNamespace;
    OpcUa_String_AttachReadOnly(&node.Identifier.String, szIdentifier);
    return node;
}

PeerClient::PeerClient() : PeerClient(peerEndpointUrl(), peerServerCertificatePath())
{
}

PeerClient::PeerClient(const std::string& url, const std::string& serverCertificatePath) : m_url(url)
{
    CertificateRequest request;
    request.names = {{"CN", "kelvo interop client"}, {"O", "kelvo"}};
    request.extensions = applicationExtensions(kClientUri);
    request.signatureAlgorithm = OpcUa_Crypto_SignatureAlgorithm_Sha256;
    request.policyUri = OpcUa_SecurityPolicy_Basic256Sha256;
    const Certificate certificate = createCertificate(request);
    m_clientCertificate = certificate.der();
    m_clientKey = testKeyPair(request.key).privateKey;
    m_serverCertificate = derFromPem(serverCertificatePath);
    writeFile(m_store.folder("trusted") + "/peer.der", m_serverCertificate);
    OpcUa_CertificateStoreConfiguration_Initialize(&m_pki);
    const std::string trusted = m_store.file("trusted");
    m_pki.strPkiType = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(std::strlen(OpcUa_PKI_Type_OpenSSL) + 1));
    std::strcpy(m_pki.strPkiType, OpcUa_PKI_Type_OpenSSL);
    m_pki.strTrustedCertificateListLocation = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(trusted.size() + 1));
    std::strcpy(m_pki.strTrustedCertificateListLocation, trusted.c_str());
    OpcUa_EndpointDescription_Initialize(&m_endpoint);
    OpcUa_NodeId_Initialize(&m_authenticationToken);
    OpcUa_Channel_Create(&m_channel, OpcUa_Channel_SerializerType_Binary);
}

PeerClient::~PeerClient()
{
    OpcUa_Channel_Delete(&m_channel);
    OpcUa_EndpointDescription_Clear(&m_endpoint);
    OpcUa_NodeId_Clear(&m_authenticationToken);
    OpcUa_CertificateStoreConfiguration_Clear(&m_pki);
}

void PeerClient::untrust()
{
    std::remove((m_store.file("trusted") + "/peer.der").c_str());
}

OpcUa_StatusCode PeerClient::connect(const PeerSecurity& security, OpcUa_UInt32 uLifetime)
{
    m_security = security;
    OpcUa_ByteString clientCertificate = byteStringOver(m_clientCertificate);
    OpcUa_ByteString clientKey = byteStringOver(m_clientKey);
    OpcUa_ByteString serverCertificate = byteStringOver(m_serverCertificate);
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    const bool secured = security.mode != OpcUa_MessageSecurityMode_None;
    const OpcUa_StatusCode uStatus = OpcUa_Channel_Connect(
        m_channel, m_url.c_str(), OpcUa_TransportProfile_UaTcp, nullptr, nullptr,
        secured ? &clientCertificate : nullptr, secured ? &clientKey : nullptr, secured ? &serverCertificate : nullptr,
        &m_pki, OpcUa_String_FromCString(security.policyUri), uLifetime, security.mode, &pToken, 30000);
    m_token = OpcUa_IsGood(uStatus) && pToken != nullptr ? pToken->Token.TcpToken : nullptr;
    return uStatus;
}

OpcUa_StatusCode PeerClient::disconnect()
{
    return OpcUa_Channel_Disconnect(m_channel);
}

OpcUa_StatusCode PeerClient::openSession(const PeerSecurity& security)
{
    OpcUa_StatusCode uStatus = connect(security);
    if (OpcUa_IsGood(uStatus))
        uStatus = getEndpoints();
    if (OpcUa_IsGood(uStatus))
        uStatus = createSession();
    if (OpcUa_IsGood(uStatus))
        uStatus = activateAnonymous();
    return uStatus;
}

OpcUa_RequestHeader PeerClient::header(OpcUa_UInt32 uTimeoutHint)
{
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    header.AuthenticationToken = m_authenticationToken; // borrowed
    header.RequestHandle = m_nextHandle++;
    header.TimeoutHint = uTimeoutHint;
    header.Timestamp = OpcUa_DateTime_UtcNow();
    return header;
}

OpcUa_StatusCode PeerClient::getEndpoints(std::vector<std::string>* pPolicies)
{
    OpcUa_RequestHeader requestHeader = header();
    UaString url(m_url);
    OpcUa_ResponseHeader responseHeader;
    OpcUa_Int32 noOfEndpoints = 0;
    OpcUa_EndpointDescription* pEndpoints = nullptr;
    OpcUa_StatusCode uStatus = OpcUa_ClientApi_GetEndpoints(m_channel, &requestHeader, url.get(), 0, nullptr, 0,
                                                            nullptr, &responseHeader, &noOfEndpoints, &pEndpoints);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    OpcUa_EndpointDescription_Clear(&m_endpoint);
    bool found = false;
    for (OpcUa_Int32 i = 0; i < noOfEndpoints; i++)
    {
        if (pPolicies != nullptr)
            pPolicies->push_back(textOf(pEndpoints[i].SecurityPolicyUri) + "#" +
                                 std::to_string(pEndpoints[i].SecurityMode));
        if (!found && textOf(pEndpoints[i].SecurityPolicyUri) == m_security.policyUri &&
            pEndpoints[i].SecurityMode == m_security.mode)
        {
            m_endpoint = pEndpoints[i];
            OpcUa_EndpointDescription_Initialize(&pEndpoints[i]);
            found = true;
        }
    }
    clearArray(pEndpoints, noOfEndpoints, OpcUa_EndpointDescription_Clear);
    return OpcUa_IsBad(uStatus) ? uStatus : (found ? OpcUa_Good : OpcUa_BadNotFound);
}

OpcUa_StatusCode PeerClient::createSession()
{
    OpcUa_RequestHeader requestHeader = header();
    OpcUa_ApplicationDescription client;
    OpcUa_ApplicationDescription_Initialize(&client);
    OpcUa_String_AttachReadOnly(&client.ApplicationUri, kClientUri);
    OpcUa_String_AttachReadOnly(&client.ProductUri, "urn:kelvo");
    OpcUa_String_AttachReadOnly(&client.ApplicationName.Text, "kelvo interop client");
    client.ApplicationType = OpcUa_ApplicationType_Client;
    UaString serverUri;
    UaString url(m_url);
    UaString name("kelvo interop session");
    // The server refuses a nonce it has seen before.
    Bytes nonce(32);
    RAND_bytes(nonce.data(), static_cast<int>(nonce.size()));
    OpcUa_ByteString clientNonce = byteStringOver(nonce);
    OpcUa_ByteString clientCertificate = byteStringOver(m_clientCertificate);

    OpcUa_ResponseHeader responseHeader;
    OpcUa_NodeId sessionId;
    OpcUa_NodeId authenticationToken;
    OpcUa_Double revisedTimeout = 0;
    OpcUa_ByteString serverNonce;
    OpcUa_ByteString serverCertificate;
    OpcUa_Int32 noOfEndpoints = 0;
    OpcUa_EndpointDescription* pEndpoints = nullptr;
    OpcUa_Int32 noOfSoftwareCertificates = 0;
    OpcUa_SignedSoftwareCertificate* pSoftwareCertificates = nullptr;
    OpcUa_SignatureData serverSignature;
    OpcUa_UInt32 maxRequestSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_ClientApi_CreateSession(
        m_channel, &requestHeader, &client, serverUri.get(), url.get(), name.get(), &clientNonce, &clientCertificate,
        60000, 0, &responseHeader, &sessionId, &authenticationToken, &revisedTimeout, &serverNonce,
        &serverCertificate, &noOfEndpoints, &pEndpoints, &noOfSoftwareCertificates, &pSoftwareCertificates,
        &serverSignature, &maxRequestSize);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    OpcUa_NodeId_Clear(&m_authenticationToken);
    m_authenticationToken = authenticationToken;
    m_serverNonce = bytesOf(serverNonce);
    if (serverCertificate.Length > 0)
        m_serverCertificate = bytesOf(serverCertificate);
    OpcUa_NodeId_Clear(&sessionId);
    OpcUa_ByteString_Clear(&serverNonce);
    OpcUa_ByteString_Clear(&serverCertificate);
    clearArray(pEndpoints, noOfEndpoints, OpcUa_EndpointDescription_Clear);
    clearArray(pSoftwareCertificates, noOfSoftwareCertificates, OpcUa_SignedSoftwareCertificate_Clear);
    OpcUa_SignatureData_Clear(&serverSignature);
    return OpcUa_Good;
}

OpcUa_StatusCode PeerClient::clientSignature(OpcUa_SignatureData* pSignature)
{
    OpcUa_SignatureData_Initialize(pSignature);
    if (m_security.mode == OpcUa_MessageSecurityMode_None)
        return OpcUa_Good;
    Provider provider(m_security.policyUri);
    Bytes data = m_serverCertificate;
    data.insert(data.end(), m_serverNonce.begin(), m_serverNonce.end());
    const OpcUa_Key key = keyOver(m_clientKey, OpcUa_Crypto_KeyType_Rsa_Private);
    OpcUa_ByteString signature = {-1, nullptr};
    OpcUa_StatusCode uStatus = OpcUa_Crypto_AsymmetricSign(provider.get(), byteStringOver(data), &key, &signature);
    if (OpcUa_IsGood(uStatus))
    {
        signature.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(signature.Length)));
        uStatus = OpcUa_Crypto_AsymmetricSign(provider.get(), byteStringOver(data), &key, &signature);
    }
    pSignature->Signature = signature;
    OpcUa_String_AttachCopy(&pSignature->Algorithm, signatureAlgorithm(m_security.policyUri));
    return uStatus;
}

OpcUa_StatusCode PeerClient::activate(OpcUa_ExtensionObject* pIdentity)
{
    OpcUa_RequestHeader requestHeader = header();
    OpcUa_SignatureData signature;
    OpcUa_StatusCode uStatus = clientSignature(&signature);
    OpcUa_SignatureData tokenSignature;
    OpcUa_SignatureData_Initialize(&tokenSignature);
    OpcUa_ResponseHeader responseHeader;
    OpcUa_ByteString serverNonce;
    OpcUa_Int32 noOfResults = 0;
    OpcUa_StatusCode* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ClientApi_ActivateSession(m_channel, &requestHeader, &signature, 0, nullptr, 0, nullptr,
                                                  pIdentity, &tokenSignature, &responseHeader, &serverNonce,
                                                  &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics);
    }
    OpcUa_SignatureData_Clear(&signature);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    if (OpcUa_IsGood(uStatus))
        m_serverNonce = bytesOf(serverNonce);
    OpcUa_ByteString_Clear(&serverNonce);
    OpcUa_Memory_Free(pResults);
    clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
    return uStatus;
}

// The policy id of the endpoint's first token policy of the type.
static std::string policyId(const OpcUa_EndpointDescription& endpoint,
                            OpcUa_UserTokenType eType,
                            std::string* pSecurityPolicyUri)
{
    for (OpcUa_Int32 i = 0; i < endpoint.NoOfUserIdentityTokens; i++)
    {
        if (endpoint.UserIdentityTokens[i].TokenType == eType)
        {
            if (pSecurityPolicyUri != nullptr)
                *pSecurityPolicyUri = textOf(endpoint.UserIdentityTokens[i].SecurityPolicyUri);
            return textOf(endpoint.UserIdentityTokens[i].PolicyId);
        }
    }
    return std::string();
}

OpcUa_StatusCode PeerClient::activateAnonymous()
{
    OpcUa_ExtensionObject identity;
    OpcUa_AnonymousIdentityToken* pToken = nullptr;
    OpcUa_StatusCode uStatus =
        OpcUa_EncodeableObject_CreateExtension(&OpcUa_AnonymousIdentityToken_EncodeableType, &identity,
                                               reinterpret_cast<OpcUa_Void**>(&pToken));
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    OpcUa_String_AttachCopy(&pToken->PolicyId,
                            policyId(m_endpoint, OpcUa_UserTokenType_Anonymous, nullptr).c_str());
    uStatus = activate(&identity);
    OpcUa_ExtensionObject_Clear(&identity);
    return uStatus;
}

OpcUa_StatusCode PeerClient::userNameToken(const std::string& userName,
                                           const std::string& password,
                                           OpcUa_ExtensionObject* pIdentity)
{
    std::string tokenPolicy;
    const std::string id = policyId(m_endpoint, OpcUa_UserTokenType_UserName, &tokenPolicy);
    if (tokenPolicy.empty())
        tokenPolicy = textOf(m_endpoint.SecurityPolicyUri);
    OpcUa_UserNameIdentityToken* pToken = nullptr;
    OpcUa_StatusCode uStatus = OpcUa_EncodeableObject_CreateExtension(
        &OpcUa_UserNameIdentityToken_EncodeableType, pIdentity, reinterpret_cast<OpcUa_Void**>(&pToken));
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    OpcUa_String_AttachCopy(&pToken->PolicyId, id.c_str());
    OpcUa_String_AttachCopy(&pToken->UserName, userName.c_str());

    // The secret: its length, the password and the server's last nonce,
    // encrypted for the server's certificate.
    Bytes secret;
    const std::uint32_t length = static_cast<std::uint32_t>(password.size() + m_serverNonce.size());
    for (int shift = 0; shift < 32; shift += 8)
        secret.push_back(static_cast<uint8_t>(length >> shift));
    secret.insert(secret.end(), password.begin(), password.end());
    secret.insert(secret.end(), m_serverNonce.begin(), m_serverNonce.end());
    if (tokenPolicy == OpcUa_SecurityPolicy_None)
    {
        pToken->Password.Length = static_cast<OpcUa_Int32>(password.size());
        pToken->Password.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(password.size() + 1));
        std::memcpy(pToken->Password.Data, password.data(), password.size());
        return OpcUa_Good;
    }
    Provider provider(tokenPolicy);
    OpcUa_ByteString certificate = byteStringOver(m_serverCertificate);
    OpcUa_Key* pPublicKey = nullptr;
    uStatus = provider.status();
    if (OpcUa_IsGood(uStatus))
        uStatus = OpcUa_SecureStream_GetPublicKey(provider.get(), &certificate, &pPublicKey);
    OpcUa_Int32 iCipherLength = 0;
    if (OpcUa_IsGood(uStatus))
        uStatus = OpcUa_Crypto_AsymmetricEncrypt(provider.get(), secret.data(), static_cast<OpcUa_Int32>(secret.size()),
                                                 pPublicKey, nullptr, &iCipherLength);
    if (OpcUa_IsGood(uStatus))
    {
        pToken->Password.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(iCipherLength)));
        uStatus = OpcUa_Crypto_AsymmetricEncrypt(provider.get(), secret.data(), static_cast<OpcUa_Int32>(secret.size()),
                                                 pPublicKey, pToken->Password.Data, &iCipherLength);
        pToken->Password.Length = iCipherLength;
    }
    if (pPublicKey != nullptr)
    {
        OpcUa_Key_Clear(pPublicKey);
        OpcUa_Memory_Free(pPublicKey);
    }
    OpcUa_String_AttachCopy(&pToken->EncryptionAlgorithm, encryptionAlgorithm(tokenPolicy));
    return uStatus;
}

OpcUa_StatusCode PeerClient::activateUserName(const std::string& userName, const std::string& password)
{
    OpcUa_ExtensionObject identity;
    OpcUa_ExtensionObject_Initialize(&identity);
    OpcUa_StatusCode uStatus = userNameToken(userName, password, &identity);
    if (OpcUa_IsGood(uStatus))
        uStatus = activate(&identity);
    OpcUa_ExtensionObject_Clear(&identity);
    return uStatus;
}

OpcUa_StatusCode PeerClient::closeSession()
{
    OpcUa_RequestHeader requestHeader = header();
    OpcUa_ResponseHeader responseHeader;
    OpcUa_StatusCode uStatus = OpcUa_ClientApi_CloseSession(m_channel, &requestHeader, OpcUa_True, &responseHeader);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    OpcUa_NodeId_Clear(&m_authenticationToken);
    return uStatus;
}

OpcUa_StatusCode PeerClient::read(const OpcUa_NodeId& node, OpcUa_DataValue* pValue, OpcUa_UInt32 uAttributeId)
{
    OpcUa_RequestHeader requestHeader = header();
    OpcUa_ReadValueId item;
    OpcUa_ReadValueId_Initialize(&item);
    item.NodeId = node; // borrowed
    item.AttributeId = uAttributeId;
    OpcUa_ResponseHeader responseHeader;
    OpcUa_Int32 noOfResults = 0;
    OpcUa_DataValue* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    OpcUa_StatusCode uStatus =
        OpcUa_ClientApi_Read(m_channel, &requestHeader, 0, OpcUa_TimestampsToReturn_Both, 1, &item, &responseHeader,
                             &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    if (OpcUa_IsGood(uStatus) && noOfResults != 1)
        uStatus = OpcUa_BadUnexpectedError;
    if (OpcUa_IsGood(uStatus))
    {
        *pValue = pResults[0];
        OpcUa_DataValue_Initialize(&pResults[0]);
    }
    clearArray(pResults, noOfResults, OpcUa_DataValue_Clear);
    clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
    return uStatus;
}

OpcUa_StatusCode PeerClient::write(const OpcUa_NodeId& node, const OpcUa_Variant& value, OpcUa_StatusCode* pResult)
{
    OpcUa_RequestHeader requestHeader = header();
    OpcUa_WriteValue item;
    OpcUa_WriteValue_Initialize(&item);
    item.NodeId = node;        // borrowed
    item.Value.Value = value;  // borrowed
    item.AttributeId = 13;
    OpcUa_ResponseHeader responseHeader;
    OpcUa_Int32 noOfResults = 0;
    OpcUa_StatusCode* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    OpcUa_StatusCode uStatus = OpcUa_ClientApi_Write(m_channel, &requestHeader, 1, &item, &responseHeader,
                                                     &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics);
    if (OpcUa_IsBad(uStatus))
        return uStatus;
    uStatus = responseHeader.ServiceResult;
    OpcUa_ResponseHeader_Clear(&responseHeader);
    *pResult = noOfResults == 1 ? pResults[0] : OpcUa_BadUnexpectedError;
    OpcUa_Memory_Free(pResults);
    clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
    return uStatus;
}

} // namespace kelvo
