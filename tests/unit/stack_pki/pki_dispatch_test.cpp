// The core's PKI dispatch and certificate store configuration, with the
// platform's factory reached through the call table.
#include "opcua_core.h"
#include "opcua_pki.h"
#include "pkisupport.h"
#include "stack_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using PkiDispatch = StackTest;

// Copies the text with its terminator, so "/crl" takes 5 bytes. The copy comes from the stack's
// allocator because clearing or deleting a configuration frees its texts, which a string literal
// would not survive.
OpcUa_StringA heapText(const char* szText)
{
    const size_t length = std::strlen(szText) + 1;
    auto* szCopy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(length));
    std::memcpy(szCopy, szText, length);
    return szCopy;
}

// What the fake operation saw. It is kept in a global because a plain function pointer in the call
// table cannot carry state; a test resets it before use.
struct SplitCall
{
    int calls = 0;
    const OpcUa_ByteString* pChain = nullptr;
};
SplitCall g_split;

// The count of 7 and the status GoodNoData are easy to tell from defaults, so the test can see
// that the dispatcher hands both back unchanged.
OpcUa_StatusCode recordingSplit(const OpcUa_ByteString* pChain, OpcUa_UInt32* puCount, OpcUa_ByteString**)
{
    ++g_split.calls;
    g_split.pChain = pChain;
    *puCount = 7;
    return OpcUa_GoodNoData;
}

} // namespace

TEST_F(PkiDispatch, MissingProviderOrOperationIsRefusedForEveryDispatcher)
{
    OpcUa_PKIProvider empty = {};
// The operation list passes three arguments to the macro, but only the slot name is used: it
// selects the dispatcher and labels a failure. A null provider and a provider with a null slot
// must give different statuses.
#define EXPECT_REFUSED(xSlot, xParameters, xArguments)                                                            \
    EXPECT_EQ(callWithProvider(OpcUa_PKIProvider_##xSlot, nullptr), OpcUa_BadInvalidArgument) << #xSlot;          \
    EXPECT_EQ(callWithProvider(OpcUa_PKIProvider_##xSlot, &empty), OpcUa_BadNotSupported) << #xSlot;
    OPCUA_PKIPROVIDER_OPERATIONS(EXPECT_REFUSED, EXPECT_REFUSED)
#undef EXPECT_REFUSED
}

TEST_F(PkiDispatch, OperationsWithoutProviderGetTheirArgumentsAlone)
{
    OpcUa_PKIProvider provider = {};
    provider.SplitCertificateChain = recordingSplit;
    const OpcUa_ByteString chain = {0, nullptr};
    OpcUa_UInt32 uCount = 0;
    g_split = {};
    EXPECT_EQ(OpcUa_PKIProvider_SplitCertificateChain(&provider, &chain, &uCount, nullptr), OpcUa_GoodNoData);
    EXPECT_EQ(g_split.calls, 1);
    // The pointer itself is compared, not the content: the dispatcher must pass the caller's chain
    // on and not a copy.
    EXPECT_EQ(g_split.pChain, &chain);
    EXPECT_EQ(uCount, 7u);
}

TEST_F(PkiDispatch, ProviderFromTheCallTableValidatesThroughTheDispatchers)
{
    const Certificate certificate = createCertificate({});
    DirectoryStore folders;
    folders.put({"trusted", "self.der", certificate.der()});
    const std::string trusted = folders.folder("trusted");

    OpcUa_CertificateStoreConfiguration* pConfiguration = nullptr;
    ASSERT_EQ(OpcUa_CertificateStoreConfiguration_Create(&pConfiguration), OpcUa_Good);
    // Both texts are heap copies that the configuration owns from here on; its Delete at the end
    // of the test releases them.
    pConfiguration->strPkiType = heapText(OpcUa_PKI_Type_OpenSSL);
    pConfiguration->strTrustedCertificateListLocation = heapText(trusted.c_str());

    OpcUa_PKIProvider provider = {};
    ASSERT_EQ(OpcUa_PKIProvider_Create(pConfiguration, &provider), OpcUa_Good);
    OpcUa_Void* pStore = nullptr;
    ASSERT_EQ(OpcUa_PKIProvider_OpenCertificateStore(&provider, &pStore), OpcUa_Good);
    const OpcUa_ByteString der = byteStringOver(certificate.der());
    // Starts at 0, so the 1 expected below must have been written by the validation.
    OpcUa_Int32 iCode = 0;
    EXPECT_EQ(OpcUa_PKIProvider_ValidateCertificate(&provider, &der, pStore, &iCode), OpcUa_Good);
    EXPECT_EQ(iCode, 1);
    OpcUa_UInt32 uCount = 0;
    // The null output asks for the count alone, and a single certificate counts as a chain of one.
    EXPECT_EQ(OpcUa_PKIProvider_SplitCertificateChain(&provider, &der, &uCount, nullptr), OpcUa_Good);
    EXPECT_EQ(uCount, 1u);
    // The store is closed before the provider is deleted, because Delete empties the call table
    // through which the close is dispatched.
    EXPECT_EQ(OpcUa_PKIProvider_CloseCertificateStore(&provider, &pStore), OpcUa_Good);
    EXPECT_EQ(pStore, nullptr);
    EXPECT_EQ(OpcUa_PKIProvider_Delete(&provider), OpcUa_Good);
    EXPECT_EQ(provider.ValidateCertificate, nullptr);

    ASSERT_EQ(OpcUa_CertificateStoreConfiguration_Delete(&pConfiguration), OpcUa_Good);
    EXPECT_EQ(pConfiguration, nullptr);
}

TEST_F(PkiDispatch, ConfigurationClearFreesItsTextsAndKeepsItsFlags)
{
    OpcUa_CertificateStoreConfiguration configuration;
    // The fill pattern makes every field nonzero, so the checks pass only if Initialize really
    // writes the fields and does not profit from memory that was zero already.
    std::memset(&configuration, 0x5A, sizeof(configuration));
    ASSERT_EQ(OpcUa_CertificateStoreConfiguration_Initialize(&configuration), OpcUa_Good);
    EXPECT_EQ(configuration.strPkiType, nullptr);
    EXPECT_EQ(configuration.strRevokedIssuerCertificateListLocation, nullptr);
    EXPECT_EQ(configuration.iFlags, 0);
    EXPECT_EQ(configuration.iReserved, 0);

    // The sanitizer build tells a text that was not freed.
    configuration.strPkiType = heapText("OpenSSL");
    configuration.iFlags = OpcUa_PKI_Flag_CheckRevocationLists;
    ASSERT_EQ(OpcUa_CertificateStoreConfiguration_Clear(&configuration), OpcUa_Good);
    EXPECT_EQ(configuration.strPkiType, nullptr);
    EXPECT_EQ(configuration.iFlags, OpcUa_PKI_Flag_CheckRevocationLists);

    // The second round sets the four locations while strPkiType is already null, so Clear must
    // also cope with texts that are not set.
    configuration.strTrustedCertificateListLocation = heapText("/trusted");
    configuration.strRevokedCertificateListLocation = heapText("/crl");
    configuration.strIssuerCertificateStoreLocation = heapText("/issuers");
    configuration.strRevokedIssuerCertificateListLocation = heapText("/issuers-crl");
    ASSERT_EQ(OpcUa_CertificateStoreConfiguration_Clear(&configuration), OpcUa_Good);
    EXPECT_EQ(configuration.strTrustedCertificateListLocation, nullptr);
    EXPECT_EQ(configuration.strRevokedIssuerCertificateListLocation, nullptr);

    // Delete takes the address of a pointer and must refuse both a null address and an address
    // that holds a null pointer.
    OpcUa_CertificateStoreConfiguration* pMissing = nullptr;
    EXPECT_EQ(OpcUa_CertificateStoreConfiguration_Initialize(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_CertificateStoreConfiguration_Create(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_CertificateStoreConfiguration_Clear(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_CertificateStoreConfiguration_Delete(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_CertificateStoreConfiguration_Delete(&pMissing), OpcUa_BadInvalidArgument);
}
