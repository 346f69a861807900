// What the platform hands the stack's callers, the bytes of certificate and
// key files and the pieces of a split chain, comes from the stack's
// allocator: the callers' own release gives it back there.
#include "opcua_builtintypes.h"
#include "opcua_core.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "opcua_pki.h"
#include "pkisupport.h"
#include "stack_fixture.h"

#include <gtest/gtest.h>

namespace {

using PlatformBytes = CountedStackTest;

// The check works by counting the allocator's live blocks: one more after each call that hands
// something out, and the old number again after the caller's release. Memory taken from elsewhere
// would not raise the count.
TEST_F(PlatformBytes, FileBytesAndChainPiecesGoBackToTheStacksAllocator)
{
    // Taken outside the inner scope, so that the last check runs when the certificate, the store
    // and the other helpers are gone.
    const long before = CountedAllocator::liveBlocks();
    {
        CertificateRequest request;
        request.names = {{"CN", "counted"}};
        const Certificate certificate = createCertificate(request);
        DirectoryStore store;
        ASSERT_EQ(store.open(0), OpcUa_Good);
        OpcUa_PKIProvider* pProvider = store.provider();
        const std::string certificatePath = store.folder("certificate.der");
        writeFile(certificatePath, certificate.der());
        const std::string keyPath = store.folder("key.pem");
        const OpcUa_ByteString privateKey = byteStringOver(testKeyPair(0).privateKey);
        ASSERT_EQ(OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(keyPath.c_str(), OpcUa_Crypto_Encoding_PEM, nullptr,
                                                          &privateKey),
                  OpcUa_Good);
        // The helpers above may hold blocks of their own, so the single steps are measured from
        // here.
        const long afterSetUp = CountedAllocator::liveBlocks();

        OpcUa_ByteString loaded = {-1, nullptr};
        ASSERT_EQ(OpcUa_PKIProvider_LoadCertificate(pProvider, certificatePath.c_str(), store.store(), &loaded),
                  OpcUa_Good);
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp + 1);
        OpcUa_ByteString_Clear(&loaded);
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp);

        OpcUa_ByteString key = {-1, nullptr};
        ASSERT_EQ(OpcUa_PKIProvider_LoadPrivateKeyFromFile(pProvider, keyPath.c_str(), OpcUa_Crypto_Encoding_PEM,
                                                           nullptr, &key),
                  OpcUa_Good);
        // The file is PEM, yet what comes back equals the key bytes that were saved, so loading
        // undoes the text encoding.
        EXPECT_EQ(Bytes(key.Data, key.Data + key.Length), testKeyPair(0).privateKey);
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp + 1);
        OpcUa_ByteString_Clear(&key);
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp);

        const Bytes chainBytes = concat({certificate.der(), certificate.der()});
        const OpcUa_ByteString chain = byteStringOver(chainBytes);
        OpcUa_UInt32 uCount = 0;
        OpcUa_ByteString* pPieces = nullptr;
        ASSERT_EQ(OpcUa_PKIProvider_SplitCertificateChain(pProvider, &chain, &uCount, &pPieces), OpcUa_Good);
        EXPECT_EQ(uCount, 2u);
        // The count rises by one for two pieces: the array is the sole new block and the pieces
        // have none of their own. A single free of the array therefore releases everything, and
        // clearing the pieces one by one would be wrong.
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp + 1);
        OpcUa_Memory_Free(pPieces);
        EXPECT_EQ(CountedAllocator::liveBlocks(), afterSetUp);
    }
    EXPECT_EQ(CountedAllocator::liveBlocks(), before);
}

} // namespace
