/*
 * Declares the script side of a DateTime. Handles compare, measure and shift times by forwarding
 * to the payload, which counts 100-ns ticks. The slots for the various units differ only in the
 * tick constant they pass to two private helpers, unitsTo for distances and shift for changes, so
 * the rules for wrapping and truncation sit there.
 */
#ifndef UADATETIMECLASS_H
#define UADATETIMECLASS_H

#include "uadatetimeprivate.h"
#include "uawrapper.h"

class QScriptContext;

// The script value "UaDateTime": no properties; distances and shifts in
// milliseconds, seconds, hours and days.
class UaDateTimeClass : public UaWrapper<UaDateTimeClass, UaDateTimePrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)

public:
    using UaWrapper::UaWrapper;
    // Has to be declared: the constructors below suppress the implicit one, and the
    // using-declaration does not bring in the base's default constructor.
    UaDateTimeClass() = default;
    explicit UaDateTimeClass(const OpcUa_DateTime& value);
    // Takes seconds since 1970, not ticks.
    explicit UaDateTimeClass(const long& unixTime);

    // The order is that of the unsigned tick counts, so the null date comes before every other
    // time.
    bool operator<(const UaDateTimeClass& other) const { return *d < *other.d; }
    bool operator>(const UaDateTimeClass& other) const { return *d > *other.d; }
    bool operator<=(const UaDateTimeClass& other) const { return *d <= *other.d; }
    bool operator>=(const UaDateTimeClass& other) const { return *d >= *other.d; }

    // New handles the caller owns.
    static UaDateTimeClass* fromString(const QString& text);
    static UaDateTimeClass* utcNow();
    // second - first modulo 2^64; 0 when either is null.
    static UaDateTimeClass* diff(UaDateTimeClass* first, UaDateTimeClass* second);
    // Returns the bare payload, for callers that need no handle.
    static UaDateTimePrivate* utcNowPrivate() { return UaDateTimePrivate::utcNowPrivate(); }

    // A negative count moves the time back; going below 0 wraps to the far end of the range.
    void add100NanoSeconds(qint64 ticks) { d->addTicks(ticks); }
    // other - this in ticks; other must be given.
    qint64 steps100nsTo(const UaDateTimeClass* other) const;

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaDateTimeClass* clone() const { return new UaDateTimeClass(*this); }
    bool equals(const UaDateTimeClass* pOther) const { return pOther && *this == *pOther; }
    bool isNull() const { return d->isNull(); }
    // The null date is tick count 0, the same value a default handle has.
    void setNull() { d->setTicks(0); }
    // (other - this) / unit, truncated, as its low 32 bits; 0 without other.
    qint32 msecsTo(const UaDateTimeClass* pOther) const { return unitsTo(pOther, UaDateTimePrivate::TicksPerMillisecond); }
    qint32 secsTo(const UaDateTimeClass* pOther) const { return unitsTo(pOther, UaDateTimePrivate::TicksPerSecond); }
    qint32 hoursTo(const UaDateTimeClass* pOther) const { return unitsTo(pOther, UaDateTimePrivate::TicksPerHour); }
    // Counts full 24-hour spans, not calendar days: 36 hours give 1, and 36 hours back give -1.
    qint32 daysTo(const UaDateTimeClass* pOther) const { return unitsTo(pOther, UaDateTimePrivate::TicksPerDay); }
    void addMilliSeconds(qint32 milliseconds) { shift(milliseconds, UaDateTimePrivate::TicksPerMillisecond); }
    void addSeconds(qint32 seconds) { shift(seconds, UaDateTimePrivate::TicksPerSecond); }
    void addHours(qint32 hours) { shift(hours, UaDateTimePrivate::TicksPerHour); }
    void addDays(qint32 days) { shift(days, UaDateTimePrivate::TicksPerDay); }

private:
    qint32 unitsTo(const UaDateTimeClass* other, qint64 unit) const;
    // Modulo 2^64: a large count wraps instead of overflowing.
    void shift(qint32 count, qint64 unit)
    {
        // Widening to qint64 first keeps the sign, so -1 becomes 2^64 - 1. Times 10000000 for
        // seconds, the product wraps to 2^64 - 10000000, which the outer cast reads as -10000000:
        // one second back.
        d->addTicks(static_cast<qint64>(static_cast<quint64>(static_cast<qint64>(count)) * static_cast<quint64>(unit)));
    }
};

UA_DECLARE_WRAPPER_METATYPES(UaDateTimeClass, UaDateTimePrivate)

#endif // UADATETIMECLASS_H
