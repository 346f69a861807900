#ifndef UASCALARELEMENTS_H
#define UASCALARELEMENTS_H

#include <QDataStream>
#include <QScriptEngine>
#include <QString>

#include <type_traits>

#include "opcua_platformdefs.h"
#include "uaarraypayload.h"
#include "uaarraysupport.h"

// How a written script number becomes an element of each member.
OpcUa_Boolean uaBooleanFromNumber(double number);
OpcUa_SByte uaSByteFromNumber(double number);
OpcUa_Byte uaByteFromNumber(double number);
OpcUa_Int16 uaInt16FromNumber(double number);
OpcUa_UInt16 uaUInt16FromNumber(double number);
OpcUa_Int32 uaInt32FromNumber(double number);
OpcUa_UInt32 uaUInt32FromNumber(double number);
OpcUa_Int64 uaInt64FromNumber(double number);
OpcUa_UInt64 uaUInt64FromNumber(double number);
OpcUa_Float uaFloatFromNumber(double number);
qint32 uaPersistFloating(double value);

// The members of the numeric arrays: the stored element type (the stack's C
// element), its text, its form in a saved trace (one qint32: an integer's
// low 32 bits, read back zero-extended to 64 bits or cut to the element's
// width), what a script reads and how a written number becomes an element.
template <class T, T (*convert)(double)>
struct UaIntegerMember
{
    using Value = T;
    static QString text(Value value)
    {
        if constexpr (std::is_signed_v<T>)
            return QString::number(static_cast<qlonglong>(value));
        else
            return QString::number(static_cast<qulonglong>(value));
    }
    static QString indentedText(Value value) { return text(value); }
    static qint32 persist(Value value) { return static_cast<qint32>(static_cast<quint32>(value)); }
    static Value restore(qint32 stored) { return static_cast<Value>(static_cast<quint32>(stored)); }
    static QScriptValue toScript(QScriptEngine* engine, Value value)
    {
        return QScriptValue(engine, static_cast<double>(value));
    }
    static Value fromNumber(double number) { return convert(number); }
    static bool equal(Value a, Value b) { return a == b; }
};

// Floating values print with six significant digits and keep the low 32
// bits of their integer part in a trace; they compare as numbers.
template <class T, T (*convert)(double)>
struct UaFloatingMember
{
    using Value = T;
    static QString text(Value value) { return QString::number(static_cast<double>(value), 'g', 6); }
    static QString indentedText(Value value) { return text(value); }
    static qint32 persist(Value value) { return uaPersistFloating(value); }
    static Value restore(qint32 stored) { return static_cast<Value>(static_cast<quint32>(stored)); }
    static QScriptValue toScript(QScriptEngine* engine, Value value)
    {
        return QScriptValue(engine, static_cast<double>(value));
    }
    static Value fromNumber(double number) { return convert(number); }
    static bool equal(Value a, Value b) { return a == b; }
};

// Boolean: the byte as written, "true" for any byte but 0; the indented
// text shows the byte.
struct UaBooleanMember : UaIntegerMember<OpcUa_Boolean, &uaBooleanFromNumber>
{
    static QString text(Value value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    static QScriptValue toScript(QScriptEngine* engine, Value value) { return QScriptValue(engine, value != 0); }
};

using UaSByteMember = UaIntegerMember<OpcUa_SByte, &uaSByteFromNumber>;
using UaByteMember = UaIntegerMember<OpcUa_Byte, &uaByteFromNumber>;
using UaInt16Member = UaIntegerMember<OpcUa_Int16, &uaInt16FromNumber>;
using UaUInt16Member = UaIntegerMember<OpcUa_UInt16, &uaUInt16FromNumber>;
using UaInt32Member = UaIntegerMember<OpcUa_Int32, &uaInt32FromNumber>;
using UaUInt32Member = UaIntegerMember<OpcUa_UInt32, &uaUInt32FromNumber>;
using UaInt64Member = UaIntegerMember<OpcUa_Int64, &uaInt64FromNumber>;
using UaUInt64Member = UaIntegerMember<OpcUa_UInt64, &uaUInt64FromNumber>;

inline OpcUa_Double uaDoubleFromNumber(double number)
{
    return number;
}
using UaFloatMember = UaFloatingMember<OpcUa_Float, &uaFloatFromNumber>;
using UaDoubleMember = UaFloatingMember<OpcUa_Double, &uaDoubleFromNumber>;

// Elements of a numeric or Boolean array: the values themselves. A script's
// write is converted, never refused.
template <class Member>
struct UaScalarElements
{
    using Stored = typename Member::Value;
    using CValue = Stored;
    using PayloadBase = UaNoPayloadBase;
    static constexpr bool HandleSerializable = false;
    static constexpr int MaxCount = UaArrayLimits::MaxValues;
    static constexpr bool ReadGrows = true;

    static Stored makeDefault() { return Stored(); }
    static void destroy(Stored) {}
    static Stored copy(Stored value) { return value; }
    static bool equal(Stored a, Stored b) { return Member::equal(a, b); }
    static QString text(Stored value) { return Member::text(value); }
    static bool save(QDataStream& stream, Stored value)
    {
        stream << Member::persist(value);
        return true;
    }
    static bool load(QDataStream& stream, Stored& value, int)
    {
        qint32 stored = 0;
        stream >> stored;
        value = Member::restore(stored);
        return true;
    }

    static Stored fromC(const CValue& value) { return value; }
    static OpcUa_StatusCode toC(Stored value, CValue& target)
    {
        target = value;
        return OpcUa_Good;
    }
    static void clearC(CValue&) {}

    template <class Payload>
    static Stored get(const Payload& payload, int i)
    {
        return payload.contains(i) ? payload.at(i) : Stored();
    }
    static void replace(Stored& element, Stored value) { element = value; }

    static QScriptValue toScript(QScriptEngine* engine, Stored value) { return Member::toScript(engine, value); }
    static bool fromScript(Stored& element, const QScriptValue& value)
    {
        element = Member::fromNumber(value.toNumber());
        return true;
    }

    static QString indentedText(int n, const CValue* data, int indent)
    {
        return uaIndentedArrayText(n, indent, [data](int i) { return Member::indentedText(data[i]); });
    }
};

#endif // UASCALARELEMENTS_H
