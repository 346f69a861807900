#ifndef UADATETIMEPRIVATE_H
#define UADATETIMEPRIVATE_H

#include <QString>

#include "opcua_platformdefs.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"

// The payload of a DateTime: 100-ns ticks since 1601-01-01 UTC in two 32-bit
// halves, as the stack keeps them; 0 (the null date) by default.
class UaDateTimePrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    static constexpr qint64 TicksPerMillisecond = 10000;
    static constexpr qint64 TicksPerSecond = 10000000;
    static constexpr qint64 TicksPerHour = 36000000000;
    static constexpr qint64 TicksPerDay = 864000000000;

    UaDateTimePrivate() = default;
    UaDateTimePrivate(const UaDateTimePrivate& other) = default;
    explicit UaDateTimePrivate(const OpcUa_DateTime& value);
    // Seconds since 1970-01-01 UTC.
    explicit UaDateTimePrivate(const long& unixTime);

    // The stack's text "2010-06-15T12:30:45.500Z"; empty when the stack
    // cannot print the value.
    QString toString() const;
    // The stack's reading of the text; the null date when it refuses it.
    static UaDateTimePrivate* fromString(const QString& text);
    static UaDateTimePrivate* utcNowPrivate();

    quint64 ticks() const { return (static_cast<quint64>(m_uHigh) << 32) | m_uLow; }
    void setTicks(quint64 ticks);
    // Adds modulo 2^64.
    void addTicks(qint64 delta) { setTicks(ticks() + static_cast<quint64>(delta)); }
    bool isNull() const { return m_uLow == 0 && m_uHigh == 0; }

    OpcUa_StatusCode copyTo(OpcUa_DateTime& target) const;
    void attach(OpcUa_DateTime& source);

    bool operator==(const UaDateTimePrivate& other) const { return ticks() == other.ticks(); }
    bool operator!=(const UaDateTimePrivate& other) const { return ticks() != other.ticks(); }
    bool operator<(const UaDateTimePrivate& other) const { return ticks() < other.ticks(); }
    bool operator>(const UaDateTimePrivate& other) const { return ticks() > other.ticks(); }
    bool operator<=(const UaDateTimePrivate& other) const { return ticks() <= other.ticks(); }
    bool operator>=(const UaDateTimePrivate& other) const { return ticks() >= other.ticks(); }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    quint32 m_uLow = 0;
    quint32 m_uHigh = 0;
};

#endif // UADATETIMEPRIVATE_H
