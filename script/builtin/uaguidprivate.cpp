/*
 * Holds a Guid in the stack's own structure and converts it to and from text and a data stream.
 * Equality is left to the stack, while ordering compares raw memory.
 */
#include "uaguidprivate.h"

#include <QDataStream>
#include <QUuid>

#include <cstring>

// The fields take 4 + 2 + 2 + 8 bytes, so a size of 16 leaves no padding whose stray content could
// sway memcmp.
static_assert(sizeof(OpcUa_Guid) == 16, "the Guid is compared and ordered as its 16 bytes");

UaGuidPrivate::UaGuidPrivate()
    : m_guid(OpcUa_Guid_Null)
{
}

UaGuidPrivate::UaGuidPrivate(const OpcUa_Guid& value)
    : m_guid(value)
{
}

UaGuidPrivate::UaGuidPrivate(const QString& text)
    : m_guid(OpcUa_Guid_Null)
{
    OpcUa_Guid_FromString(text.toUtf8().constData(), &m_guid);
}

QString UaGuidPrivate::toString() const
{
    return QUuid(m_guid.Data1, m_guid.Data2, m_guid.Data3, m_guid.Data4[0], m_guid.Data4[1], m_guid.Data4[2],
                 m_guid.Data4[3], m_guid.Data4[4], m_guid.Data4[5], m_guid.Data4[6], m_guid.Data4[7])
        .toString();
}

OpcUa_StatusCode UaGuidPrivate::copyTo(OpcUa_Guid& target) const
{
    target = m_guid;
    return OpcUa_Good;
}

void UaGuidPrivate::attach(OpcUa_Guid& source)
{
    m_guid = source;
    source = OpcUa_Guid_Null;
}

bool UaGuidPrivate::operator==(const UaGuidPrivate& other) const
{
    return OpcUa_Guid_IsEqual(&m_guid, &other.m_guid);
}

bool UaGuidPrivate::operator<(const UaGuidPrivate& other) const
{
    // This is not numeric order: on a little-endian machine a Data1 of 0x100 sorts before 0x1, as
    // its lowest byte is 0.
    return std::memcmp(&m_guid, &other.m_guid, sizeof(m_guid)) < 0;
}

bool UaGuidPrivate::load(QDataStream& stream, int)
{
    qint32 data1 = 0;
    qint16 data2 = 0;
    qint16 data3 = 0;
    stream >> data1 >> data2 >> data3;
    m_guid.Data1 = static_cast<quint32>(data1);
    m_guid.Data2 = static_cast<quint16>(data2);
    m_guid.Data3 = static_cast<quint16>(data3);
    // Each of the eight bytes occupies a qint16 in the stream, so a Guid takes 24 bytes there;
    // save() writes the same widths.
    for (OpcUa_Byte& byte : m_guid.Data4)
    {
        qint16 value = 0;
        stream >> value;
        byte = static_cast<OpcUa_Byte>(value & 0xFF);
    }
    return true;
}

bool UaGuidPrivate::save(QDataStream& stream) const
{
    stream << static_cast<qint32>(m_guid.Data1) << static_cast<qint16>(m_guid.Data2)
           << static_cast<qint16>(m_guid.Data3);
    for (OpcUa_Byte byte : m_guid.Data4)
        stream << static_cast<qint16>(byte);
    return true;
}
