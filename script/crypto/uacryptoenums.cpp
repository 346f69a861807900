// The texts of the security policies, the signature and encryption
// algorithms and the PKI types, and their script globals. The holders
// themselves (keys and values) are generated from script-enums.tsv.
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>

#include <cmath>
#include <limits>
#include <vector>

#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "uaencryptionalgorithm.h"
#include "uapkistoretype.h"
#include "uapkitype.h"
#include "uasecuritypolicy.h"
#include "uasignaturealgorithm.h"

namespace
{
struct UaCryptoEnumText
{
    int value;
    const char* text;
};

// How a holder's script global reads its arguments and names its values.
struct UaCryptoEnumSpec
{
    const QMetaObject* holder;
    const char* global;
    const char* toStringName;
    const char* fromStringName;
    std::vector<UaCryptoEnumText> texts;
    const char* invalidText;
    // The "to text" argument is truncated toward zero and a number outside
    // the int range is invalid; otherwise it wraps modulo 2^32 as the
    // script's own integer conversion does.
    bool truncate;
    // The "from text" argument may be of any type (it is converted to a
    // string); otherwise it must be a string.
    bool fromAnyType;
};

const UaCryptoEnumSpec s_securityPolicy = {
    &UaSecurityPolicy::staticMetaObject,
    "SecurityPolicy",
    "policyToString",
    "policyFromString",
    {{UaSecurityPolicy::None, OpcUa_SecurityPolicy_None},
     {UaSecurityPolicy::Basic128Rsa15, OpcUa_SecurityPolicy_Basic128Rsa15},
     {UaSecurityPolicy::Basic256, OpcUa_SecurityPolicy_Basic256},
     {UaSecurityPolicy::Basic256Sha256, OpcUa_SecurityPolicy_Basic256Sha256}},
    "Invalid security policy",
    false,
    true,
};

const UaCryptoEnumSpec s_signatureAlgorithm = {
    &UaSignatureAlgorithm::staticMetaObject,
    "SignatureAlgorithm",
    "signatureAlgorithmToString",
    "signatureAlgorithmFromString",
    {{UaSignatureAlgorithm::AlgorithmUri_Signature_RsaSha1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
     {UaSignatureAlgorithm::AlgorithmUri_Signature_RsaSha256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"}},
    "Invalid signature algorithm",
    false,
    false,
};

const UaCryptoEnumSpec s_encryptionAlgorithm = {
    &UaEncryptionAlgorithm::staticMetaObject,
    "EncryptionAlgorithm",
    "encryptionAlgorithmToString",
    "encryptionAlgorithmFromString",
    {{UaEncryptionAlgorithm::AlgorithmUri_Encryption_RsaOaep, "http://www.w3.org/2001/04/xmlenc#rsa-oaep"},
     {UaEncryptionAlgorithm::AlgorithmUri_Encryption_Rsa15, "http://www.w3.org/2001/04/xmlenc#rsa-1_5"}},
    "Invalid encryption algorithm",
    false,
    false,
};

// The texts are also the PKI type names the stack's factory reads.
const UaCryptoEnumSpec s_pkiType = {
    &UaPkiType::staticMetaObject,
    "PkiType",
    "pkiTypeToString",
    "pkiTypeFromString",
    {{UaPkiType::None, OpcUa_PKI_Type_None},
     {UaPkiType::OpenSSL, OpcUa_PKI_Type_OpenSSL},
     {UaPkiType::Win32, "WIN32"},
     {UaPkiType::Override, "Override"}},
    "Invalid PkiType",
    true,
    true,
};

QString textOf(const UaCryptoEnumSpec& spec, int value)
{
    for (const UaCryptoEnumText& entry : spec.texts)
        if (entry.value == value)
            return QString::fromLatin1(entry.text);
    return QString::fromLatin1(spec.invalidText);
}

// Exact comparisons in ascending value order from the first non-zero value:
// a text nobody knows, the text of value 0 among them, gives 0.
int valueOf(const UaCryptoEnumSpec& spec, const QString& text)
{
    for (const UaCryptoEnumText& entry : spec.texts)
        if (entry.value != 0 && text == QLatin1String(entry.text))
            return entry.value;
    return 0;
}

int scriptInteger(const UaCryptoEnumSpec& spec, const QScriptValue& number)
{
    if (!spec.truncate)
        return number.toInt32();
    const double value = std::trunc(number.toNumber());
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

template <const UaCryptoEnumSpec& spec>
QScriptValue scriptToString(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 1 || !context->argument(0).isNumber())
        return context->engine()->undefinedValue();
    return QScriptValue(textOf(spec, scriptInteger(spec, context->argument(0))));
}

template <const UaCryptoEnumSpec& spec>
QScriptValue scriptFromString(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 1 || (!spec.fromAnyType && !context->argument(0).isString()))
        return context->engine()->undefinedValue();
    return QScriptValue(valueOf(spec, context->argument(0).toString()));
}

template <const UaCryptoEnumSpec& spec>
void install(QScriptEngine* engine)
{
    QScriptValue global = engine->newQMetaObject(spec.holder);
    global.setProperty(QLatin1String(spec.toStringName), engine->newFunction(&scriptToString<spec>, 1));
    global.setProperty(QLatin1String(spec.fromStringName), engine->newFunction(&scriptFromString<spec>, 1));
    engine->globalObject().setProperty(QLatin1String(spec.global), global);
}
} // namespace

#define UA_CRYPTO_ENUM_FUNCTIONS(xHolder, xEnum, xStem, xSpec)         \
    QString xHolder::xStem##ToString(int value)                        \
    {                                                                  \
        return textOf(xSpec, value);                                   \
    }                                                                  \
    xHolder::xEnum xHolder::xStem##FromString(const QString& text)     \
    {                                                                  \
        return static_cast<xEnum>(valueOf(xSpec, text));               \
    }                                                                  \
    void xHolder::registerObjectType(QScriptEngine* engine)            \
    {                                                                  \
        install<xSpec>(engine);                                        \
    }

UA_CRYPTO_ENUM_FUNCTIONS(UaSecurityPolicy, SecurityPolicy, policy, s_securityPolicy)
UA_CRYPTO_ENUM_FUNCTIONS(UaSignatureAlgorithm, SignatureAlgorithm, signatureAlgorithm, s_signatureAlgorithm)
UA_CRYPTO_ENUM_FUNCTIONS(UaEncryptionAlgorithm, EncryptionAlgorithm, encryptionAlgorithm, s_encryptionAlgorithm)
UA_CRYPTO_ENUM_FUNCTIONS(UaPkiType, PkiType, pkiType, s_pkiType)

QString uaPkiStoreTypeName(int pkiType)
{
    return pkiType >= UaPkiType::None && pkiType <= UaPkiType::Override ? textOf(s_pkiType, pkiType) : QString();
}
