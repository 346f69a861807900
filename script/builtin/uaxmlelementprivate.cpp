/*
 * Moves an XML element's bytes between payload, stack record and stream through m_bytes, and
 * renders a bounded preview of them.
 */
#include "uaxmlelementprivate.h"

#include <cstring>

UaXmlElementPrivate::UaXmlElementPrivate(const UaXmlElementPrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
{
    m_bytes.assign(other.m_bytes.constData(), other.m_bytes.length(), true);
}

UaXmlElementPrivate::UaXmlElementPrivate(const OpcUa_ByteString& value)
{
    m_bytes.assign(value.Data, value.Length, true);
}

QString UaXmlElementPrivate::toString() const
{
    constexpr int shown = 512;
    const int length = m_bytes.length();
    if (length <= 0)
        return QString();
    const char* text = reinterpret_cast<const char*>(m_bytes.constData());
    const int count = qMin(length, shown);
    // strnlen stops at count, so bytes without a terminator are not read past their end.
    QString result = QString::fromLatin1(text, static_cast<int>(strnlen(text, static_cast<size_t>(count))));
    // Tests the stored length, not the text produced: 600 bytes with a zero at index 10 give ten
    // characters and the dots.
    if (length > shown)
        result += QLatin1String("...");
    return result;
}

OpcUa_StatusCode UaXmlElementPrivate::copyTo(OpcUa_ByteString& target) const
{
    // The target must be an initialized record, because clearing frees its data pointer.
    OpcUa_ByteString_Clear(&target);
    return m_bytes.copyInto(target, true);
}

bool UaXmlElementPrivate::save(QDataStream& stream) const
{
    m_bytes.save(stream);
    return true;
}
