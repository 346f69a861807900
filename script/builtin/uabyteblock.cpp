/*
 * Owns one stack byte string and keeps its length and storage in step through copying, resizing,
 * comparing and streaming. A null value, an empty one without storage and an empty one with a
 * block are distinct states, and much of the code exists to choose between them. Storage comes
 * from the stack's allocator because the stack's clear function releases it.
 */
#include "uabyteblock.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <cstring>

#include "opcua_core.h"

namespace
{
OpcUa_Byte* newCopy(const OpcUa_Byte* bytes, int length)
{
    // A block for Length 0 is still a distinct block.
    auto* copy = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(length)));
    if (copy && length > 0)
        std::memcpy(copy, bytes, static_cast<size_t>(length));
    return copy;
}

// Length 5 always gets a block, 0 only on request, and -1 never.
bool storedWithBytes(int length, bool emptyStorage)
{
    return length > 0 || (length == 0 && emptyStorage);
}
} // namespace

UaByteBlock::UaByteBlock()
{
    OpcUa_ByteString_Initialize(&m_value);
}

UaByteBlock::~UaByteBlock()
{
    OpcUa_ByteString_Clear(&m_value);
}

void UaByteBlock::clear()
{
    OpcUa_ByteString_Clear(&m_value);
}

// The old storage is released first, so bytes must not point into this block. If allocation fails,
// the value stays cleared.
bool UaByteBlock::assign(const OpcUa_Byte* bytes, int length, bool emptyStorage)
{
    OpcUa_ByteString_Clear(&m_value);
    if (!storedWithBytes(length, emptyStorage))
    {
        m_value.Length = length;
        return true;
    }
    m_value.Data = newCopy(bytes, length);
    if (!m_value.Data)
        return false;
    m_value.Length = length;
    return true;
}

OpcUa_StatusCode UaByteBlock::copyInto(OpcUa_ByteString& target, bool emptyStorage) const
{
    // The target is overwritten without being freed, so it must not own storage. Its Length is set
    // only once the block exists.
    OpcUa_ByteString_Initialize(&target);
    if (!storedWithBytes(m_value.Length, emptyStorage || m_value.Data))
    {
        target.Length = m_value.Length;
        return OpcUa_Good;
    }
    target.Data = newCopy(m_value.Data, m_value.Length);
    if (!target.Data)
        return OpcUa_BadOutOfMemory;
    target.Length = m_value.Length;
    return OpcUa_Good;
}

void UaByteBlock::attach(OpcUa_ByteString& source)
{
    OpcUa_ByteString_Clear(&m_value);
    m_value = source;
    // Resetting the source leaves a single owner; otherwise both sides would free the same block.
    OpcUa_ByteString_Initialize(&source);
}

bool UaByteBlock::resize(int length)
{
    if (length == m_value.Length)
        return true;
    if (!m_value.Data)
    {
        if (length <= 0)
            return true;
        auto* bytes = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(length)));
        if (!bytes)
            return false;
        std::memset(bytes, 0, static_cast<size_t>(length));
        m_value.Data = bytes;
        m_value.Length = length;
        return true;
    }
    if (length <= 0)
    {
        OpcUa_ByteString_Clear(&m_value);
        return true;
    }
    // The result goes into a local first, so a failure leaves the old block and Length in place.
    auto* bytes = static_cast<OpcUa_Byte*>(OpcUa_Memory_ReAlloc(m_value.Data, static_cast<OpcUa_Size>(length)));
    if (!bytes)
        return false;
    // Growing from 4 to 10 bytes zeroes bytes 4 to 9, so new bytes never hold leftover memory.
    const int kept = qMax(m_value.Length, 0);
    if (length > kept)
        std::memset(bytes + kept, 0, static_cast<size_t>(length - kept));
    m_value.Data = bytes;
    m_value.Length = length;
    return true;
}

bool UaByteBlock::setUtf8(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // A null or empty text becomes Length 0 with a block, not a null value.
    return assign(reinterpret_cast<const OpcUa_Byte*>(utf8.constData()), utf8.size(), true);
}

bool UaByteBlock::operator==(const UaByteBlock& other) const
{
    if (m_value.Length != other.m_value.Length)
        return false;
    // An empty value is empty with or without storage: a copy, which keeps
    // none, must equal its original.
    return m_value.Length <= 0
           || std::memcmp(m_value.Data, other.m_value.Data, static_cast<size_t>(m_value.Length)) == 0;
}

bool UaByteBlock::operator<(const UaByteBlock& other) const
{
    // Length decides before content: the single byte FF sorts before 00 01, and null (-1) before
    // empty (0).
    if (m_value.Length != other.m_value.Length)
        return m_value.Length < other.m_value.Length;
    if (m_value.Length <= 0)
        return false;
    return std::memcmp(m_value.Data, other.m_value.Data, static_cast<size_t>(m_value.Length)) < 0;
}

void UaByteBlock::save(QDataStream& stream) const
{
    // Data, not Length, decides whether a null array is written. An empty value with a block is
    // written as an empty array, and load gives it a block again.
    stream << QByteArray(reinterpret_cast<const char*>(m_value.Data), m_value.Data ? qMax(m_value.Length, 0) : 0);
}

bool UaByteBlock::load(QDataStream& stream)
{
    QByteArray bytes;
    stream >> bytes;
    if (bytes.isNull())
    {
        OpcUa_ByteString_Clear(&m_value);
        return true;
    }
    return assign(reinterpret_cast<const OpcUa_Byte*>(bytes.constData()), bytes.size(), true);
}
