// Secure conversation chunks sealed and opened with the real crypto
// provider: sizes by policy, the sealed layout for each mode, every chunk
// opening again with the peer's keys, tampering, padding checks, the
// asymmetric OpenSecureChannel chunks with their thumbprint check and the
// limits of the asymmetric security header.
#include "secconv_fixture.h"

#include "opcua_binaryencoderinternal.h"
#include "opcua_core.h"
#include "opcua_memorystream.h"

#include <cstring>
#include <functional>
#include <string>
#include <tuple>

namespace {

// The symmetric chunk header: message header, TokenId, sequence header.
constexpr size_t kSymmetricHeaderLength = 24;
// Offset of the sequence header, and so the start of the region that mode 3 encrypts:
// SecureChannelId sits at 8, TokenId at 12, SequenceNumber at 16 and RequestId at 20. Everything
// before 16 stays readable, because the receiver needs the TokenId to pick its keys.
constexpr size_t kSequenceHeaderOffset = 16;

// Runs once for each entry of policies(), the unsecured one included, so the tests in this suite
// must branch where a policy has no signature or no asymmetric algorithm.
class PolicyTest : public SecConvTest, public ::testing::WithParamInterface<PolicyCase>
{
};

// The room for body bytes in the first chunk of a new output stream.
OpcUa_UInt32 bodyRoom(OpcUa_SecureChannel* pChannel, OpcUa_UInt32 uChunkSize)
{
    // The recorder lives on this stack frame and the output stream writes into it, so the stream
    // has to be deleted before the function returns.
    ChunkRecorder recorder;
    recorder.chunkSize = uChunkSize;
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), OpcUa_SecureStream_MessageType_Message, 1,
                                              pChannel, &pOutput),
              OpcUa_Good);
    OpcUa_UInt32 uRoom = 0;
    // The answer already accounts for headers, padding and signature of the channel's policy and
    // mode, so callers can predict chunk counts without repeating that arithmetic.
    EXPECT_EQ(OpcUa_Stream_GetChunkLength(pOutput, &uRoom), OpcUa_Good);
    // Deleted without a Close on purpose: closing would seal and send a final chunk, and the next
    // check wants the recorder still empty.
    OpcUa_Stream_Delete(&pOutput);
    EXPECT_TRUE(recorder.chunks.empty());
    return uRoom;
}

// Asks the size helpers about a bare provider first, then with a real RSA key, then with a
// channel's derived keys, and spoils the provider only at the end.
TEST_P(PolicyTest, SizesFollowTheProvidersAlgorithms)
{
    const PolicyCase& policy = GetParam();
    OpcUa_CryptoProvider* pProvider = newProvider(policy.uri);
    OpcUa_UInt32 uPlain = 0;
    OpcUa_UInt32 uCipher = 0;
    // Starts at 99 so that a policy whose signature size is 0 passes only if the call really
    // writes the zero.
    OpcUa_UInt32 uSignature = 99;
    ASSERT_EQ(OpcUa_SecureStream_GetSymmetricEncryptionBlockSizes(pProvider, &uPlain, &uCipher), OpcUa_Good);
    EXPECT_EQ(uPlain, policy.symmetricBlockSize);
    EXPECT_EQ(uCipher, policy.symmetricBlockSize);
    ASSERT_EQ(OpcUa_SecureStream_GetSymmetricSignatureSize(pProvider, &uSignature), OpcUa_Good);
    EXPECT_EQ(uSignature, policy.symmetricSignatureSize);

    // An algorithm id of 0 means the policy has no asymmetric encryption, so there are no RSA
    // block sizes to check.
    if (pProvider->AsymmetricEncryptionAlgorithmId != 0)
    {
        const TestCertificate& certificate = testCertificate(2048);
        OpcUa_ByteString der = certificate.certificateValue();
        OpcUa_Key* pKey = nullptr;
        // The key comes back as an allocation that belongs to the caller. It is released below in
        // two steps, contents first and then the structure itself.
        ASSERT_EQ(OpcUa_SecureStream_GetPublicKey(pProvider, &der, &pKey), OpcUa_Good);
        ASSERT_EQ(OpcUa_SecureStream_GetAsymmetricEncryptionBlockSizes(pProvider, pKey, &uPlain, &uCipher), OpcUa_Good);
        // PKCS #1 v1.5 costs 11 bytes a block, OAEP 42.
        EXPECT_EQ(uPlain, std::string(policy.name) == "Basic128Rsa15" ? 245u : 214u);
        // A 2048-bit modulus is 2048 / 8 = 256 bytes, which is the length of both a cipher block
        // and a signature. The plain block is that less the padding cost: 256 - 11 = 245 or 256 -
        // 42 = 214.
        EXPECT_EQ(uCipher, 256u);
        ASSERT_EQ(OpcUa_SecureStream_GetAsymmetricSignatureSize(pProvider, pKey, &uSignature), OpcUa_Good);
        EXPECT_EQ(uSignature, 256u);
        OpcUa_Key_Clear(pKey);
        OpcUa_Memory_Free(pKey);
    }

    if (policy.symmetricSignatureSize != 0)
    {
        // What the provider itself reports for a signature and a cipher text.
        ChannelPair pair(policy.uri, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
        // The keys come from a channel pair of the same policy, while the provider is the one
        // created above. The pair owns the keyset, so nothing here is freed.
        OpcUa_SecurityKeyset* pKeys = pair.client->CurrentSendingKeyset;
        OpcUa_UInt32 uLength = 0;
        // The result is the data length plus the signature, not the signature alone: with a
        // 20-byte signature, 100 gives 120.
        ASSERT_EQ(OpcUa_SecureStream_CalculateSignatureOutputLength(100, pProvider, &pKeys->SigningKey, OpcUa_True,
                                                                    &uLength),
                  OpcUa_Good);
        EXPECT_EQ(uLength, 100 + policy.symmetricSignatureSize);
        // 64 is a whole number of 16-byte AES blocks, so the cipher text is as long as the plain
        // text. Padding is the stream's job, not part of this calculation.
        ASSERT_EQ(OpcUa_SecureStream_CalculateEncryptionOutputLength(64, pProvider, &pKeys->EncryptionKey, OpcUa_True,
                                                                     &pKeys->InitializationVector, &uLength),
                  OpcUa_Good);
        EXPECT_EQ(uLength, 64u);
        // A missing initialization vector must be reported as a bad argument even though only a
        // length is being asked for.
        EXPECT_EQ(OpcUa_SecureStream_CalculateEncryptionOutputLength(64, pProvider, &pKeys->EncryptionKey, OpcUa_True,
                                                                     nullptr, &uLength),
                  OpcUa_BadInvalidArgument);
    }

    // Overwrites the ids with a value the helpers are expected not to know. This has to stay last,
    // since the provider gives no usable sizes afterwards.
    pProvider->SymmetricSignatureAlgorithmId = 77;
    pProvider->AsymmetricEncryptionAlgorithmId = 77;
    EXPECT_EQ(OpcUa_SecureStream_GetSymmetricSignatureSize(pProvider, &uSignature), OpcUa_BadNotSupported);
    // The asymmetric signature size depends on the asymmetric encryption id, which is why changing
    // that id is enough. The null key shows that the unsupported id is what gets reported.
    EXPECT_EQ(OpcUa_SecureStream_GetAsymmetricSignatureSize(pProvider, nullptr, &uSignature), OpcUa_BadNotSupported);
    deleteProvider(pProvider);
}

// Registering the policies here also covers the PolicyTest cases defined further down, because
// GoogleTest expands the suite when the program runs.
INSTANTIATE_TEST_SUITE_P(Policies, PolicyTest, ::testing::ValuesIn(policies()), policyName);

// One sealed chunk of each mode with 100 bytes from the sequence header to
// the end of the body.
TEST_P(PolicyTest, SealedChunkSizesByMode)
{
    const PolicyCase& policy = GetParam();
    // 92 body bytes plus the 8 bytes of SequenceNumber and RequestId make the 100.
    const Bytes body = patternBytes(92);
    const size_t plainEnd = kSymmetricHeaderLength + body.size();
    for (OpcUa_UInt32 uMode = 1; uMode <= 3; uMode++)
    {
        // Lets mode 1 run only with the policy named None, and modes 2 and 3 only with the others.
        // When both sides of the comparison agree, the combination is valid.
        if ((uMode == 1) != (std::string(policy.name) == "None"))
            continue;
        SCOPED_TRACE(uMode);
        ChannelPair pair(policy.uri, uMode);
        std::vector<Bytes> chunks = sendMessage(pair.client, body);
        ASSERT_EQ(chunks.size(), 1u);
        const Bytes& chunk = chunks[0];
        size_t expected = plainEnd;
        // Sign mode appends the signature and nothing else: 116 + 20 = 136 bytes for a 20-byte
        // signature. There is no padding and no PaddingSize byte.
        if (uMode == 2)
            expected += policy.symmetricSignatureSize;
        if (uMode == 3)
        {
            // The encrypted region holds the 100 bytes, the padding, one PaddingSize byte and the
            // signature. With a 20-byte signature and 16-byte blocks, total is 121, 121 % 16 is 9
            // and the padding is 7, so the chunk has 116 + 7 + 1 + 20 = 144 bytes. The outer
            // modulo turns an exact fit into 0 instead of a full extra block.
            const size_t total = 100 + policy.symmetricSignatureSize + 1;
            const size_t padding = (policy.symmetricBlockSize - total % policy.symmetricBlockSize) %
                                   policy.symmetricBlockSize;
            expected += padding + 1 + policy.symmetricSignatureSize;
        }
        EXPECT_EQ(chunk.size(), expected);
        // The size field counts the whole chunk, with headers, padding and signature.
        EXPECT_EQ(readUInt32(chunk, 4), expected) << "MessageSize";
        EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 4), (Bytes{'M', 'S', 'G', 'F'}));
        EXPECT_EQ(readUInt32(chunk, 8), 7u) << "SecureChannelId";
        EXPECT_EQ(readUInt32(chunk, 12), 1u) << "TokenId";
        // In mode 3 the sequence header is inside the cipher text, so its fields can be read
        // directly only in the other two modes.
        if (uMode != 3)
        {
            EXPECT_EQ(readUInt32(chunk, kSequenceHeaderOffset), 51u) << "SequenceNumber";
            EXPECT_EQ(readUInt32(chunk, kSequenceHeaderOffset + 4), 1u) << "RequestId";
            EXPECT_EQ(Bytes(chunk.begin() + kSymmetricHeaderLength, chunk.begin() + plainEnd), body);
        }
        else
        {
            EXPECT_NE(Bytes(chunk.begin() + kSymmetricHeaderLength, chunk.begin() + plainEnd), body);
        }
        // Starts as bad so that a receive which leaves the status untouched cannot pass.
        OpcUa_StatusCode uStatus = OpcUa_Bad;
        EXPECT_EQ(receiveMessage(pair.server, chunks, &uStatus), body);
        EXPECT_EQ(uStatus, OpcUa_Good);
        // The receiver must have recorded the number the sender put in the chunk. 51 is what the
        // first chunk of a fresh pair carries.
        EXPECT_EQ(pair.server->ReceivedSequenceNumber, 51u);
    }
}

// The worked example: AES blocks, a 20-byte signature, 100 bytes to seal.
TEST_F(SecConvTest, SignAndEncryptPadsSevenBytesForAHundredWithATwentyByteSignature)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    // Only the three sizes are filled in and the rest is zero, so the padding calculation is
    // tested apart from any channel or key.
    OpcUa_SecureStream stream = {};
    stream.PlainTextBlockSize = 16;
    stream.CipherTextBlockSize = 16;
    stream.SignatureSize = 20;
    OpcUa_UInt16 uPadding = 0;
    // 100 bytes, a 20-byte signature and the PaddingSize byte make 121. The next multiple of 16 is
    // 128, which leaves 7.
    ASSERT_EQ(OpcUa_SecureStream_GetPaddingSize(&stream, 100, &uPadding), OpcUa_Good);
    EXPECT_EQ(uPadding, 7u);

    std::vector<Bytes> chunks = sendMessage(pair.client, patternBytes(92));
    ASSERT_EQ(chunks.size(), 1u);
    // The real chunk must agree with the calculation: 28 is 7 padding bytes, 1 PaddingSize byte
    // and 20 signature bytes.
    EXPECT_EQ(chunks[0].size(), kSymmetricHeaderLength + 92 + 28);
}

// One policy with one mode. The two travel together because not every combination is valid: mode 1
// goes with the unsecured policy only.
struct RoundTripCase
{
    PolicyCase policy;
    OpcUa_UInt32 mode;
};

std::vector<RoundTripCase> roundTripCases()
{
    // Takes the first entry of policies() as the one to run in mode 1, so the order of that list
    // matters here.
    std::vector<RoundTripCase> cases = {{policies()[0], 1}};
    for (const PolicyCase& policy : securedPolicies())
    {
        cases.push_back({policy, 2});
        cases.push_back({policy, 3});
    }
    return cases;
}

std::string roundTripName(const ::testing::TestParamInfo<RoundTripCase>& info)
{
    // Indexed directly by the mode, which starts at 1; the empty first entry only fills index 0.
    // The mode in the name keeps the two cases of one policy distinct, as GoogleTest requires.
    static const char* modes[] = {"", "None", "Sign", "SignAndEncrypt"};
    return std::string(info.param.policy.name) + "_" + modes[info.param.mode];
}

class RoundTripTest : public SecConvTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

// Messages of every size around the chunk limit go out in as many chunks
// as the limit asks and come back whole, both ways, one after another on
// the channel.
TEST_P(RoundTripTest, EverySealedChunkOpensWithThePeersKeys)
{
    const RoundTripCase& c = GetParam();
    ChannelPair pair(c.policy.uri, c.mode);
    const OpcUa_UInt32 uChunkSize = 1024;
    // Measured on the client but used for both directions, which works because the two ends share
    // policy and mode.
    const OpcUa_UInt32 uRoom = bodyRoom(pair.client, uChunkSize);
    // Guards the arithmetic below: with a room of 0, uRoom - 1 would wrap around and the chunk
    // count would divide by zero.
    ASSERT_GT(uRoom, 0u);
    // Picks the edges: an empty body, one byte, either side of a 16-byte AES block, either side of
    // a full chunk, and a body that needs four chunks.
    const size_t sizes[] = {0, 1, 15, 16, 17, uRoom - 1, uRoom, uRoom + 1, 3 * uRoom + 5};
    // Counts on across sizes and directions, so each message on the pair has its own RequestId.
    OpcUa_UInt32 uRequestId = 1;
    for (size_t size : sizes)
    {
        for (int direction = 0; direction < 2; direction++)
        {
            SCOPED_TRACE(std::to_string(size) + (direction == 0 ? " to the server" : " to the client"));
            OpcUa_SecureChannel* pSender = direction == 0 ? pair.client : pair.server;
            OpcUa_SecureChannel* pReceiver = direction == 0 ? pair.server : pair.client;
            const Bytes body = patternBytes(size, static_cast<uint8_t>(size));
            std::vector<Bytes> chunks =
                sendMessage(pSender, body, uChunkSize, OpcUa_SecureStream_MessageType_Message, uRequestId++);
            // Rounds up: uRoom bytes fit in one chunk and uRoom + 1 needs two. An empty body still
            // sends one chunk, since the receiver needs a final chunk to see the message end.
            const size_t expectedChunks = size == 0 ? 1 : (size + uRoom - 1) / uRoom;
            ASSERT_EQ(chunks.size(), expectedChunks);
            for (size_t i = 0; i < chunks.size(); i++)
            {
                // At most, not exactly, the limit: padding to whole cipher blocks can leave a few
                // bytes of the chunk unused, and a last chunk may be short.
                EXPECT_LE(chunks[i].size(), uChunkSize);
                EXPECT_EQ(readUInt32(chunks[i], 4), chunks[i].size());
                // The fourth byte of the message type marks the last chunk with F and the ones
                // before it with C.
                EXPECT_EQ(chunks[i][3], i + 1 == chunks.size() ? 'F' : 'C');
            }
            OpcUa_StatusCode uStatus = OpcUa_Bad;
            // The receiving channel is kept between rounds, so its sequence and key state must
            // still be right after the earlier messages.
            EXPECT_EQ(receiveMessage(pReceiver, chunks, &uStatus), body);
            EXPECT_EQ(uStatus, OpcUa_Good);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PoliciesAndModes, RoundTripTest, ::testing::ValuesIn(roundTripCases()), roundTripName);

// Leaves out the unsecured policy, since these tests rely on a signature being present.
class SecuredTest : public SecConvTest, public ::testing::WithParamInterface<PolicyCase>
{
};

// Flips one bit of a sealed chunk and expects the receiver to refuse it, both when the chunk is
// only signed and when it is also encrypted.
TEST_P(SecuredTest, AChangedByteFailsTheSecurityChecks)
{
    for (OpcUa_UInt32 uMode = 2; uMode <= 3; uMode++)
    {
        const Bytes body = patternBytes(300);
        struct Change
        {
            const char* name;
            // A function of the chunk rather than a number, because the position of the last byte
            // depends on the policy's signature and padding.
            std::function<size_t(const Bytes&)> offset;
        };
        // The last byte belongs to the signature, directly in mode 2 and as cipher text in mode 3.
        // The sequence number lies outside the body, and shows that the signature covers the
        // header fields too.
        const Change changes[] = {
            {"last byte", [](const Bytes& chunk) { return chunk.size() - 1; }},
            {"first body byte", [](const Bytes&) { return kSymmetricHeaderLength; }},
            {"sequence number", [](const Bytes&) { return kSequenceHeaderOffset; }},
        };
        for (const Change& change : changes)
        {
            SCOPED_TRACE(std::string(change.name) + " in mode " + std::to_string(uMode));
            // A new pair for each change keeps a refused chunk from influencing the next attempt.
            ChannelPair pair(GetParam().uri, uMode);
            std::vector<Bytes> chunks = sendMessage(pair.client, body);
            ASSERT_EQ(chunks.size(), 1u);
            // Changes a single bit and leaves the length alone, so the MessageSize field still
            // matches and the refusal has to come from the security checks.
            chunks[0][change.offset(chunks[0])] ^= 0x01;
            // Starts as good, the opposite of the expected result, so an unset status would be
            // noticed.
            OpcUa_StatusCode uStatus = OpcUa_Good;
            receiveMessage(pair.server, chunks, &uStatus);
            EXPECT_EQ(uStatus, OpcUa_BadSecurityChecksFailed);
        }
    }
}

// Decrypts a sealed SignAndEncrypt MSG chunk with the sender's keys, lets
// the test change its plain text, signs and encrypts it again: a chunk the
// receiver's signature check accepts, whatever its padding says.
Bytes resealed(OpcUa_SecureChannel* pSender, const Bytes& chunk, const std::function<void(Bytes&, size_t)>& change)
{
    OpcUa_CryptoProvider* pProvider = pSender->CurrentCryptoProvider;
    OpcUa_SecurityKeyset* pKeys = pSender->CurrentSendingKeyset;
    const size_t signatureSize = pProvider->SignatureDataLength;
    // Copying the whole chunk keeps the clear header in place, and only the bytes from the
    // sequence header on are overwritten by the decryption.
    Bytes plain = chunk;
    // Goes in as the cipher text length and is written again by the call, which is why it is set
    // afresh before encrypting.
    OpcUa_Int32 iLength = static_cast<OpcUa_Int32>(chunk.size() - kSequenceHeaderOffset);
    EXPECT_EQ(OpcUa_Crypto_SymmetricDecrypt(pProvider, chunk.data() + kSequenceHeaderOffset, iLength,
                                            &pKeys->EncryptionKey, pKeys->InitializationVector.Key.Data,
                                            plain.data() + kSequenceHeaderOffset, &iLength),
              OpcUa_Good);
    // The plain text ends with the signature, so the byte just before this offset is PaddingSize
    // and the padding lies before that. The change functions count back from here.
    const size_t signatureOffset = plain.size() - signatureSize;
    change(plain, signatureOffset);
    // Points into the plain text itself, so signing writes the new signature straight over the old
    // one.
    OpcUa_ByteString signature = {static_cast<OpcUa_Int32>(signatureSize), plain.data() + signatureOffset};
    // The signature covers the chunk from its first byte, clear header included, up to the
    // signature. Signing only the encrypted region would make the receiver refuse the chunk.
    EXPECT_EQ(OpcUa_Crypto_SymmetricSign(pProvider, plain.data(), static_cast<OpcUa_Int32>(signatureOffset),
                                         &pKeys->SigningKey, &signature),
              OpcUa_Good);
    // Starts from the plain copy for the sake of its clear header; the rest is replaced by cipher
    // text of the same length under the same key and vector.
    Bytes sealed = plain;
    iLength = static_cast<OpcUa_Int32>(plain.size() - kSequenceHeaderOffset);
    EXPECT_EQ(OpcUa_Crypto_SymmetricEncrypt(pProvider, plain.data() + kSequenceHeaderOffset, iLength,
                                            &pKeys->EncryptionKey, pKeys->InitializationVector.Key.Data,
                                            sealed.data() + kSequenceHeaderOffset, &iLength),
              OpcUa_Good);
    return sealed;
}

// Since each chunk is signed again after the change, a refusal here comes from the padding check
// and not from the signature.
TEST_P(SecuredTest, PaddingMustFitTheChunkAndRepeatItsSize)
{
    const Bytes body = patternBytes(92);
    struct Case
    {
        const char* name;
        std::function<void(Bytes&, size_t)> change;
        OpcUa_StatusCode expected;
    };
    // With a 20-byte signature the chunk has 7 padding bytes of value 7 and then PaddingSize 7.
    // 0xFF points back further than the plain text goes and is a bad argument. 8 still fits, but
    // the bytes before it say 7, so the values disagree. XOR with 0x40 turns the last padding byte
    // into 0x47. The unchanged case proves that resealing alone does no harm.
    const Case cases[] = {
        {"unchanged", [](Bytes&, size_t) {}, OpcUa_Good},
        {"a size reaching before the body",
         [](Bytes& plain, size_t signatureOffset) { plain[signatureOffset - 1] = 0xFF; }, OpcUa_BadInvalidArgument},
        {"a size larger than the padding",
         [](Bytes& plain, size_t signatureOffset) { plain[signatureOffset - 1] += 1; }, OpcUa_BadSecurityChecksFailed},
        {"a padding byte of another value",
         [](Bytes& plain, size_t signatureOffset) { plain[signatureOffset - 2] ^= 0x40; },
         OpcUa_BadSecurityChecksFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChannelPair pair(GetParam().uri, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
        std::vector<Bytes> chunks = sendMessage(pair.client, body);
        ASSERT_EQ(chunks.size(), 1u);
        chunks[0] = resealed(pair.client, chunks[0], c.change);
        OpcUa_StatusCode uStatus = OpcUa_Bad;
        Bytes received = receiveMessage(pair.server, chunks, &uStatus);
        EXPECT_EQ(uStatus, c.expected);
        // After a refusal there is no body to compare, so only the status counts.
        if (OpcUa_IsGood(c.expected))
            EXPECT_EQ(received, body);
    }
}

// A renewal between two chunks of one message: each chunk names the token
// whose keys sealed it, and the receiver opens both.
TEST_P(SecuredTest, EachChunkCarriesTheTokenThatSealedIt)
{
    ChannelPair pair(GetParam().uri, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    ChunkRecorder recorder;
    recorder.chunkSize = 1024;
    OpcUa_Stream* pOutput = nullptr;
    ASSERT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), OpcUa_SecureStream_MessageType_Message, 9,
                                              pair.client, &pOutput),
              OpcUa_Good);
    const Bytes body = patternBytes(2500);
    // 1200 bytes overflow one 1024-byte chunk, so the first is sealed at once under token 1 and
    // the remainder waits in the stream's buffer.
    ASSERT_EQ(OpcUa_Stream_Write(pOutput, body.data(), 1200), OpcUa_Good);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    // The renewal has to fall between the two writes, while some body bytes are buffered but not
    // yet sealed.
    pair.renew(2);
    ASSERT_EQ(OpcUa_Stream_Write(pOutput, body.data() + 1200, 1300), OpcUa_Good);
    // Closing seals what is left as the final chunk; without it the message would lack its F
    // chunk.
    ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Stream_Delete(&pOutput);

    ASSERT_EQ(recorder.chunks.size(), 3u);
    EXPECT_EQ(readUInt32(recorder.chunks[0], 12), 1u);
    // This chunk starts with bytes written before the renewal and still names token 2: the keys
    // are chosen when a chunk is sealed, not when its bytes are written.
    EXPECT_EQ(readUInt32(recorder.chunks[1], 12), 2u);
    EXPECT_EQ(readUInt32(recorder.chunks[2], 12), 2u);
    OpcUa_StatusCode uStatus = OpcUa_Bad;
    // The server has already switched to token 2 when it reads the first chunk, so it must still
    // hold the keys of token 1.
    EXPECT_EQ(receiveMessage(pair.server, recorder.chunks, &uStatus), body);
    EXPECT_EQ(uStatus, OpcUa_Good);
}

INSTANTIATE_TEST_SUITE_P(Policies, SecuredTest, ::testing::ValuesIn(securedPolicies()), policyName);

// OpenSecureChannel chunks: one side's certificates, the other's.
struct OpenCase
{
    PolicyCase policy;
    int senderBits;
    int receiverBits;
};

std::string openName(const ::testing::TestParamInfo<OpenCase>& info)
{
    return std::string(info.param.policy.name) + "_" + std::to_string(info.param.senderBits) + "_to_" +
           std::to_string(info.param.receiverBits);
}

std::vector<OpenCase> openCases()
{
    // A 2048-bit receiver needs one PaddingSize byte. A 4096-bit one has 512-byte cipher blocks,
    // where the padding can exceed 255 and takes a second size byte.
    std::vector<OpenCase> cases;
    for (const PolicyCase& policy : securedPolicies())
    {
        cases.push_back({policy, 2048, 2048});
        cases.push_back({policy, 2048, 4096});
    }
    return cases;
}

class OpenTest : public SecConvTest, public ::testing::WithParamInterface<OpenCase>
{
protected:
    void SetUp() override
    {
        SecConvTest::SetUp();
        const OpenCase& c = GetParam();
        // Keeps pointers to the certificates rather than copies, so the objects behind
        // testCertificate have to outlive the test.
        sender = &testCertificate(c.senderBits, 1);
        receiver = &testCertificate(c.receiverBits, 2);
        senderCertificate = sender->certificateValue();
        receiverCertificate = receiver->certificateValue();
        senderKey = sender->privateKeyValue();
        receiverKey = receiver->privateKeyValue();
        // The thumbprint is the receiver's: it tells the receiver which of its keys the chunk was
        // sealed for.
        thumbprint = thumbprintOf(receiver->certificate);
        thumbprintValue = byteStringOver(thumbprint);
        policyUri = OpcUa_String_FromCString(c.policy.uri);
        provider = newProvider(c.policy.uri);
        ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&senderChannel), OpcUa_Good);
        ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&receiverChannel), OpcUa_Good);
        // The sender's channel gets the address of a plain int as its connection, while the chunks
        // go to the recording stream that sendOpen passes in.
        senderChannel->TransportConnection = &connection;
    }
    void TearDown() override
    {
        OpcUa_TcpSecureChannel_Delete(&senderChannel);
        OpcUa_TcpSecureChannel_Delete(&receiverChannel);
        deleteProvider(provider);
        SecConvTest::TearDown();
    }

    // One OPN message sealed for the receiver.
    std::vector<Bytes> sendOpen(const Bytes& body)
    {
        ChunkRecorder recorder;
        OpcUa_Stream* pOutput = nullptr;
        // The 5 is the RequestId checked later in the plain text and the 3 is SignAndEncrypt. The
        // sender's key signs, and the receiver's certificate supplies the key to encrypt with.
        EXPECT_EQ(OpcUa_SecureStream_CreateOpenSecureChannelOutput(
                      newRecordingStream(&recorder), senderChannel, 5, policyUri, 3, provider, &senderCertificate,
                      &senderCertificate, &senderKey, &receiverCertificate, &thumbprintValue, &pOutput),
                  OpcUa_Good);
        return writeMessage(pOutput, body, recorder);
    }

    // Opens an OPN chunk as the receiver does; the header's own
    // thumbprint unless another is given.
    OpcUa_StatusCode receiveOpen(const Bytes& chunk, Bytes* pBody, const Bytes* pThumbprint = nullptr)
    {
        OpcUa_Stream* pTransport = readableCopy(chunk);
        OpcUa_Int32 eType = -1;
        OpcUa_UInt32 uChannelId = 0;
        OpcUa_String uri;
        OpcUa_String_Initialize(&uri);
        OpcUa_ByteString certificate = {-1, nullptr};
        OpcUa_ByteString receivedThumbprint = {-1, nullptr};
        // The order matters: the type check comes first, then the asymmetric header is decoded,
        // and AppendInput carries on from the position where the header ended.
        EXPECT_EQ(OpcUa_SecureStream_CheckInputHeaderType(pTransport, &eType), OpcUa_Good);
        EXPECT_EQ(eType, OpcUa_SecureStream_InputType_OpenSecureChannel);
        EXPECT_EQ(OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(pTransport, &uChannelId, &uri, &certificate,
                                                                    &receivedThumbprint),
                  OpcUa_Good);
        EXPECT_STREQ(OpcUa_String_GetRawString(&uri), GetParam().policy.uri);
        // Copies only the length and the pointer. The data still belongs to receivedThumbprint,
        // which is the one cleared at the end.
        OpcUa_ByteString thumbprintUsed = receivedThumbprint;
        if (pThumbprint != nullptr)
            thumbprintUsed = byteStringOver(*pThumbprint);
        OpcUa_Stream* pInput = nullptr;
        OpcUa_StatusCode uStatus = OpcUa_SecureStream_CreateOpenSecureChannelInput(
            provider, 3, &receiverCertificate, &receiverKey, &certificate, &thumbprintUsed, 1, &pInput);
        // Creating the input succeeds even with a wrong thumbprint; the refusal the tests look for
        // comes from AppendInput.
        EXPECT_EQ(uStatus, OpcUa_Good);
        if (OpcUa_IsGood(uStatus))
        {
            auto* pSecure = static_cast<OpcUa_SecureStream*>(pInput->Handle);
            // The signature is checked with the sender's public key, which the input stream took
            // from the certificate in the header. The receiver's private key does the decryption.
            uStatus = OpcUa_SecureStream_AppendInput(&pTransport, pInput, receiverChannel, pSecure->SenderPublicKey,
                                                     &receiverKey, nullptr, provider);
        }
        if (OpcUa_IsGood(uStatus) && pBody != nullptr)
        {
            // 4096 bytes is more than any body these tests send, so one read fetches it whole, and
            // the buffer is then cut to the count actually read.
            pBody->assign(4096, 0);
            OpcUa_UInt32 uCount = 4096;
            OpcUa_Stream_Read(pInput, pBody->data(), &uCount, nullptr, nullptr);
            pBody->resize(uCount);
        }
        // Reached after success and refusal alike, because the steps above skip ahead instead of
        // returning early.
        OpcUa_Stream_Delete(&pTransport);
        OpcUa_Stream_Delete(&pInput);
        OpcUa_String_Clear(&uri);
        OpcUa_ByteString_Clear(&certificate);
        OpcUa_ByteString_Clear(&receivedThumbprint);
        return uStatus;
    }

    const TestCertificate* sender = nullptr;
    const TestCertificate* receiver = nullptr;
    OpcUa_ByteString senderCertificate = {};
    OpcUa_ByteString receiverCertificate = {};
    OpcUa_Key senderKey = {};
    OpcUa_Key receiverKey = {};
    Bytes thumbprint;
    OpcUa_ByteString thumbprintValue = {};
    OpcUa_String* policyUri = nullptr;
    OpcUa_CryptoProvider* provider = nullptr;
    OpcUa_SecureChannel* senderChannel = nullptr;
    OpcUa_SecureChannel* receiverChannel = nullptr;
    int connection = 0;
};

// Decrypts the chunk by hand to check its inner layout byte by byte, then lets the stream open the
// same chunk.
TEST_P(OpenTest, SealedForTheReceiversKeyAndOpenedWithIt)
{
    const OpenCase& c = GetParam();
    const Bytes body = patternBytes(333);
    std::vector<Bytes> chunks = sendOpen(body);
    ASSERT_EQ(chunks.size(), 1u);
    const Bytes& chunk = chunks[0];
    EXPECT_EQ(readUInt32(chunk, 4), chunk.size());

    // The plain text as the receiver decrypts it, to look at the padding.
    const size_t headerLength = 12 + 4 + std::strlen(c.policy.uri) + 4 + sender->certificate.size() + 4 + 20;
    // Depends on the receiver's key, which encrypts: 245 or 214 bytes for 2048 bits, 501 or 470
    // for 4096.
    const size_t plainBlock = (c.receiverBits / 8) - (std::string(c.policy.name) == "Basic128Rsa15" ? 11 : 42);
    // Depends on the sender's key, which signs, so it stays 256 bytes even when the receiver's key
    // is larger.
    const size_t signatureSize = c.senderBits / 8;
    const bool extra = c.receiverBits > 2048;
    Bytes plain(chunk.size());
    // Goes in as the room in the buffer and comes out as the plain length, which is shorter
    // because each RSA block loses its padding cost.
    OpcUa_Int32 iLength = static_cast<OpcUa_Int32>(plain.size());
    ASSERT_EQ(OpcUa_Crypto_AsymmetricDecrypt(provider, chunk.data() + headerLength,
                                             static_cast<OpcUa_Int32>(chunk.size() - headerLength), &receiverKey,
                                             plain.data(), &iLength),
              OpcUa_Good);
    plain.resize(static_cast<size_t>(iLength));
    // Sequence header, body, signature and size bytes. For 2048 bits that is 8 + 333 + 256 + 1 =
    // 598.
    const size_t total = 8 + body.size() + signatureSize + 1 + (extra ? 1 : 0);
    // With OAEP and 2048 bits, 598 % 214 is 170, so the padding is 44 and the plain text fills
    // three blocks of 214. With 4096 bits, 599 % 470 is 129 and the padding is 341.
    const size_t padding = (plainBlock - total % plainBlock) % plainBlock;
    ASSERT_EQ(plain.size(), total + padding);
    EXPECT_EQ(readUInt32(plain, 0), 51u) << "SequenceNumber";
    EXPECT_EQ(readUInt32(plain, 4), 5u) << "RequestId";
    EXPECT_EQ(Bytes(plain.begin() + 8, plain.begin() + 8 + body.size()), body);
    // Counted from the end: the signature comes last, the optional extra size byte before it, and
    // PaddingSize before that.
    const size_t sizeByte = plain.size() - signatureSize - 1 - (extra ? 1 : 0);
    // Holds only the low eight bits. A padding of 341 is stored as 85 here and 1 in the extra
    // byte, since 1 * 256 + 85 = 341.
    EXPECT_EQ(plain[sizeByte], padding & 0xFF) << "PaddingSize";
    if (extra)
        EXPECT_EQ(plain[sizeByte + 1], padding >> 8) << "ExtraPaddingSize";
    // The padding bytes repeat the low byte of the size, also when the size itself needs two
    // bytes.
    for (size_t i = 8 + body.size(); i < sizeByte; i++)
        ASSERT_EQ(plain[i], padding & 0xFF) << "padding byte " << i;

    Bytes received;
    EXPECT_EQ(receiveOpen(chunk, &received), OpcUa_Good);
    EXPECT_EQ(received, body);
}

// Uses one garbled chunk twice, with the wrong and the right thumbprint. The two different status
// codes show which check runs first.
TEST_P(OpenTest, AnotherReceiverThumbprintIsRefusedBeforeDecryption)
{
    std::vector<Bytes> chunks = sendOpen(patternBytes(100));
    ASSERT_EQ(chunks.size(), 1u);
    Bytes wrong = thumbprint;
    // Index 19 is the last byte of the 20-byte thumbprint, so a comparison that stopped early
    // would miss the change.
    wrong[19] ^= 0x01;
    // Cipher text that would not even decrypt: the thumbprint decides first.
    Bytes garbled = chunks[0];
    std::fill(garbled.end() - 64, garbled.end(), 0);
    EXPECT_EQ(receiveOpen(garbled, nullptr, &wrong), OpcUa_BadCertificateRevoked);
    // A thumbprint that is one byte short but otherwise equal must be refused too, so the length
    // has to be compared as well as the content.
    Bytes shorter(thumbprint.begin(), thumbprint.end() - 1);
    EXPECT_EQ(receiveOpen(chunks[0], nullptr, &shorter), OpcUa_BadCertificateRevoked);
    EXPECT_EQ(receiveOpen(garbled, nullptr), OpcUa_BadSecurityChecksFailed);
    // The intact chunk still opens on the same receiver channel, so the refusals before it left
    // nothing behind that blocks a good message.
    EXPECT_EQ(receiveOpen(chunks[0], nullptr), OpcUa_Good);
}

// The damaged byte lies in the last RSA cipher block. Whether decryption or the signature check
// notices it, the caller sees the same status.
TEST_P(OpenTest, AChangedLastByteFailsTheSecurityChecks)
{
    std::vector<Bytes> chunks = sendOpen(patternBytes(100));
    ASSERT_EQ(chunks.size(), 1u);
    chunks[0].back() ^= 0x80;
    EXPECT_EQ(receiveOpen(chunks[0], nullptr), OpcUa_BadSecurityChecksFailed);
}

INSTANTIATE_TEST_SUITE_P(PoliciesAndKeys, OpenTest, ::testing::ValuesIn(openCases()), openName);

// The asymmetric security header as written and read back, at and beyond
// its limits.
TEST_F(SecConvTest, AsymmetricHeaderLimits)
{
    struct Case
    {
        const char* name;
        size_t uriLength;
        size_t certificateLength;
        size_t thumbprintLength;
        OpcUa_StatusCode expected;
    };
    // Each limit is tried on its own with the other fields small. The limits are a matter for the
    // decoder: the encoder below is expected to write the oversized headers without complaint.
    const Case cases[] = {
        {"a URI of 500 bytes", 500, 20, 20, OpcUa_Good},
        {"a URI of 501 bytes", 501, 20, 20, OpcUa_BadEncodingLimitsExceeded},
        {"a certificate of 5000 bytes", 50, 5000, 20, OpcUa_Good},
        {"a certificate of 5001 bytes", 50, 5001, 20, OpcUa_BadEncodingLimitsExceeded},
        {"a thumbprint of 5001 bytes", 50, 20, 5001, OpcUa_BadEncodingLimitsExceeded},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string uriText(c.uriLength, 'u');
        const Bytes certificate = patternBytes(c.certificateLength);
        const Bytes thumbprint = patternBytes(c.thumbprintLength, 9);
        OpcUa_ByteString certificateValue = byteStringOver(certificate);
        OpcUa_ByteString thumbprintValue = byteStringOver(thumbprint);
        OpcUa_Stream* pOutput = nullptr;
        ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(1024, 0, &pOutput), OpcUa_Good);
        ASSERT_EQ(OpcUa_SecureStream_EncodeAsymmetricHeaders(pOutput, OpcUa_SecureStream_MessageType_OpenSecureChannel,
                                                             3, 77, 8, OpcUa_String_FromCString(uriText.c_str()),
                                                             &certificateValue, &thumbprintValue),
                  OpcUa_Good);
        ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
        OpcUa_Byte* pData = nullptr;
        OpcUa_UInt32 uLength = 0;
        // Takes the buffer away from the output stream, so it survives the deletion on the next
        // line.
        ASSERT_EQ(OpcUa_MemoryStream_DetachBuffer(pOutput, &pData, &uLength), OpcUa_Good);
        OpcUa_Stream_Delete(&pOutput);

        OpcUa_Stream* pInput = nullptr;
        // The detached buffer is not freed by the test. The third argument is true for it, and
        // false in HeaderTypesAndEncoders, where the bytes belong to a vector.
        ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(pData, uLength, OpcUa_True, &pInput), OpcUa_Good);
        OpcUa_Int32 eType = -1;
        OpcUa_UInt32 uChannelId = 0;
        OpcUa_String uri;
        OpcUa_String_Initialize(&uri);
        OpcUa_ByteString readCertificate = {-1, nullptr};
        OpcUa_ByteString readThumbprint = {-1, nullptr};
        ASSERT_EQ(OpcUa_SecureStream_CheckInputHeaderType(pInput, &eType), OpcUa_Good);
        EXPECT_EQ(OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(pInput, &uChannelId, &uri, &readCertificate,
                                                                    &readThumbprint),
                  c.expected);
        if (OpcUa_IsGood(c.expected))
        {
            EXPECT_EQ(uChannelId, 77u);
            EXPECT_EQ(std::string(OpcUa_String_GetRawString(&uri)), uriText);
            EXPECT_EQ(Bytes(readCertificate.Data, readCertificate.Data + readCertificate.Length), certificate);
            // Starts at 1 because the expected number is 0; otherwise a decoder that wrote nothing
            // would pass.
            OpcUa_UInt32 uSequenceNumber = 1;
            OpcUa_UInt32 uRequestId = 0;
            EXPECT_EQ(OpcUa_SecureStream_DecodeSequenceHeader(pInput, &uSequenceNumber, &uRequestId), OpcUa_Good);
            // The encoder is given no sequence number and writes 0 in its place.
            EXPECT_EQ(uSequenceNumber, 0u);
            EXPECT_EQ(uRequestId, 8u);
        }
        else
        {
            // When the certificate is too long the URI has already been read, so the decoder has
            // to release it again before it returns the error.
            EXPECT_EQ(uri.strContent, nullptr) << "nothing is left to the caller after a failure";
            EXPECT_EQ(readCertificate.Data, nullptr);
        }
        OpcUa_String_Clear(&uri);
        OpcUa_ByteString_Clear(&readCertificate);
        OpcUa_ByteString_Clear(&readThumbprint);
        OpcUa_Stream_Delete(&pInput);
    }
}

// Checks first which message types the secure stream recognises, then that each encoder takes only
// its own types, and last the exact bytes of a symmetric header.
TEST_F(SecConvTest, HeaderTypesAndEncoders)
{
    struct Case
    {
        const char* bytes;
        OpcUa_StatusCode expected;
        OpcUa_Int32 type;
    };
    // The fourth character does not affect the type, as CLOC shows. Types are case-sensitive, and
    // HELF is refused because it is not a secure conversation message.
    const Case cases[] = {
        {"MSGF", OpcUa_Good, OpcUa_SecureStream_InputType_Message},
        {"OPNF", OpcUa_Good, OpcUa_SecureStream_InputType_OpenSecureChannel},
        {"CLOC", OpcUa_Good, OpcUa_SecureStream_InputType_CloseSecureChannel},
        {"HELF", OpcUa_Bad, -1},
        {"msgF", OpcUa_Bad, -1},
    };
    for (const Case& c : cases)
    {
        Bytes header(c.bytes, c.bytes + 4);
        // Four type characters and four zero bytes for the size make up the 8-byte message header.
        header.resize(8, 0);
        OpcUa_Stream* pInput = nullptr;
        ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(header.data(), 8, OpcUa_False, &pInput), OpcUa_Good);
        OpcUa_Int32 eType = -1;
        // Transports hand chunks over read past the message header: the
        // check reads from the first byte all the same.
        ASSERT_EQ(OpcUa_Stream_SetPosition(pInput, 8), OpcUa_Good);
        EXPECT_EQ(OpcUa_SecureStream_CheckInputHeaderType(pInput, &eType), c.expected) << c.bytes;
        EXPECT_EQ(eType, c.type) << c.bytes;
        OpcUa_Stream_Delete(&pInput);
    }

    // The three encoder calls share this stream. A refused call must write nothing, or its bytes
    // would shift the header compared at the end.
    OpcUa_Stream* pOutput = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(64, 0, &pOutput), OpcUa_Good);
    EXPECT_EQ(OpcUa_SecureStream_EncodeSymmetricHeaders(pOutput, OpcUa_SecureStream_MessageType_OpenSecureChannel, 1,
                                                        1, 1),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureStream_EncodeAsymmetricHeaders(pOutput, OpcUa_SecureStream_MessageType_Message, 1, 1, 1,
                                                         OpcUa_String_FromCString("x"), nullptr, nullptr),
              OpcUa_BadInvalidArgument);
    // The arguments are SecureChannelId 3, RequestId 4 and TokenId 5, which is not the order on
    // the wire: there the TokenId comes second and the RequestId last.
    ASSERT_EQ(OpcUa_SecureStream_EncodeSymmetricHeaders(pOutput, OpcUa_SecureStream_MessageType_CloseSecureChannel, 3,
                                                        4, 5),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    ASSERT_EQ(OpcUa_MemoryStream_GetBuffer(pOutput, &pData, &uLength), OpcUa_Good);
    // The type and size take 8 bytes, followed by the channel 3, token 5, sequence number 0 and
    // request 4, each as four bytes with the lowest first. The buffer was not detached, so it has
    // to be read before the stream is deleted.
    EXPECT_EQ(toHex(Bytes(pData, pData + 24)), "434c4f4630303030" "03000000" "05000000" "00000000" "04000000");
    OpcUa_Stream_Delete(&pOutput);
}

} // namespace
