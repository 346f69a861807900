/*
 * Makes status codes from script values and text and tests their severity. The script constructor
 * sends strings through fromString and numbers through codeFromNumber, copies another handle, and
 * gives a default handle for the rest. Registration also installs the conversions that let a
 * UaStatusCodeClass pass by value between native code and scripts.
 */
#include "uastatuscodeclass.h"

#include <QRegularExpression>
#include <QScriptContext>

#include <cmath>

namespace
{
// A script number becomes a code by truncation to 64 bits, of which the low
// 32 are kept; what has no such integer gives Good.
unsigned int codeFromNumber(double number)
{
    // The limit is 2 to the power of 63; converting a double beyond the qint64 range, or a NaN,
    // would be undefined.
    if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0)
        return 0;
    // Going through the signed type lets negative numbers wrap: -2147483648 and 2147483648 both
    // become 0x80000000.
    return static_cast<unsigned int>(static_cast<quint64>(static_cast<qint64>(number)));
}

QScriptValue scriptFromString(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaStatusCodeClass::fromString(context->argument(0).toString()));
}
} // namespace

UaStatusCodeClass::UaStatusCodeClass(const unsigned int& code)
    : UaWrapper(new UaStatusCodePrivate(code))
{
}

UaStatusCodeClass& UaStatusCodeClass::operator=(const unsigned int& code)
{
    d->setCode(code);
    return *this;
}

bool UaStatusCodeClass::isGood() const
{
    // The top two bits carry the severity: 00 is Good, 01 Uncertain, 10 and 11 Bad, so exactly one
    // of the three tests holds for a code.
    return (d->code() & 0xC0000000u) == 0;
}

bool UaStatusCodeClass::isUncertain() const
{
    return (d->code() & 0xC0000000u) == 0x40000000u;
}

bool UaStatusCodeClass::isBad() const
{
    return (d->code() & 0x80000000u) != 0;
}

UaStatusCodeClass* UaStatusCodeClass::fromString(const QString& text)
{
    // Codes above 7FFFFFFF written without a sign (every Bad code) keep their
    // 32 bits too, so that "800A0000" is BadTimeout.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("(-?)(?:0[xX])?([0-9a-fA-F]{1,8})")));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    unsigned int code = 0;
    if (match.hasMatch())
    {
        // At most eight digits match, so the value fits in 32 bits.
        const quint64 magnitude = match.captured(2).toULongLong(nullptr, 16);
        // A minus sign asks for the two's complement: "-7FF60000" also gives 800A0000. A negative
        // magnitude above 80000000 leaves the code at 0, as does text that does not match.
        const bool negative = !match.captured(1).isEmpty();
        if (!negative)
            code = static_cast<unsigned int>(magnitude);
        else if (magnitude <= 0x80000000u)
            code = static_cast<unsigned int>(0u - static_cast<unsigned int>(magnitude));
    }
    return new UaStatusCodeClass(code);
}

void UaStatusCodeClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaStatusCode", &construct, {{"fromString", &scriptFromString}});
    qScriptRegisterMetaType<UaStatusCodeClass>(engine, &toScriptValue, &fromScriptValue);
}

QScriptValue UaStatusCodeClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // Without arguments this is undefined and falls through to the default handle.
    const QScriptValue argument = context->argument(0);
    UaStatusCodeClass* handle = nullptr;
    if (argument.isString())
        handle = fromString(argument.toString());
    else if (argument.isNumber())
        handle = new UaStatusCodeClass(codeFromNumber(argument.toNumber()));
    else if (const UaStatusCodeClass* other = handleOf(argument))
        handle = new UaStatusCodeClass(*other);
    else
        handle = new UaStatusCodeClass();
    return newScriptObject(engine, handle);
}

QScriptValue UaStatusCodeClass::toScriptValue(QScriptEngine* engine, const UaStatusCodeClass& value)
{
    return newScriptObject(engine, new UaStatusCodeClass(value));
}

void UaStatusCodeClass::fromScriptValue(const QScriptValue& value, UaStatusCodeClass& out)
{
    // The cast gives null for a value that holds no such handle; out then becomes a default one.
    UaStatusCodeClass* handle = qscriptvalue_cast<UaStatusCodeClass*>(value);
    out = handle ? *handle : UaStatusCodeClass();
}
