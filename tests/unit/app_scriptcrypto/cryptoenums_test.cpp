// The globals "SecurityPolicy", "SignatureAlgorithm", "EncryptionAlgorithm"
// and "PkiType": their members, texts and conversions as scripts see them.
#include <QMetaEnum>

#include <gtest/gtest.h>

#include "scripttest.h"
#include "uaencryptionalgorithm.h"
#include "uapkitype.h"
#include "uasecuritypolicy.h"
#include "uasignaturealgorithm.h"

namespace
{
using CryptoEnumsTest = ScriptTest;

// The expected texts are written out here instead of being taken from the classes, so a changed
// URI fails the test. They are matched whole: a trailing blank or a lower-case "basic256" is an
// unknown policy in the cases below.
const char* const s_basic128 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
const char* const s_basic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
const char* const s_basic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
const char* const s_none = "http://opcfoundation.org/UA/SecurityPolicy#None";
const char* const s_rsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char* const s_rsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char* const s_rsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
const char* const s_rsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";

// One script expression and the text of its result. Numbers are compared as text too, and a call
// that gives no value reads "undefined", so one table can hold every kind of outcome.
struct ScriptCase
{
    const char* script;
    const char* result;
};
} // namespace

TEST_F(CryptoEnumsTest, MembersAreNumbersOfTheGlobals)
{
    const ScriptCase cases[] = {
        {"SecurityPolicy.None", "0"},
        {"SecurityPolicy.Basic256", "2"},
        {"SecurityPolicy.Basic256Sha256", "3"},
        {"SignatureAlgorithm.AlgorithmUri_Signature_RsaSha256", "1"},
        {"EncryptionAlgorithm.AlgorithmUri_Encryption_Rsa15", "1"},
        {"PkiType.OpenSSL", "2"},
        {"PkiType.Win32", "3"},
        // Only UaCryptoProvider and UaPkiUtility install them; no constructor.
        {"typeof new UaCryptoProvider()", "object"},
        {"typeof PkiType.pkiTypeToString", "function"},
    };
    for (const ScriptCase& c : cases)
        EXPECT_EQ(text(QLatin1String(c.script)), QLatin1String(c.result)) << c.script;
}

TEST_F(CryptoEnumsTest, ScriptConversionsTakeOnlyTheirArguments)
{
    // Refused arguments read "undefined", while an argument that is taken but unknown gives 0 or
    // an "Invalid" text. The number conversions differ: policyToString wraps, so 4294967298, which
    // is 2^32 + 2, becomes 2 and names Basic256, whereas pkiTypeToString calls the same number
    // invalid. Both cut fractions off towards zero: 1.9 is 1, 2.7 is 2 and -0.5 is 0.
    // policyFromString also takes the number 42 and finds no such policy, but
    // signatureAlgorithmFromString refuses a number outright.
    const ScriptCase cases[] = {
        {"SecurityPolicy.policyToString(SecurityPolicy.Basic256Sha256)", s_basic256Sha256},
        {"SecurityPolicy.policyToString(4)", "Invalid security policy"},
        {"SecurityPolicy.policyToString(-1)", "Invalid security policy"},
        {"SecurityPolicy.policyToString(1.9)", s_basic128},
        // Modulo 2^32, as the script's own integer conversion.
        {"SecurityPolicy.policyToString(4294967298)", s_basic256},
        {"SecurityPolicy.policyToString('1')", "undefined"},
        {"SecurityPolicy.policyToString()", "undefined"},
        {"SecurityPolicy.policyToString(1, 2)", "undefined"},
        {"SecurityPolicy.policyFromString(SecurityPolicy.policyToString(0))", "0"},
        {"SecurityPolicy.policyFromString('')", "0"},
        {"SecurityPolicy.policyFromString(42)", "0"},
        {"SecurityPolicy.policyFromString('http://opcfoundation.org/UA/SecurityPolicy#Basic256')", "2"},
        {"SecurityPolicy.policyFromString('http://opcfoundation.org/UA/SecurityPolicy#Basic256 ')", "0"},
        {"SecurityPolicy.policyFromString('http://opcfoundation.org/UA/SecurityPolicy#basic256')", "0"},
        {"SecurityPolicy.policyFromString()", "undefined"},
        {"SignatureAlgorithm.signatureAlgorithmFromString(1)", "undefined"},
        {"SignatureAlgorithm.signatureAlgorithmFromString('')", "0"},
        {"SignatureAlgorithm.signatureAlgorithmToString(2)", "Invalid signature algorithm"},
        {"SignatureAlgorithm.signatureAlgorithmToString(0)", s_rsaSha1},
        {"EncryptionAlgorithm.encryptionAlgorithmFromString("
         "'http://www.w3.org/2001/04/xmldsig-more#rsa-sha256')",
         "0"},
        {"EncryptionAlgorithm.encryptionAlgorithmToString(2)", "Invalid encryption algorithm"},
        {"EncryptionAlgorithm.encryptionAlgorithmToString(0)", s_rsaOaep},
        {"PkiType.pkiTypeToString(3)", "WIN32"},
        {"PkiType.pkiTypeToString(0)", "Invalid PkiType"},
        {"PkiType.pkiTypeToString(2.7)", "OpenSSL"},
        {"PkiType.pkiTypeToString(-0.5)", "Invalid PkiType"},
        // Truncated, not wrapped: out of the int range is invalid.
        {"PkiType.pkiTypeToString(4294967298)", "Invalid PkiType"},
        {"PkiType.pkiTypeToString(NaN)", "Invalid PkiType"},
        {"PkiType.pkiTypeToString('2')", "undefined"},
        {"PkiType.pkiTypeFromString('openssl')", "0"},
        {"PkiType.pkiTypeFromString('Override')", "4"},
        {"PkiType.pkiTypeFromString('Win32')", "0"},
        {"PkiType.pkiTypeFromString()", "undefined"},
    };
    // EXPECT_EQ does not stop the loop, and the script is printed with a failure, so one run shows
    // every case that is wrong.
    for (const ScriptCase& c : cases)
        EXPECT_EQ(text(QLatin1String(c.script)), QLatin1String(c.result)) << c.script;
}

// Every value's text leads back to the value, in script and natively.
TEST_F(CryptoEnumsTest, TextsLeadBackToTheirValues)
{
    const struct
    {
        const char* global;
        // The common start of the two conversion functions: "policy" stands for policyToString and
        // policyFromString.
        const char* stem;
        // The keys and values are read from this meta object, so a new enumeration member is
        // tested without a change here. It then needs a text that converts back.
        const QMetaObject* holder;
    } holders[] = {
        {"SecurityPolicy", "policy", &UaSecurityPolicy::staticMetaObject},
        {"SignatureAlgorithm", "signatureAlgorithm", &UaSignatureAlgorithm::staticMetaObject},
        {"EncryptionAlgorithm", "encryptionAlgorithm", &UaEncryptionAlgorithm::staticMetaObject},
        {"PkiType", "pkiType", &UaPkiType::staticMetaObject},
    };
    for (const auto& h : holders)
    {
        // enumeratorOffset() is the index of the first enumeration the holder declares itself, so
        // the enumeration under test has to come first in each holder.
        const QMetaEnum enumeration = h.holder->enumerator(h.holder->enumeratorOffset());
        for (int i = 0; i < enumeration.keyCount(); ++i)
        {
            const int value = enumeration.value(i);
            // PkiType's Invalid has no text of its own to lead back from.
            if (QLatin1String(h.global) == QLatin1String("PkiType") && value == 0)
                continue;
            // For the key Basic256 this gives
            // SecurityPolicy.policyFromString(SecurityPolicy.policyToString(SecurityPolicy.Basic256)),
            // which must be 2. The key is looked up on the script global, so a member missing
            // there fails as well.
            const QString script = QStringLiteral("%1.%2FromString(%1.%2ToString(%1.%3))")
                                       .arg(QLatin1String(h.global), QLatin1String(h.stem),
                                            QLatin1String(enumeration.key(i)));
            EXPECT_EQ(eval(script).toInt32(), value) << script.toStdString();
        }
    }

    // An unknown text also converts to 0, the value of None, so the round trip alone does not
    // settle what the text of None is. It is therefore compared directly.
    EXPECT_EQ(UaSecurityPolicy::policyToString(UaSecurityPolicy::None), QLatin1String(s_none));
    EXPECT_EQ(UaSecurityPolicy::policyFromString(QLatin1String(s_basic256Sha256)), UaSecurityPolicy::Basic256Sha256);
    // The native function is given a plain 1 instead of an enumerator, the value scripts see for
    // AlgorithmUri_Signature_RsaSha256.
    EXPECT_EQ(UaSignatureAlgorithm::signatureAlgorithmToString(1), QLatin1String(s_rsaSha256));
    EXPECT_EQ(UaEncryptionAlgorithm::encryptionAlgorithmFromString(QLatin1String(s_rsa15)),
              UaEncryptionAlgorithm::AlgorithmUri_Encryption_Rsa15);
    // The text is "WIN32" although the enumerator is spelled Win32. Conversion goes by the text,
    // which is why 'Win32' gives 0 in the script cases above.
    EXPECT_EQ(UaPkiType::pkiTypeFromString(QStringLiteral("WIN32")), UaPkiType::Win32);
}
