/*
 * Runs a structure's fields through a table: slot i belongs to entry i of the spec, and an
 * operation calls that entry's function for the slot. The constructors fill the slots, and text,
 * trace, comparison and size are then worked out from them. copyToC and attachC carry the values
 * to and from a C structure, which the kinds address by the byte offsets in the table.
 */
#include "uastructpayload.h"

#include <QDataStream>

#include <algorithm>

#include "uascriptsupport.h"

UaStructPayload::UaStructPayload(const UaStructSpec& spec)
    : m_pSpec(&spec)
    , m_pSlots(new UaFieldSlot[spec.fieldCount])
{
    for (int i = 0; i < spec.fieldCount; ++i)
        spec.fields[i].kind->init(m_pSlots[i], spec.fields[i]);
}

UaStructPayload::UaStructPayload(const UaStructSpec& spec, const void* cValue)
    : m_pSpec(&spec)
    , m_pSlots(new UaFieldSlot[spec.fieldCount])
{
    const char* c = static_cast<const char*>(cValue);
    for (int i = 0; i < spec.fieldCount; ++i)
        spec.fields[i].kind->fromC(m_pSlots[i], spec.fields[i], c);
}

UaStructPayload::UaStructPayload(const UaStructPayload& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
    , m_pSpec(other.m_pSpec)
    , m_pSlots(new UaFieldSlot[other.m_pSpec->fieldCount])
{
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
        m_pSpec->fields[i].kind->copy(m_pSlots[i], other.m_pSlots[i], m_pSpec->fields[i]);
}

UaStructPayload::~UaStructPayload()
{
    // The slots hold their payloads as untyped pointers, which freeing the slot array alone would
    // leak.
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
        m_pSpec->fields[i].kind->release(m_pSlots[i]);
}

QString UaStructPayload::toString() const
{
    QString text = QLatin1String(m_pSpec->format);
    // Each arg fills the lowest marker left, so the format's markers must rise in table order.
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
        text = text.arg(m_pSpec->fields[i].kind->text(m_pSlots[i]));
    return text;
}

bool UaStructPayload::save(QDataStream& stream) const
{
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
    {
        if (!m_pSpec->fields[i].kind->save(m_pSlots[i], stream))
            return false;
    }
    return true;
}

bool UaStructPayload::load(QDataStream& stream, int version)
{
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
    {
        if (!m_pSpec->fields[i].kind->load(m_pSlots[i], stream, version))
            return false;
    }
    return true;
}

OpcUa_StatusCode UaStructPayload::copyToC(void* target) const
{
    m_pSpec->clearC(target);
    char* c = static_cast<char*>(target);
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
    {
        const OpcUa_StatusCode status = m_pSpec->fields[i].kind->toC(m_pSlots[i], m_pSpec->fields[i], c);
        if (OpcUa_IsBad(status))
        {
            // Drops the fields already written, so a failure leaves nothing half-filled.
            m_pSpec->clearC(target);
            return status;
        }
    }
    return OpcUa_Good;
}

void UaStructPayload::attachC(void* source)
{
    char* c = static_cast<char*>(source);
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
        m_pSpec->fields[i].kind->attach(m_pSlots[i], m_pSpec->fields[i], c);
    // Has to come last: it disposes of what the kinds only copied, such as strings, while the
    // parts they took over have been reset by then.
    m_pSpec->clearC(source);
}

bool UaStructPayload::sameFields(const UaStructPayload& other) const
{
    // Compares addresses, so payloads of one type must share one spec object. Past this check both
    // slot arrays have the same length and kinds.
    if (m_pSpec != other.m_pSpec)
        return false;
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
    {
        if (!m_pSpec->fields[i].kind->equal(m_pSlots[i], other.m_pSlots[i]))
            return false;
    }
    return true;
}

qint64 UaStructPayload::weight() const
{
    qint64 bytes = qint64(sizeof(UaStructPayload)) + qint64(m_pSpec->fieldCount) * qint64(sizeof(UaFieldSlot));
    // walk lives until the return and so spans the nested weight calls below; if it says stop,
    // only this payload's own size counts.
    const UaWeightWalk walk;
    if (walk.stops())
        return bytes;
    for (int i = 0; i < m_pSpec->fieldCount; ++i)
    {
        if (m_pSpec->fields[i].kind->weight)
            bytes += m_pSpec->fields[i].kind->weight(m_pSlots[i]);
    }
    return bytes;
}

QString UaStructPayload::indentedText(const UaStructSpec& spec, const void* cValue, int indent)
{
    // "%1Name:\n%2\n%1Next:\n%3\n", filled like the one-line text.
    QString text;
    // Field 0 gets %2 because %1 is the indent, which a single arg call fills in before every
    // name; an indent of 2 gives 8 blanks.
    for (int i = 0; i < spec.fieldCount; ++i)
        text += QLatin1String("%1") + QLatin1String(spec.fields[i].name) + QLatin1String(":\n%") + QString::number(i + 2)
                + QLatin1Char('\n');
    text = text.arg(QString(4 * std::max(indent, 0), QLatin1Char(' ')));
    const char* c = static_cast<const char*>(cValue);
    for (int i = 0; i < spec.fieldCount; ++i)
        text = text.arg(spec.fields[i].kind->indentedText(spec.fields[i], c, indent));
    return text;
}

void UaStructPayload::shareSlot(int i, void* payload)
{
    // share is null in kinds without a shared payload, such as strings, so i must name a field
    // whose kind has one.
    m_pSpec->fields[i].kind->share(m_pSlots[i], payload);
}
