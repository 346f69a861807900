/*
 * Combines a Variant, a status code and two timestamps into one DataValue payload. The
 * constructors create all four parts and the setters refuse null, so the other methods use them
 * without checks. Copying, comparing, weighing and streaming are each done by the parts in turn.
 * Setters swap a reference, whereas attach and load write into the existing parts, where everyone
 * sharing them sees the change.
 */
#include "uadatavalueprivate.h"

#include <QDataStream>

UaDataValuePrivate::UaDataValuePrivate()
    : m_value(new UaVariantPrivate())
    , m_statusCode(new UaStatusCodePrivate())
    , m_sourceTimestamp(new UaDateTimePrivate())
    , m_serverTimestamp(new UaDateTimePrivate())
{
}

// Copies deeply, so later changes to a part of one DataValue do not show in the other.
UaDataValuePrivate::UaDataValuePrivate(const UaDataValuePrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
    , m_value(new UaVariantPrivate(*other.m_value))
    , m_statusCode(new UaStatusCodePrivate(*other.m_statusCode))
    , m_sourceTimestamp(new UaDateTimePrivate(*other.m_sourceTimestamp))
    , m_serverTimestamp(new UaDateTimePrivate(*other.m_serverTimestamp))
{
}

UaDataValuePrivate::UaDataValuePrivate(const OpcUa_DataValue& value)
    : m_value(new UaVariantPrivate(value.Value))
    , m_statusCode(new UaStatusCodePrivate(value.StatusCode))
    , m_sourceTimestamp(new UaDateTimePrivate(value.SourceTimestamp))
    , m_serverTimestamp(new UaDateTimePrivate(value.ServerTimestamp))
{
}

void UaDataValuePrivate::setValue(const UaVariantPrivate* value)
{
    // Keeps the old value on null, since the rest of the class dereferences m_value unchecked.
    if (value)
        m_value.reset(value);
}

void UaDataValuePrivate::setStatusCode(const UaStatusCodePrivate* statusCode)
{
    if (statusCode)
        m_statusCode.reset(statusCode);
}

void UaDataValuePrivate::setSourceTimestamp(const UaDateTimePrivate* timestamp)
{
    if (timestamp)
        m_sourceTimestamp.reset(timestamp);
}

void UaDataValuePrivate::setServerTimestamp(const UaDateTimePrivate* timestamp)
{
    if (timestamp)
        m_serverTimestamp.reset(timestamp);
}

qint64 UaDataValuePrivate::weight() const
{
    return qint64(sizeof(*this)) + uaPayloadWeight(*m_value) + uaPayloadWeight(*m_statusCode)
        + uaPayloadWeight(*m_sourceTimestamp) + uaPayloadWeight(*m_serverTimestamp);
}

QString UaDataValuePrivate::toString() const
{
    // The arg call with several strings replaces all markers in one pass. Chained calls would also
    // replace a "%2" that happens to stand in the value's own text.
    return QStringLiteral("Value: %1, StatusCode: %2, SourceTimestamp: %3, ServerTimestamp: %4")
        .arg(m_value->toString(), m_statusCode->toString(), m_sourceTimestamp->toString(),
             m_serverTimestamp->toString());
}

OpcUa_StatusCode UaDataValuePrivate::copyTo(OpcUa_DataValue& target) const
{
    // Clear releases what the target held and zeroes the fields not written below, the picoseconds
    // among them. The target must therefore be an initialised record, not raw memory.
    OpcUa_DataValue_Clear(&target);
    m_statusCode->copyTo(target.StatusCode);
    m_sourceTimestamp->copyTo(target.SourceTimestamp);
    m_serverTimestamp->copyTo(target.ServerTimestamp);
    // The timestamp copies always give OpcUa_Good; the Variant's result is the one the caller
    // gets.
    return m_value->copyTo(target.Value);
}

void UaDataValuePrivate::attach(OpcUa_DataValue& source)
{
    m_value->attach(source.Value);
    m_statusCode->attach(source.StatusCode);
    m_sourceTimestamp->attach(source.SourceTimestamp);
    m_serverTimestamp->attach(source.ServerTimestamp);
    // Has to come last: cleared earlier, the source would have nothing left to hand over.
    OpcUa_DataValue_Clear(&source);
}

bool UaDataValuePrivate::operator==(const UaDataValuePrivate& other) const
{
    // Two DataValues sharing one Variant payload skip the comparison of its content, which may be
    // a large array.
    return (m_value.get() == other.m_value.get() || *m_value == *other.m_value) && *m_statusCode == *other.m_statusCode
           && *m_sourceTimestamp == *other.m_sourceTimestamp && *m_serverTimestamp == *other.m_serverTimestamp;
}

bool UaDataValuePrivate::load(QDataStream& stream, int version)
{
    // Parts read before a failure keep their new content, so after false the DataValue can be a
    // mix of old and new.
    return m_value->load(stream, version) && m_statusCode->load(stream, version)
           && m_sourceTimestamp->load(stream, version) && m_serverTimestamp->load(stream, version);
}

bool UaDataValuePrivate::save(QDataStream& stream) const
{
    // The order must match load, as nothing in the stream marks which part follows.
    return m_value->save(stream) && m_statusCode->save(stream) && m_sourceTimestamp->save(stream)
           && m_serverTimestamp->save(stream);
}
