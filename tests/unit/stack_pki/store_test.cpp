// The directory store besides validation: which files it reads, how it
// fails to open, certificate files through the store, chain splitting, and
// the PKI provider factory.
#include "opcua_p_memory.h"
#include "opcua_p_openssl_pki.h"
#include "opcua_p_pkifactory.h"
#include "pkisupport.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

namespace {

Certificate selfSignedWithKey(int key, const char* szName)
{
    CertificateRequest request;
    request.names = {{"CN", szName}};
    request.key = key;
    return createCertificate(request);
}

} // namespace

TEST(DirectoryStore, ReadsVisibleDerFilesOfAnyLetterCaseAndNothingElse)
{
    const Certificate upper = selfSignedWithKey(0, "upper");
    const Certificate mixed = selfSignedWithKey(1, "mixed");
    const Certificate hidden = selfSignedWithKey(2, "hidden");
    const Certificate backup = selfSignedWithKey(3, "backup");
    const Certificate bare = selfSignedWithKey(5, "bare");
    DirectoryStore store;
    store.put({"trusted", "upper.DER", upper.der()});
    store.put({"trusted", "mixed.Der", mixed.der()});
    store.put({"trusted", ".hidden.der", hidden.der()});
    store.put({"trusted", "backup.der.bak", backup.der()});
    store.put({"trusted", "der", bare.der()});
    // A folder with a certificate's name is no certificate, and no failure.
    std::filesystem::create_directories(store.folder("trusted") + "/folder.der");
    // The same certificate twice is no failure either.
    store.put({"trusted", "upper-again.der", upper.der()});
    ASSERT_EQ(store.open(0), OpcUa_Good);

    EXPECT_EQ(store.validate(upper.der()), OpcUa_Good);
    EXPECT_EQ(store.validate(mixed.der()), OpcUa_Good);
    EXPECT_EQ(store.validate(hidden.der()), OpcUa_BadCertificateUntrusted);
    EXPECT_EQ(store.validate(backup.der()), OpcUa_BadCertificateUntrusted);
    EXPECT_EQ(store.validate(bare.der()), OpcUa_BadCertificateUntrusted);
}

TEST(DirectoryStore, OpensAsAWholeOrNotAtAll)
{
    const Bytes garbage(300, 0x30);
    const Bytes tooLarge(70000, 0x30);
    struct Case
    {
        const char* name;
        std::vector<StoreFile> files;
        OpcUa_Int32 flags;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"trusted file that is no certificate", {{"trusted", "bad.der", garbage}}, 0, OpcUa_Bad},
        {"trusted file larger than 65535 bytes", {{"trusted", "large.der", tooLarge}}, 0, OpcUa_BadDecodingError},
        {"issuer file that is no certificate", {{"issuers", "bad.der", garbage}}, 0, OpcUa_Bad},
        {"revocation list that does not load", {{"crl", "bad.crl", garbage}}, OpcUa_PKI_Flag_CheckRevocationLists,
         OpcUa_Bad},
        {"issuer revocation list that does not load", {{"issuers-crl", "bad.crl", garbage}},
         OpcUa_PKI_Flag_CheckRevocationLists, OpcUa_Bad},
        {"revocation lists are not read unless checked", {{"crl", "bad.crl", garbage}}, 0, OpcUa_Good},
        {"files of other kinds are not read", {{"trusted", "bad.pem", garbage}, {"crl", "bad.der", garbage}},
         OpcUa_PKI_Flag_CheckRevocationLists, OpcUa_Good},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DirectoryStore store;
        for (const StoreFile& file : c.files)
            store.put(file);
        EXPECT_EQ(store.open(c.flags), c.expected);
        EXPECT_EQ(store.store() == nullptr, OpcUa_IsBad(c.expected));
    }
}

TEST(DirectoryStore, TrustedFolderPathIsCheckedBeforeUse)
{
    const Certificate certificate = selfSignedWithKey(0, "trusted");
    DirectoryStore store;
    store.put({"trusted", "a.der", certificate.der()});
    const std::string trusted = store.folder("trusted");

    // The same folder under a longer name: "/." repeated.
    auto padded = [&trusted](size_t length) {
        std::string path = trusted;
        while (path.size() + 2 <= length)
            path += "/.";
        if (path.size() < length)
            path += "/";
        return path;
    };
    struct Case
    {
        const char* name;
        std::string path;
        bool hasPath;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"longest path", padded(OpcUa_P_OpenSSL_PKI_MaxDirectoryLength), true, OpcUa_Good},
        {"one character more", padded(OpcUa_P_OpenSSL_PKI_MaxDirectoryLength + 1), true, OpcUa_Bad},
        {"trailing backslashes", trusted + "\\\\", true, OpcUa_Good},
        {"missing folder", trusted + "/missing", true, OpcUa_Bad},
        {"no folder", "", false, OpcUa_BadInvalidArgument},
    };
    ASSERT_EQ(cases[0].path.size(), OpcUa_P_OpenSSL_PKI_MaxDirectoryLength);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        store.setTrustedFolder(c.hasPath ? c.path.c_str() : nullptr);
        EXPECT_EQ(store.open(0), c.expected);
        if (c.expected == OpcUa_Good)
            EXPECT_EQ(store.validate(certificate.der()), OpcUa_Good);
        store.close();
    }
}

TEST(DirectoryStore, BuildsFullPathsThatFitTheirBuffer)
{
    char path[12];
    EXPECT_EQ(OpcUa_P_OpenSSL_BuildFullPath("/dir", "a.der", sizeof(path), path), OpcUa_Good);
    EXPECT_STREQ(path, "/dir/a.der");
    EXPECT_EQ(OpcUa_P_OpenSSL_BuildFullPath("/dir", "ab.der", sizeof(path), path), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_OpenSSL_BuildFullPath("/dir", "abc.der", sizeof(path), path), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_BuildFullPath(nullptr, "a", sizeof(path), path), OpcUa_BadInvalidArgument);
}

TEST(DirectoryStore, CertificateFilesSaveAndLoadThroughTheStore)
{
    const Certificate certificate = selfSignedWithKey(0, "saved");
    DirectoryStore store;
    ASSERT_EQ(store.open(0), OpcUa_Good);
    OpcUa_PKIProvider* pProvider = store.provider();
    const std::string path = store.folder("saved.der");
    writeFile(path, Bytes(9000, 0xEE));

    const OpcUa_ByteString der = byteStringOver(certificate.der());
    ASSERT_EQ(pProvider->SaveCertificate(pProvider, &der, store.store(), path.c_str()), OpcUa_Good);
    EXPECT_EQ(readFile(path), certificate.der());
    OwnedByteString loaded;
    ASSERT_EQ(pProvider->LoadCertificate(pProvider, path.c_str(), store.store(), &loaded.value), OpcUa_Good);
    EXPECT_EQ(loaded.bytes(), certificate.der());

    const Bytes garbage(100, 0x30);
    const OpcUa_ByteString notACertificate = byteStringOver(garbage);
    const std::string pem = store.folder("certificate.pem");
    ASSERT_EQ(openssl({"x509", "-inform", "DER", "-in", path, "-out", pem}).exitCode, 0);
    EXPECT_EQ(pProvider->SaveCertificate(pProvider, &notACertificate, store.store(), path.c_str()),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(readFile(path), certificate.der());
    EXPECT_EQ(pProvider->SaveCertificate(pProvider, &der, store.store(), store.folder("missing/x.der").c_str()),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(pProvider->SaveCertificate(pProvider, &der, nullptr, path.c_str()), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pProvider->SaveCertificate(pProvider, &der, store.store(), nullptr), OpcUa_BadInvalidArgument);

    struct Case
    {
        const char* name;
        std::string path;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"missing file", store.folder("missing.der"), OpcUa_BadInvalidArgument},
        {"PEM file", pem, OpcUa_Bad},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnedByteString failed;
        EXPECT_EQ(pProvider->LoadCertificate(pProvider, c.path.c_str(), store.store(), &failed.value), c.expected);
        EXPECT_EQ(failed.value.Data, nullptr);
    }
    EXPECT_EQ(pProvider->LoadCertificate(pProvider, nullptr, store.store(), &loaded.value), OpcUa_BadInvalidArgument);
}

TEST(CertificateChain, SplitsConcatenatedCertificatesIntoPiecesOfTheInput)
{
    const Certificate first = selfSignedWithKey(0, "first");
    const Certificate second = selfSignedWithKey(1, "second with a longer name");
    const Certificate third = selfSignedWithKey(2, "third");
    const Bytes chainBytes = concat({first.der(), second.der(), third.der()});
    const OpcUa_ByteString chain = byteStringOver(chainBytes);

    OpcUa_UInt32 uCount = 0;
    OpcUa_ByteString* pCertificates = nullptr;
    ASSERT_EQ(OpcUa_P_OpenSSL_PKI_SplitCertificateChain(&chain, &uCount, &pCertificates), OpcUa_Good);
    ASSERT_EQ(uCount, 3u);
    ASSERT_NE(pCertificates, nullptr);
    const Certificate* expected[] = {&first, &second, &third};
    size_t offset = 0;
    for (OpcUa_UInt32 i = 0; i < uCount; ++i)
    {
        EXPECT_EQ(pCertificates[i].Data, chain.Data + offset) << i;
        EXPECT_EQ(pCertificates[i].Length, static_cast<OpcUa_Int32>(expected[i]->der().size())) << i;
        offset += expected[i]->der().size();
    }
    OpcUa_P_Memory_CallerFree(pCertificates);

    uCount = 0;
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_SplitCertificateChain(&chain, &uCount, nullptr), OpcUa_Good);
    EXPECT_EQ(uCount, 3u);
}

TEST(CertificateChain, BytesThatAreNoCertificatesAreRefused)
{
    const Certificate first = selfSignedWithKey(0, "first");
    const Bytes garbage(50, 0x30);
    struct Case
    {
        const char* name;
        Bytes bytes;
        OpcUa_StatusCode expected;
        OpcUa_UInt32 count;
    };
    const Case cases[] = {
        {"first is none", concat({garbage, first.der()}), OpcUa_Bad, 0},
        {"second is none", concat({first.der(), garbage}), OpcUa_BadInvalidArgument, 0},
        {"second is cut short", concat({first.der(), Bytes(first.der().begin(), first.der().end() - 1)}),
         OpcUa_BadInvalidArgument, 0},
        {"empty", {}, OpcUa_Good, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const OpcUa_ByteString chain = byteStringOver(c.bytes);
        OpcUa_UInt32 uCount = 99;
        OpcUa_ByteString* pCertificates = reinterpret_cast<OpcUa_ByteString*>(&uCount);
        EXPECT_EQ(OpcUa_P_OpenSSL_PKI_SplitCertificateChain(&chain, &uCount, &pCertificates), c.expected);
        EXPECT_EQ(uCount, c.count);
        EXPECT_EQ(pCertificates, nullptr);
    }
    OpcUa_UInt32 uCount = 0;
    const OpcUa_ByteString chain = byteStringOver(first.der());
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_SplitCertificateChain(nullptr, &uCount, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_SplitCertificateChain(&chain, nullptr, nullptr), OpcUa_BadInvalidArgument);
}

TEST(PkiFactory, TypeNameChoosesTheProviderExactly)
{
    struct Case
    {
        const char* type;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {{"None", OpcUa_Good},         {"OpenSSL", OpcUa_Good},       {"openssl", OpcUa_BadNotSupported},
                          {"OpenSSL ", OpcUa_BadNotSupported}, {"none", OpcUa_BadNotSupported}, {"WIN32", OpcUa_BadNotSupported},
                          {"", OpcUa_BadNotSupported},  {nullptr, OpcUa_BadInvalidArgument}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        OpcUa_CertificateStoreConfiguration configuration = {};
        configuration.strPkiType = const_cast<char*>(c.type);
        OpcUa_PKIProvider provider = {};
        EXPECT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(&configuration, &provider), c.expected);
        if (c.expected == OpcUa_Good)
            EXPECT_EQ(provider.Handle, &configuration);
        EXPECT_EQ(OpcUa_P_PKIFactory_DeletePKIProvider(&provider), OpcUa_Good);
        EXPECT_EQ(provider.Handle, nullptr);
#define EXPECT_EMPTY_SLOT(xSlot, xParameters, xArguments) EXPECT_EQ(provider.xSlot, nullptr) << #xSlot;
        OPCUA_PKIPROVIDER_OPERATIONS(EXPECT_EMPTY_SLOT, EXPECT_EMPTY_SLOT)
#undef EXPECT_EMPTY_SLOT
    }
    OpcUa_CertificateStoreConfiguration configuration = {};
    OpcUa_PKIProvider provider = {};
    EXPECT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(nullptr, &provider), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(&configuration, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_PKIFactory_DeletePKIProvider(nullptr), OpcUa_BadInvalidArgument);
}

TEST(PkiFactory, NoneProviderRefusesEveryOperation)
{
    OpcUa_CertificateStoreConfiguration configuration = {};
    configuration.strPkiType = const_cast<char*>(OpcUa_PKI_Type_None);
    OpcUa_PKIProvider provider = {};
    ASSERT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(&configuration, &provider), OpcUa_Good);
#define EXPECT_REFUSED(xSlot, xParameters, xArguments)                                           \
    ASSERT_NE(provider.xSlot, nullptr) << #xSlot;                                                \
    EXPECT_EQ(callWithProvider(provider.xSlot, &provider), OpcUa_BadNotSupported) << #xSlot;
    OPCUA_PKIPROVIDER_OPERATIONS(EXPECT_REFUSED, EXPECT_REFUSED)
#undef EXPECT_REFUSED
}
