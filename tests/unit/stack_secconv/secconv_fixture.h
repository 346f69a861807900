// What the secure conversation tests build on: the four security policies,
// channel pairs whose two ends share derived keys, RSA certificates made
// with OpenSSL directly, a transport output stream that keeps every chunk
// handed to it, and delivery of chunks to an input stream the way the
// secure listener and connection do it.
#pragma once

#include "opcua_crypto.h"
#include "opcua_secureconversation.h"
#include "opcua_securestream.h"
#include "opcua_tcpsecurechannel.h"
#include "stack_fixture.h"
#include "stackbytes.h"

#include <memory>
#include <string>
#include <vector>

struct PolicyCase
{
    const char* name;
    const char* uri;
    OpcUa_UInt32 symmetricSignatureSize; // bytes of a MSG chunk's signature
    OpcUa_UInt32 symmetricBlockSize;     // AES block, or 1 without encryption
};

// None, Basic128Rsa15, Basic256 and Basic256Sha256.
const std::vector<PolicyCase>& policies();
// The three that sign and encrypt.
std::vector<PolicyCase> securedPolicies();

std::string policyName(const ::testing::TestParamInfo<PolicyCase>& info);

// A crypto provider on the heap, as channels take them over.
OpcUa_CryptoProvider* newProvider(const char* szPolicyUri);
void deleteProvider(OpcUa_CryptoProvider* pProvider);

// An RSA key pair (PKCS #1 DER, key types 6 and 5) with a self-signed
// certificate over it. Made once per program and size.
struct TestCertificate
{
    Bytes certificate;
    Bytes publicKey;
    Bytes privateKey;
    OpcUa_ByteString certificateValue() const { return byteStringOver(certificate); }
    OpcUa_Key privateKeyValue() const { return keyOver(privateKey, OpcUa_Crypto_KeyType_Rsa_Private); }
};
const TestCertificate& testCertificate(int bits, int index = 0);

// The SHA-1 thumbprint of a certificate.
Bytes thumbprintOf(const Bytes& certificate);

// A channel open on both sides: the client sends with the client keys and
// receives with the server keys, the server the other way round.
class ChannelPair
{
public:
    ChannelPair(const char* szPolicyUri, OpcUa_UInt32 uSecurityMode, OpcUa_UInt32 uChannelId = 7);
    ~ChannelPair();
    ChannelPair(const ChannelPair&) = delete;
    ChannelPair& operator=(const ChannelPair&) = delete;

    // Installs newly derived keys under the token id on both ends and marks
    // them active.
    void renew(OpcUa_UInt32 uTokenId, bool bActivate = true);

    OpcUa_SecureChannel* client = nullptr;
    OpcUa_SecureChannel* server = nullptr;
    std::string policyUri;
    OpcUa_UInt32 securityMode;

private:
    void install(bool bRenew, OpcUa_UInt32 uTokenId);
    OpcUa_UInt32 m_channelId;
    Bytes m_nonce;
    int m_connection = 0;
};

// A transport output stream that keeps each chunk flushed into it.
struct ChunkRecorder
{
    OpcUa_UInt32 chunkSize = 8192;
    std::vector<Bytes> chunks;
    std::vector<bool> lastFlags;
    // A status the next flushes give (Good by default), and how many.
    OpcUa_StatusCode failStatus = OpcUa_Good;
    int failCount = 0;
};

// A stream over the recorder, which must outlive it; the stream's Delete
// frees only the stream itself.
OpcUa_Stream* newRecordingStream(ChunkRecorder* pRecorder);

// Writes a message of the given body through a new output stream on the
// channel and returns what it sent.
std::vector<Bytes> sendMessage(OpcUa_SecureChannel* pChannel,
                               const Bytes& body,
                               OpcUa_UInt32 uChunkSize = 8192,
                               OpcUa_Int32 eMessageType = OpcUa_SecureStream_MessageType_Message,
                               OpcUa_UInt32 uRequestId = 1);

// Writes the body into the output stream, closes and deletes it, and
// returns what the recorder under it received.
std::vector<Bytes> writeMessage(OpcUa_Stream* pOutput, const Bytes& body, const ChunkRecorder& recorder);

// A readable memory stream over a copy of the bytes, which it owns.
OpcUa_Stream* readableCopy(const Bytes& bytes);

// A readable transport stream over a copy of the chunk, read past its
// message header and symmetric security header as an owner does; the
// header's token id goes to *puTokenId.
OpcUa_Stream* transportStreamFor(const Bytes& chunk, OpcUa_UInt32* puTokenId);

// Appends one MSG or CLO chunk to the input stream with the keys of the
// token the chunk names on the receiving channel.
OpcUa_StatusCode appendChunk(OpcUa_Stream* pInput, OpcUa_SecureChannel* pReceiver, const Bytes& chunk);

// A new input stream for the receiving channel's messages.
OpcUa_Stream* newInputStream(OpcUa_SecureChannel* pReceiver, OpcUa_UInt32 uMaxChunkCount = 16);

// Appends the chunks in order and reads the whole body back; the first
// failing status of an append goes to *pStatus (Good otherwise).
Bytes receiveMessage(OpcUa_SecureChannel* pReceiver,
                     const std::vector<Bytes>& chunks,
                     OpcUa_StatusCode* pStatus,
                     OpcUa_UInt32 uMaxChunkCount = 16);

// Whether another thread can take the mutex; a mutex still held keeps it
// waiting (the test then releases it on the holder's behalf, as it is this
// thread, so that the waiting thread can end).
bool mutexIsFree(OpcUa_Mutex hMutex);

// Bytes 0, 1, 2, ... of the given length.
Bytes patternBytes(size_t length, uint8_t seed = 0);

uint32_t readUInt32(const Bytes& bytes, size_t offset);
void writeUInt32(Bytes& bytes, size_t offset, uint32_t value);

class SecConvTest : public StackTest
{
};
