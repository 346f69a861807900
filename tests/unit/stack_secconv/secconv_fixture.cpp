/*
 * Sets up both ends of a secure channel in one process and carries messages between them as
 * vectors of chunk bytes, with no network in between. Sending writes a body through a secure
 * output stream into a recording stream, which copies each flushed buffer. Receiving wraps each
 * chunk in a memory stream, decodes its headers, fetches the keys for its token id and appends it
 * to a secure input stream, from which the body is read back. Keys come from nonces that depend
 * only on the token id, so both ends agree without exchanging anything. The helpers mostly check
 * with EXPECT, so a failed step is recorded and the code runs on.
 */
#include "secconv_fixture.h"

#include "opcua_core.h"
#include "opcua_memorystream.h"

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <utility>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

// None has to stay the first entry: securedPolicies() leaves it out by position, not by name.
const std::vector<PolicyCase>& policies()
{
    static const std::vector<PolicyCase> s_policies = {
        {"None", OpcUa_SecurityPolicy_None, 0, 1},
        {"Basic128Rsa15", OpcUa_SecurityPolicy_Basic128Rsa15, 20, 16},
        {"Basic256", OpcUa_SecurityPolicy_Basic256, 20, 16},
        {"Basic256Sha256", OpcUa_SecurityPolicy_Basic256Sha256, 32, 16},
    };
    return s_policies;
}

std::vector<PolicyCase> securedPolicies()
{
    return std::vector<PolicyCase>(policies().begin() + 1, policies().end());
}

std::string policyName(const ::testing::TestParamInfo<PolicyCase>& info)
{
    return info.param.name;
}

OpcUa_CryptoProvider* newProvider(const char* szPolicyUri)
{
    // The block comes from the stack's allocator, so it must go back through OpcUa_Memory_Free, as
    // deleteProvider() does after clearing the contents.
    auto* pProvider = static_cast<OpcUa_CryptoProvider*>(OpcUa_Memory_Alloc(sizeof(OpcUa_CryptoProvider)));
    std::memset(pProvider, 0, sizeof(OpcUa_CryptoProvider));
    EXPECT_EQ(OpcUa_CryptoProvider_Create(szPolicyUri, pProvider), OpcUa_Good) << szPolicyUri;
    return pProvider;
}

void deleteProvider(OpcUa_CryptoProvider* pProvider)
{
    OpcUa_CryptoProvider_Delete(pProvider);
    OpcUa_Memory_Free(pProvider);
}

namespace {

// Given a pointer that is null, OpenSSL's i2d functions allocate the output themselves and return
// its length, hence the OPENSSL_free. A length of zero or less yields empty bytes.
template <typename Object>
Bytes derOf(int (*pfnEncode)(const Object*, unsigned char**), const Object* pObject)
{
    unsigned char* pDer = nullptr;
    const int length = pfnEncode(pObject, &pDer);
    Bytes bytes;
    if (length > 0)
        bytes.assign(pDer, pDer + length);
    OPENSSL_free(pDer);
    return bytes;
}

// The certificate is self-signed: subject and issuer are the same name and its own key signs it.
// It is valid from now for 24 * 3600 = 86400 seconds.
TestCertificate makeCertificate(int bits)
{
    TestCertificate result;
    EVP_PKEY* pKey = EVP_RSA_gen(static_cast<unsigned int>(bits));
    X509* pX509 = X509_new();
    EXPECT_NE(pKey, nullptr);
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(pX509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pX509), 1);
    X509_gmtime_adj(X509_getm_notBefore(pX509), 0);
    X509_gmtime_adj(X509_getm_notAfter(pX509), 24 * 3600);
    X509_set_pubkey(pX509, pKey);
    X509_NAME* pName = X509_get_subject_name(pX509);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kelvo secconv"), -1,
                               -1, 0);
    X509_set_issuer_name(pX509, pName);
    // Signing comes last because the signature covers the fields set above; a later change would
    // invalidate it.
    EXPECT_GT(X509_sign(pX509, pKey, EVP_sha256()), 0);
    result.certificate = derOf(i2d_X509, pX509);
    result.publicKey = derOf(i2d_PublicKey, pKey);
    result.privateKey = derOf(i2d_PrivateKey, pKey);
    // The certificate holds its own reference to the key, so both objects are freed here.
    X509_free(pX509);
    EVP_PKEY_free(pKey);
    return result;
}

} // namespace

// Each pair of size and index is generated once per process, as RSA keys are slow to make;
// different indexes give different certificates of one size. The returned reference stays valid
// because map entries do not move and none is erased. The lock is held during generation, so two
// threads cannot make the same entry twice.
const TestCertificate& testCertificate(int bits, int index)
{
    static std::mutex s_mutex;
    static std::map<std::pair<int, int>, TestCertificate> s_certificates;
    std::lock_guard<std::mutex> lock(s_mutex);
    auto found = s_certificates.find({bits, index});
    if (found == s_certificates.end())
        found = s_certificates.emplace(std::make_pair(bits, index), makeCertificate(bits)).first;
    return found->second;
}

Bytes thumbprintOf(const Bytes& certificate)
{
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(certificate.data(), certificate.size(), digest.data());
    return digest;
}

ChannelPair::ChannelPair(const char* szPolicyUri, OpcUa_UInt32 uSecurityMode, OpcUa_UInt32 uChannelId)
    : policyUri(szPolicyUri), securityMode(uSecurityMode), m_channelId(uChannelId)
{
    EXPECT_EQ(OpcUa_TcpSecureChannel_Create(&client), OpcUa_Good);
    EXPECT_EQ(OpcUa_TcpSecureChannel_Create(&server), OpcUa_Good);
    // The first token has id 1. Renewing with the same id would derive the same keys again.
    install(false, 1);
}

ChannelPair::~ChannelPair()
{
    OpcUa_TcpSecureChannel_Delete(&client);
    OpcUa_TcpSecureChannel_Delete(&server);
}

// With bActivate the new token is marked active on both ends directly, without a message having to
// pass first; otherwise the flags stay as Renew left them.
void ChannelPair::renew(OpcUa_UInt32 uTokenId, bool bActivate)
{
    install(true, uTokenId);
    if (bActivate)
    {
        client->CurrentTokenActive = OpcUa_True;
        server->CurrentTokenActive = OpcUa_True;
    }
}

void ChannelPair::install(bool bRenew, OpcUa_UInt32 uTokenId)
{
    // Each end derives its own copy of both key sets, as a real peer does.
    OpcUa_SecureChannel* ends[2] = {client, server};
    for (int end = 0; end < 2; end++)
    {
        OpcUa_CryptoProvider* pProvider = newProvider(policyUri.c_str());
        // A provider without a symmetric key length still gets nonces, of 32 bytes.
        const size_t nonceLength = pProvider->SymmetricKeyLength > 0 ? pProvider->SymmetricKeyLength : 32;
        // Token 1 seeds the nonces with 1 and 101. Seeds are cut to one byte, so token ids that
        // differ by 256 give the same keys.
        Bytes clientNonce = patternBytes(nonceLength, static_cast<uint8_t>(uTokenId));
        Bytes serverNonce = patternBytes(nonceLength, static_cast<uint8_t>(uTokenId + 100));
        OpcUa_SecurityKeyset* pClientKeyset = nullptr;
        OpcUa_SecurityKeyset* pServerKeyset = nullptr;
        ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(securityMode, pProvider, byteStringOver(clientNonce),
                                                 byteStringOver(serverNonce), &pClientKeyset, &pServerKeyset),
                  OpcUa_Good);
        // The keysets are crossed: the client sends with the client keyset and receives with the
        // server's, and the server does the reverse.
        OpcUa_SecurityKeyset* pReceiving = end == 0 ? pServerKeyset : pClientKeyset;
        OpcUa_SecurityKeyset* pSending = end == 0 ? pClientKeyset : pServerKeyset;
        OpcUa_DateTime now = OpcUa_DateTime_UtcNow();
        OpcUa_SecureChannel_PfnOpen* pfnInstall = bRenew ? ends[end]->Renew : ends[end]->Open;
        ASSERT_EQ(pfnInstall(ends[end], &m_connection, m_channelId, uTokenId, now, 600000, securityMode, nullptr,
                             nullptr, pReceiving, pSending, pProvider),
                  OpcUa_Good);
    }
}

namespace {

struct RecordingStream
{
    ChunkRecorder* pRecorder;
    OpcUa_Buffer buffer;
};

RecordingStream* recordingState(OpcUa_Stream* pStream)
{
    return static_cast<RecordingStream*>(pStream->Handle);
}

OpcUa_StatusCode recordingGetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    *puLength = recordingState(pStream)->pRecorder->chunkSize;
    return OpcUa_Good;
}

// Moves the buffer: the caller's struct is zeroed so that only one side owns the data and frees
// it. Detaching does the same in the other direction.
OpcUa_StatusCode recordingAttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    recordingState(pStream)->buffer = *pBuffer;
    std::memset(pBuffer, 0, sizeof(OpcUa_Buffer));
    return OpcUa_Good;
}

OpcUa_StatusCode recordingDetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData)
{
    *pBuffer = recordingState(pStream)->buffer;
    std::memset(&recordingState(pStream)->buffer, 0, sizeof(OpcUa_Buffer));
    if (pbMoreData != nullptr)
        *pbMoreData = OpcUa_False;
    return OpcUa_Good;
}

// While failCount is above zero a flush fails, records nothing and leaves the buffer untouched.
// With failCount 2, the first two calls return failStatus and the third records the chunk.
OpcUa_StatusCode recordingFlush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall)
{
    RecordingStream* pState = recordingState(pStream);
    ChunkRecorder* pRecorder = pState->pRecorder;
    if (pRecorder->failCount > 0)
    {
        pRecorder->failCount--;
        return pRecorder->failStatus;
    }
    // Copies from the start of the data up to EndOfData, whatever Position is, so headers are
    // recorded too.
    pRecorder->chunks.emplace_back(pState->buffer.Data, pState->buffer.Data + pState->buffer.EndOfData);
    pRecorder->lastFlags.push_back(bLastCall != OpcUa_False);
    pState->buffer.Position = pState->buffer.EndOfData;
    return OpcUa_Good;
}

// Frees a buffer that is still attached, then the state and the stream. The recorder belongs to
// the caller and outlives them.
void recordingDelete(OpcUa_Stream** ppStream)
{
    RecordingStream* pState = recordingState(*ppStream);
    OpcUa_Buffer_Clear(&pState->buffer);
    delete pState;
    delete *ppStream;
    *ppStream = nullptr;
}

} // namespace

// Value-initialised, so the function pointers not set here stay null.
OpcUa_Stream* newRecordingStream(ChunkRecorder* pRecorder)
{
    auto* pStream = new OpcUa_Stream();
    auto* pState = new RecordingStream();
    pState->pRecorder = pRecorder;
    pStream->Type = OpcUa_StreamType_Output;
    pStream->Handle = pState;
    pStream->GetChunkLength = recordingGetChunkLength;
    pStream->AttachBuffer = recordingAttachBuffer;
    pStream->DetachBuffer = recordingDetachBuffer;
    pStream->Flush = recordingFlush;
    pStream->Delete = recordingDelete;
    return pStream;
}

std::vector<Bytes> sendMessage(OpcUa_SecureChannel* pChannel,
                               const Bytes& body,
                               OpcUa_UInt32 uChunkSize,
                               OpcUa_Int32 eMessageType,
                               OpcUa_UInt32 uRequestId)
{
    ChunkRecorder recorder;
    recorder.chunkSize = uChunkSize;
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), eMessageType, uRequestId, pChannel,
                                              &pOutput),
              OpcUa_Good);
    return writeMessage(pOutput, body, recorder);
}

// Closing flushes the last chunk, so the recorder is read only afterwards; it must be the one
// behind pOutput. The stream is deleted here, and the caller's own pointer to it must not be used
// again.
std::vector<Bytes> writeMessage(OpcUa_Stream* pOutput, const Bytes& body, const ChunkRecorder& recorder)
{
    if (pOutput == nullptr)
        return {};
    EXPECT_EQ(OpcUa_Stream_Write(pOutput, body.data(), static_cast<OpcUa_UInt32>(body.size())), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Stream_Delete(&pOutput);
    return recorder.chunks;
}

OpcUa_Stream* readableCopy(const Bytes& bytes)
{
    // The extra byte keeps the allocation size above zero when bytes is empty.
    auto* pCopy = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(bytes.size() + 1));
    std::memcpy(pCopy, bytes.data(), bytes.size());
    OpcUa_Stream* pStream = nullptr;
    EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(pCopy, static_cast<OpcUa_UInt32>(bytes.size()), OpcUa_True, &pStream),
              OpcUa_Good);
    return pStream;
}

// The two decode calls must run in this order: each reads on from where the previous one stopped,
// leaving the stream just past the headers.
OpcUa_Stream* transportStreamFor(const Bytes& chunk, OpcUa_UInt32* puTokenId)
{
    OpcUa_Stream* pTransport = readableCopy(chunk);
    OpcUa_Int32 eType = -1;
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_UInt32 uTokenId = 0;
    EXPECT_EQ(OpcUa_SecureStream_CheckInputHeaderType(pTransport, &eType), OpcUa_Good);
    EXPECT_EQ(OpcUa_SecureStream_DecodeSymmetricSecurityHeader(pTransport, &uChannelId, &uTokenId), OpcUa_Good);
    if (puTokenId != nullptr)
        *puTokenId = uTokenId;
    return pTransport;
}

OpcUa_StatusCode appendChunk(OpcUa_Stream* pInput, OpcUa_SecureChannel* pReceiver, const Bytes& chunk)
{
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_Stream* pTransport = transportStreamFor(chunk, &uTokenId);
    OpcUa_SecurityKeyset* pReceiving = nullptr;
    OpcUa_CryptoProvider* pProvider = nullptr;
    OpcUa_StatusCode uStatus = pReceiver->GetSecuritySet(pReceiver, uTokenId, &pReceiving, nullptr, &pProvider);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Stream_Delete(&pTransport);
        return uStatus;
    }
    // The key pointers lead into the keyset, so the security set is released only after this call.
    uStatus = OpcUa_SecureStream_AppendInput(&pTransport, pInput, pReceiver, &pReceiving->SigningKey,
                                             &pReceiving->EncryptionKey, &pReceiving->InitializationVector, pProvider);
    pReceiver->ReleaseSecuritySet(pReceiver, uTokenId);
    EXPECT_EQ(pTransport, nullptr) << "AppendInput leaves the transport stream to the input stream";
    return uStatus;
}

OpcUa_Stream* newInputStream(OpcUa_SecureChannel* pReceiver, OpcUa_UInt32 uMaxChunkCount)
{
    OpcUa_Stream* pInput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateInput(pReceiver->CurrentCryptoProvider,
                                             static_cast<OpcUa_Int32>(pReceiver->SecurityMode), uMaxChunkCount,
                                             &pInput),
              OpcUa_Good);
    return pInput;
}

// A chunk that fails to append ends the loop, and the body comes back empty with that status. The
// status that ends reading is not reported.
Bytes receiveMessage(OpcUa_SecureChannel* pReceiver,
                     const std::vector<Bytes>& chunks,
                     OpcUa_StatusCode* pStatus,
                     OpcUa_UInt32 uMaxChunkCount)
{
    *pStatus = OpcUa_Good;
    OpcUa_Stream* pInput = newInputStream(pReceiver, uMaxChunkCount);
    for (const Bytes& chunk : chunks)
    {
        *pStatus = appendChunk(pInput, pReceiver, chunk);
        if (OpcUa_IsBad(*pStatus))
            break;
    }
    Bytes body;
    if (OpcUa_IsGood(*pStatus))
    {
        OpcUa_SecureStream_Rewind(pInput);
        Bytes block(4096);
        for (;;)
        {
            // The count goes in as capacity and comes out as bytes read. It is appended before the
            // status is checked, so bytes delivered along with a bad status are kept.
            OpcUa_UInt32 uCount = static_cast<OpcUa_UInt32>(block.size());
            OpcUa_StatusCode uRead = OpcUa_Stream_Read(pInput, block.data(), &uCount, nullptr, nullptr);
            body.insert(body.end(), block.begin(), block.begin() + uCount);
            if (OpcUa_IsBad(uRead))
                break;
        }
    }
    OpcUa_Stream_Close(pInput);
    OpcUa_Stream_Delete(&pInput);
    return body;
}

// Tries the lock on another thread, since the caller may hold the mutex itself. If the wait runs
// out, the mutex is unlocked here to let that thread finish, so after false the caller no longer
// holds it.
bool mutexIsFree(OpcUa_Mutex hMutex)
{
    auto taken = std::async(std::launch::async, [hMutex] {
        OpcUa_Mutex_Lock(hMutex);
        OpcUa_Mutex_Unlock(hMutex);
    });
    if (taken.wait_for(std::chrono::milliseconds(kLongWaitMs)) == std::future_status::ready)
        return true;
    OpcUa_Mutex_Unlock(hMutex);
    taken.wait();
    return false;
}

// Values step by 7 and wrap at 256: seed 1 gives 1, 8, 15.
Bytes patternBytes(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Little-endian: bytes 1, 2, 0, 0 give 513. The caller ensures that offset + 3 is within bytes.
uint32_t readUInt32(const Bytes& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void writeUInt32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
