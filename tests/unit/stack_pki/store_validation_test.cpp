// Validation against a directory store: which chains the trusted, issuer and
// revocation list folders make good, and what each failure reports.
#include "opcua_p_openssl_pki.h"
#include "pkisupport.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// The certificates of the scenarios, made once.
struct Scenery
{
    // The order matters: a certificate has to exist before a request points to it as issuer and
    // before it is redated or listed as revoked. The three authorities have different keys, 1 for
    // the root, 3 for the intermediate and 4 for the forged root, so a signature made by one does
    // not verify under another.
    Scenery()
    {
        root = createCertificate({{{"CN", "kelvo Root CA"}, {"O", "kelvo"}}, caExtensions(), 1});
        CertificateRequest request;
        request.names = {{"CN", "kelvo Intermediate CA"}};
        request.extensions = caExtensions();
        request.key = 3;
        request.issuer = &root;
        intermediate = createCertificate(request);
        // Clearing the request drops the CA extensions along with the old names. The later leaves
        // reuse this request and replace names, key and issuer, so without the reset they would be
        // made with the extensions of an authority.
        request = {};
        request.names = {{"CN", "kelvo leaf"}};
        request.key = 2;
        request.issuer = &root;
        leaf = createCertificate(request);
        request.names = {{"CN", "kelvo leaf of the intermediate"}};
        request.key = 5;
        request.issuer = &intermediate;
        leafOfIntermediate = createCertificate(request);
        selfSigned = createCertificate({});
        // Same name as the root, another key: what an attacker can make.
        forgedRoot = createCertificate({{{"CN", "kelvo Root CA"}, {"O", "kelvo"}}, caExtensions(), 4});
        // Name and key are those of the genuine leaf, and the issuer's name reads the same too.
        // What tells the two leaves apart is the signature, made here with key 4 instead of key 1.
        request.names = {{"CN", "kelvo leaf"}};
        request.key = 2;
        request.issuer = &forgedRoot;
        forgedLeaf = createCertificate(request);

        // 86400 is a day in seconds, so this validity ran from two days ago to one day ago. The
        // issuer's key is passed so that the copy carries a proper signature and the date is the
        // reason for the refusal.
        expiredLeaf = redated(leaf, -2 * 86400, -86400, root.key());
        futureLeaf = redated(leaf, 86400, 2 * 86400, root.key());
        expiredSelfSigned = redated(selfSigned, -2 * 86400, -86400, selfSigned.key());
        // An X.509 certificate ends with its signature value, so flipping the lowest bit of the
        // last byte leaves the DER structure readable and the signature wrong.
        tamperedLeaf = leaf.der();
        tamperedLeaf.back() ^= 0x01;
        revokingLeaf = revocationList(root, {&leaf});
        // A list without entries is not the same as no list: with revocation checked, the first
        // lets the leaf pass, while a missing list makes the validation fail.
        revokingNothing = revocationList(root, {});
    }

    Certificate root, intermediate, leaf, leafOfIntermediate, selfSigned, forgedRoot, forgedLeaf;
    Bytes expiredLeaf, futureLeaf, expiredSelfSigned, tamperedLeaf, revokingLeaf, revokingNothing;
};

// The name under which OpenSSL's hashed folder lookup finds a certificate.
std::string hashName(const Certificate& certificate)
{
    // Eight hex digits, ".0" and the terminator take 11 of the 16 bytes. The suffix numbers
    // certificates that share a hash, starting at 0.
    char name[16];
    std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(certificate.x509()));
    return name;
}

// Whether the certificate is among the objects of the store's
// X509_STORE, the first field of the store's record.
bool storeHolds(const DirectoryStore& store, const Certificate& certificate)
{
    X509_STORE* pStore = *static_cast<X509_STORE**>(store.store());
    // The get0 calls lend pointers that stay the property of the store, so nothing is freed here.
    STACK_OF(X509_OBJECT)* pObjects = X509_STORE_get0_objects(pStore);
    for (int i = 0; i < sk_X509_OBJECT_num(pObjects); ++i)
    {
        X509* pCertificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(pObjects, i));
        // The store's objects can also be revocation lists, for which the certificate pointer is
        // null. X509_cmp compares the certificates and not just their names, so the forged root is
        // not mistaken for the real one.
        if (pCertificate != nullptr && X509_cmp(pCertificate, certificate.x509()) == 0)
            return true;
    }
    return false;
}

const Scenery& scenery()
{
    // Built at the first call and shared by the tests afterwards, which spares them making the
    // certificates again. It is handed out as const because a change in one test would reach the
    // others.
    static const Scenery s_scenery;
    return s_scenery;
}

// One row of the table: the files are put into the folders before the store is opened, the flags
// go to the opening and not to the validation, and the chain is DER certificates back to back with
// the one to be judged first.
struct ValidationCase
{
    const char* name;
    std::vector<StoreFile> files;
    Bytes chain;
    OpcUa_Int32 flags;
    OpcUa_StatusCode expected;
};

} // namespace

TEST(StoreValidation, ChainsAreGoodOnlyUpToATrustedCertificate)
{
    const Scenery& s = scenery();
    const OpcUa_Int32 check = OpcUa_PKI_Flag_CheckRevocationLists;
    const OpcUa_Int32 system = OpcUa_PKI_Flag_UseDefaultCertificatePaths;
    // Used in two ways: alone it gives OpcUa_Bad, while behind a readable certificate it makes the
    // whole chain an invalid argument, even though that first certificate is trusted.
    const Bytes garbage(200, 0x30);
    // A chain is good once it reaches a certificate of the trusted folder, which need not be a
    // root: a trusted intermediate or a trusted leaf is enough. The issuer folder supplies missing
    // links but no trust, so the same root that makes the leaf good in the trusted folder leaves
    // it untrusted there. Rows that differ in one folder or flag isolate what that folder or flag
    // does.
    const ValidationCase cases[] = {
        {"empty trusted folder", {}, s.selfSigned.der(), 0, OpcUa_BadCertificateUntrusted},
        {"trusted self-signed", {{"trusted", "self.der", s.selfSigned.der()}}, s.selfSigned.der(), 0, OpcUa_Good},
        {"another self-signed", {{"trusted", "root.der", s.root.der()}}, s.selfSigned.der(), 0,
         OpcUa_BadCertificateUntrusted},
        {"leaf of a trusted CA", {{"trusted", "root.der", s.root.der()}}, s.leaf.der(), 0, OpcUa_Good},
        {"leaf of a trusted CA sent with the CA", {{"trusted", "root.der", s.root.der()}},
         concat({s.leaf.der(), s.root.der()}), 0, OpcUa_Good},
        {"expired leaf of a trusted CA", {{"trusted", "root.der", s.root.der()}}, s.expiredLeaf, 0,
         OpcUa_BadCertificateTimeInvalid},
        {"leaf not yet valid", {{"trusted", "root.der", s.root.der()}}, s.futureLeaf, 0,
         OpcUa_BadCertificateTimeInvalid},
        {"expired trusted self-signed", {{"trusted", "self.der", s.expiredSelfSigned}}, s.expiredSelfSigned, 0,
         OpcUa_BadCertificateTimeInvalid},
        {"revoked leaf, revocation checked",
         {{"trusted", "root.der", s.root.der()}, {"crl", "root.crl", s.revokingLeaf}}, s.leaf.der(), check,
         OpcUa_BadCertificateRevoked},
        {"revoked leaf, list of the issuer folder",
         {{"trusted", "root.der", s.root.der()}, {"issuers-crl", "root.CRL", s.revokingLeaf}}, s.leaf.der(), check,
         OpcUa_BadCertificateRevoked},
        {"revoked leaf, revocation not checked",
         {{"trusted", "root.der", s.root.der()}, {"crl", "root.crl", s.revokingLeaf}}, s.leaf.der(), 0, OpcUa_Good},
        {"leaf not on its CA's list", {{"trusted", "root.der", s.root.der()}, {"crl", "root.crl", s.revokingNothing}},
         s.leaf.der(), check, OpcUa_Good},
        {"leaf whose CA has no list, revocation checked", {{"trusted", "root.der", s.root.der()}}, s.leaf.der(), check,
         OpcUa_BadCertificateInvalid},
        {"trusted self-signed, revocation checked",
         {{"trusted", "self.der", s.selfSigned.der()}, {"crl", "root.crl", s.revokingNothing}}, s.selfSigned.der(),
         check, OpcUa_Good},
        {"self-signed only in the issuer folder", {{"issuers", "self.der", s.selfSigned.der()}}, s.selfSigned.der(),
         0, OpcUa_BadCertificateUntrusted},
        {"leaf of a CA only in the issuer folder", {{"issuers", "root.der", s.root.der()}}, s.leaf.der(), 0,
         OpcUa_BadCertificateUntrusted},
        {"intermediate from the issuer folder under a trusted root",
         {{"trusted", "root.der", s.root.der()}, {"issuers", "intermediate.der", s.intermediate.der()}},
         s.leafOfIntermediate.der(), 0, OpcUa_Good},
        {"intermediate sent along under a trusted root", {{"trusted", "root.der", s.root.der()}},
         concat({s.leafOfIntermediate.der(), s.intermediate.der()}), 0, OpcUa_Good},
        {"intermediate missing", {{"trusted", "root.der", s.root.der()}}, s.leafOfIntermediate.der(), 0,
         OpcUa_BadCertificateUntrusted},
        {"trusted intermediate whose root is unknown", {{"trusted", "intermediate.der", s.intermediate.der()}},
         s.leafOfIntermediate.der(), 0, OpcUa_Good},
        {"trusted leaf whose CA is unknown", {{"trusted", "leaf.der", s.leaf.der()}}, s.leaf.der(), 0, OpcUa_Good},
        {"altered signature", {{"trusted", "root.der", s.root.der()}}, s.tamperedLeaf, 0,
         OpcUa_BadSecurityChecksFailed},
        {"trusted folder's certificate under its hash name only", {{"trusted", hashName(s.selfSigned), s.selfSigned.der()}},
         s.selfSigned.der(), 0, OpcUa_BadCertificateUntrusted},
        {"trusted self-signed beside the system's certificates", {{"trusted", "self.der", s.selfSigned.der()}},
         s.selfSigned.der(), system, OpcUa_Good},
        {"untrusted self-signed beside the system's certificates", {}, s.selfSigned.der(), system,
         OpcUa_BadCertificateUntrusted},
        {"bytes that are no certificate", {}, garbage, 0, OpcUa_Bad},
        {"chain with bytes that are no certificate", {{"trusted", "self.der", s.selfSigned.der()}},
         concat({s.selfSigned.der(), garbage}), 0, OpcUa_BadInvalidArgument},
    };
    for (const ValidationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new store for each row keeps the files of one scenario out of the next.
        DirectoryStore store;
        for (const StoreFile& file : c.files)
            store.put(file);
        // The folders have to be filled before this call. A failed opening ends the whole test,
        // since no verdict could be asked of such a store.
        ASSERT_EQ(store.open(c.flags), OpcUa_Good);
        // Starts at a value other than 1, so a good row also proves that the validation wrote the
        // code.
        OpcUa_Int32 iCode = -1;
        EXPECT_EQ(store.validate(c.chain, &iCode), c.expected);
        // OpenSSL's own verdict comes along; the trust list may still refuse
        // a chain OpenSSL verified.
        if (c.expected == OpcUa_Good)
            EXPECT_EQ(iCode, 1);
        else if (c.expected != OpcUa_BadCertificateUntrusted)
            EXPECT_LE(iCode, 0);
    }
}

TEST(StoreValidation, ForgedCaSentAlongMakesNothingValidAndStaysOutOfTheStore)
{
    const Scenery& s = scenery();
    // One store serves the whole test, because the question is what a validation leaves behind for
    // the ones after it.
    DirectoryStore store;
    store.put({"trusted", "root.der", s.root.der()});
    ASSERT_EQ(store.open(0), OpcUa_Good);

    EXPECT_NE(store.validate(concat({s.forgedLeaf.der(), s.forgedRoot.der()})), OpcUa_Good);
    // The root has to be found, or the two negative answers below would also come from a search
    // that finds nothing.
    EXPECT_TRUE(storeHolds(store, s.root));
    EXPECT_FALSE(storeHolds(store, s.forgedRoot));
    EXPECT_FALSE(storeHolds(store, s.forgedLeaf));
    // Had the forged CA been kept, these would now pass under the trusted
    // root's name.
    EXPECT_NE(store.validate(s.forgedRoot.der()), OpcUa_Good);
    // Without its CA the forged leaf still names the trusted root as issuer. The lookup by name
    // can succeed, but the signature was made with key 4 and does not verify under the root's key
    // 1.
    EXPECT_NE(store.validate(s.forgedLeaf.der()), OpcUa_Good);
    EXPECT_NE(store.validate(concat({s.forgedLeaf.der(), s.forgedRoot.der()})), OpcUa_Good);
    // The genuine chain is unharmed.
    EXPECT_EQ(store.validate(s.leaf.der()), OpcUa_Good);
}

TEST(StoreValidation, IntermediateSentOnceIsNotRememberedForTheNextValidation)
{
    const Scenery& s = scenery();
    DirectoryStore store;
    store.put({"trusted", "root.der", s.root.der()});
    ASSERT_EQ(store.open(0), OpcUa_Good);
    EXPECT_EQ(store.validate(concat({s.leafOfIntermediate.der(), s.intermediate.der()})), OpcUa_Good);
    EXPECT_FALSE(storeHolds(store, s.intermediate));
    // The same leaf was good two steps earlier with the intermediate beside it. Alone it has to
    // fail again, or one peer's chain would decide what another peer has to send.
    EXPECT_EQ(store.validate(s.leafOfIntermediate.der()), OpcUa_BadCertificateUntrusted);
}

TEST(StoreValidation, MissingArgumentsAreRefused)
{
    // Zeroed, so the function pointer used further down is null until the factory has filled the
    // provider in. That is why the creation is asserted and not just expected.
    OpcUa_PKIProvider provider = {};
    const Bytes& der = scenery().selfSigned.der();
    const OpcUa_ByteString certificate = byteStringOver(der);
    // The length is not zero, so the refusal has to come from the null pointer.
    const OpcUa_ByteString noData = {10, nullptr};
    OpcUa_Void* pStore = nullptr;
    // Apart from the type set below everything stays zero, so the provider is created without a
    // trusted folder. Creation accepts that; opening the store does not.
    OpcUa_CertificateStoreConfiguration configuration = {};
    configuration.strPkiType = const_cast<char*>(OpcUa_PKI_Type_OpenSSL);
    ASSERT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(&configuration, &provider), OpcUa_Good);
    // Refused before the store is looked at, so any pointer stands in for it.
    char notAStore = 0;
    OpcUa_Int32 iCode = 0;
    // Each of the four calls spoils one argument and keeps the other three usable, so a refusal
    // can be traced to that argument.
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_ValidateCertificate(&provider, nullptr, &notAStore, &iCode),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_ValidateCertificate(&provider, &noData, &notAStore, &iCode),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_ValidateCertificate(&provider, &certificate, nullptr, &iCode),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_PKI_ValidateCertificate(&provider, &certificate, &notAStore, nullptr),
              OpcUa_BadInvalidArgument);
    // The trusted folder is what a store is made of.
    EXPECT_EQ(provider.OpenCertificateStore(&provider, &pStore), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider.OpenCertificateStore(nullptr, &pStore), OpcUa_BadInvalidArgument);
    // Neither refused opening has handed out a store.
    EXPECT_EQ(pStore, nullptr);
}
