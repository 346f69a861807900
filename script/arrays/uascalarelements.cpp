#include "uascalarelements.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
// The number truncated toward zero when it lies within [min, max]; false for
// NaN, the infinities and anything outside.
template <class Integer>
bool truncated(double number, Integer& result)
{
    const double whole = std::trunc(number);
    // The bounds as doubles: min exactly, max + 1 as the first excluded value.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double beyond = 2.0 * (static_cast<double>(std::numeric_limits<Integer>::max() / 2) + 1.0);
    if (!(whole >= lowest && whole < beyond))
        return false;
    result = static_cast<Integer>(whole);
    return true;
}

// The low 8 bits of the number truncated to 16 bits; 0 when it has none.
quint8 lowByte(double number)
{
    qint16 value = 0;
    return truncated(number, value) ? static_cast<quint8>(value & 0xFF) : 0;
}
} // namespace

qint32 uaPersistFloating(double value)
{
    qint64 whole = 0;
    return truncated(value, whole) ? static_cast<qint32>(static_cast<quint32>(whole)) : 0;
}

// Booleans and bytes keep the low 8 bits of the number cut to 16 bits.
OpcUa_Boolean uaBooleanFromNumber(double number)
{
    return lowByte(number);
}

OpcUa_SByte uaSByteFromNumber(double number)
{
    return static_cast<OpcUa_SByte>(lowByte(number));
}

OpcUa_Byte uaByteFromNumber(double number)
{
    return lowByte(number);
}

OpcUa_Int16 uaInt16FromNumber(double number)
{
    OpcUa_Int16 value = 0;
    return truncated(number, value) ? value : std::numeric_limits<OpcUa_Int16>::min();
}

OpcUa_UInt16 uaUInt16FromNumber(double number)
{
    return static_cast<OpcUa_UInt16>(static_cast<quint32>(uaInt32FromNumber(number)) & 0xFFFF);
}

OpcUa_Int32 uaInt32FromNumber(double number)
{
    OpcUa_Int32 value = 0;
    return truncated(number, value) ? value : std::numeric_limits<OpcUa_Int32>::min();
}

OpcUa_UInt32 uaUInt32FromNumber(double number)
{
    qint64 value = 0;
    return truncated(number, value) ? static_cast<OpcUa_UInt32>(value) : 0;
}

OpcUa_Int64 uaInt64FromNumber(double number)
{
    qint64 value = 0;
    return truncated(number, value) ? value : std::numeric_limits<qint64>::min();
}

OpcUa_UInt64 uaUInt64FromNumber(double number)
{
    constexpr double twoTo64 = 18446744073709551616.0;
    constexpr OpcUa_UInt64 twoTo63 = OpcUa_UInt64(1) << 63;
    if (std::isnan(number))
        return twoTo63;
    if (number >= 0)
        return number < twoTo64 ? static_cast<OpcUa_UInt64>(number) : 0;
    qint64 value = 0;
    return truncated(number, value) ? static_cast<OpcUa_UInt64>(value) : twoTo63;
}

OpcUa_Float uaFloatFromNumber(double number)
{
    // Beyond the float range a number becomes the infinity of its sign, as
    // rounding to the nearest float gives (from half a unit above FLT_MAX).
    const double magnitude = std::fabs(number);
    if (std::isfinite(number) && magnitude > FLT_MAX)
    {
        const double halfUnitAbove = FLT_MAX + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
        const float rounded = magnitude >= halfUnitAbove ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return number > 0 ? rounded : -rounded;
    }
    return static_cast<OpcUa_Float>(number);
}
