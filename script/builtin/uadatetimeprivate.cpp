/*
 * Keeps a time as two 32-bit halves and converts it to and from the stack's record, its text form,
 * Unix seconds and a stream. Arithmetic goes through setTicks, which splits a 64-bit count; the
 * record and stream conversions move the halves directly.
 */
#include "uadatetimeprivate.h"

#include <QDataStream>

#include "opcua_core.h"

namespace
{
// The seconds from 1601-01-01 to 1970-01-01, 134774 days of 86400 seconds.
constexpr qint64 g_iUnixEpochSeconds = 11644473600;
}

UaDateTimePrivate::UaDateTimePrivate(const OpcUa_DateTime& value)
    : m_uLow(value.dwLowDateTime)
    , m_uHigh(value.dwHighDateTime)
{
}

UaDateTimePrivate::UaDateTimePrivate(const long& unixTime)
{
    // Unsigned arithmetic: a far-off time wraps instead of overflowing.
    setTicks((static_cast<quint64>(static_cast<qint64>(unixTime)) + g_iUnixEpochSeconds) * TicksPerSecond);
}

void UaDateTimePrivate::setTicks(quint64 ticks)
{
    // The cast drops the upper half, which the shift then supplies: 2^32 + 5 ticks give low 5 and
    // high 1.
    m_uLow = static_cast<quint32>(ticks);
    m_uHigh = static_cast<quint32>(ticks >> 32);
}

QString UaDateTimePrivate::toString() const
{
    char buffer[100] = {};
    OpcUa_DateTime value;
    copyTo(value);
    if (OpcUa_IsNotGood(OpcUa_DateTime_GetStringFromDateTime(value, buffer, sizeof(buffer))))
        return QString();
    return QString::fromLatin1(buffer);
}

UaDateTimePrivate* UaDateTimePrivate::fromString(const QString& text)
{
    auto* result = new UaDateTimePrivate();
    OpcUa_DateTime value;
    // The local record is uninitialised, so it is read only after success; otherwise the result
    // stays the null date.
    if (OpcUa_IsGood(OpcUa_DateTime_GetDateTimeFromString(text.toUtf8().constData(), &value)))
        result->attach(value);
    return result;
}

UaDateTimePrivate* UaDateTimePrivate::utcNowPrivate()
{
    return new UaDateTimePrivate(OpcUa_DateTime_UtcNow());
}

OpcUa_StatusCode UaDateTimePrivate::copyTo(OpcUa_DateTime& target) const
{
    target.dwLowDateTime = m_uLow;
    target.dwHighDateTime = m_uHigh;
    return OpcUa_Good;
}

void UaDateTimePrivate::attach(OpcUa_DateTime& source)
{
    m_uLow = source.dwLowDateTime;
    m_uHigh = source.dwHighDateTime;
    // The source becomes the null date, as if its content had moved.
    source.dwLowDateTime = 0;
    source.dwHighDateTime = 0;
}

bool UaDateTimePrivate::load(QDataStream& stream, int)
{
    qint32 low = 0;
    qint32 high = 0;
    // The halves travel as signed numbers, low first as save writes them. The casts keep the bits:
    // 0xFFFFFFFF is stored as -1 and comes back unchanged.
    stream >> low >> high;
    m_uLow = static_cast<quint32>(low);
    m_uHigh = static_cast<quint32>(high);
    return true;
}

bool UaDateTimePrivate::save(QDataStream& stream) const
{
    stream << static_cast<qint32>(m_uLow) << static_cast<qint32>(m_uHigh);
    return true;
}
