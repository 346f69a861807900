/*
 * Holds a ByteString's bytes in the stack's own record and turns them into text, numbers, ranges
 * and streams. The conversions read the raw length of m_bytes, where -1 means null and 0 means
 * empty, because the class's own length() folds both into 0. Changes go through UaByteBlock, which
 * owns the storage; append builds its block itself and hands it over. Setters that can run out of
 * memory report it by returning false.
 */
#include "uabytestringprivate.h"

#include <QByteArray>

#include <cstring>
#include <limits>

#include "opcua_core.h"

namespace
{
QString hexBytes(const OpcUa_Byte* bytes, int count)
{
    // fromRawData only wraps the bytes without copying them; toHex then makes the copy, so the
    // text does not depend on the block's lifetime.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), count).toHex().toUpper());
}

// The value of a hex digit in either case; -1 for any other character.
int hexValue(QChar digit)
{
    const ushort code = digit.unicode();
    if (code >= '0' && code <= '9')
        return code - '0';
    if (code >= 'a' && code <= 'f')
        return code - 'a' + 10;
    if (code >= 'A' && code <= 'F')
        return code - 'A' + 10;
    return -1;
}
} // namespace

UaByteStringPrivate::UaByteStringPrivate(const UaByteStringPrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
{
    // The last argument keeps the difference between null and empty: a source with a block at
    // Length 0 gives a copy with a block too.
    m_bytes.assign(other.constData(), other.m_bytes.length(), other.constData() != nullptr);
}

// An empty value keeps its block: the stack writes one without as null.
UaByteStringPrivate::UaByteStringPrivate(const OpcUa_ByteString& value)
{
    m_bytes.assign(value.Data, value.Length, value.Data != nullptr);
}

QString UaByteStringPrivate::toString(int maxBytes) const
{
    const int length = m_bytes.length();
    QString text = QStringLiteral("size=%1, data=").arg(length);
    if (length == 0)
        return text + QLatin1String("empty");
    if (length < 0)
        return text + QLatin1String("NULL");
    // The size shown is the full one even when the data is cut: bytes 41 42 43 with maxBytes 2
    // give "size=3, data=0x4142...".
    text += QLatin1String("0x") + hexBytes(constData(), qMin(length, maxBytes));
    if (length > maxBytes)
        text += QLatin1String("...");
    return text;
}

QString UaByteStringPrivate::utf8ToString() const
{
    const int length = m_bytes.length();
    if (length == 0)
        return QStringLiteral("empty");
    if (length < 0)
        return QStringLiteral("NULL");
    const char* text = reinterpret_cast<const char*>(constData());
    // The text ends at the first zero byte, or at the length if there is none, since the block
    // need not be terminated. Bytes 41 00 42 give "A".
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, static_cast<size_t>(length))));
}

QString UaByteStringPrivate::toHexString() const
{
    const int length = m_bytes.length();
    if (length == 0)
        return QStringLiteral("empty");
    if (length < 0)
        return QStringLiteral("NULL");
    return QLatin1String("0x") + hexBytes(constData(), length);
}

quint32 UaByteStringPrivate::toUInt32() const
{
    // Null, empty and shorter values all read as 0; of longer ones only the first four bytes
    // count.
    if (m_bytes.length() < 4)
        return 0;
    quint32 number = 0;
    // Copying avoids an unaligned read. The bytes are taken in the machine's order, as setUInt32
    // stores them, so 01 00 00 00 reads as 1 on a little-endian machine.
    std::memcpy(&number, constData(), sizeof(number));
    return number;
}

UaByteStringPrivate* UaByteStringPrivate::getRange(uint startIndex, uint endIndex) const
{
    auto* range = new UaByteStringPrivate();
    const int length = m_bytes.length();
    // The length is tested above 0 before the cast, since -1 would become the largest uint and let
    // every endIndex below it pass. Both ends count: 1 to 2 of four bytes copies two bytes.
    if (length > 0 && startIndex <= endIndex && endIndex < static_cast<uint>(length))
        range->m_bytes.assign(constData() + startIndex, static_cast<int>(endIndex - startIndex + 1));
    return range;
}

bool UaByteStringPrivate::append(const UaByteStringPrivate& other)
{
    const int added = other.m_bytes.length();
    // Appending null or empty changes nothing, so a null value stays null.
    if (added < 1)
        return true;
    const int own = qMax(m_bytes.length(), 0);
    // The sum is formed in 64 bits so that it can be checked before it is narrowed to the record's
    // 32-bit Length.
    const qint64 total = static_cast<qint64>(own) + added;
    if (total > std::numeric_limits<OpcUa_Int32>::max())
        return false;
    // The block must come from the stack's allocator because m_bytes takes it over as its own
    // storage. Until then the old value is untouched, so a failure here loses nothing.
    auto* bytes = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(total)));
    if (!bytes)
        return false;
    // Both parts are copied before the old block goes, so a value appended
    // to itself reads intact bytes.
    if (own > 0)
        std::memcpy(bytes, constData(), static_cast<size_t>(own));
    std::memcpy(bytes + own, other.constData(), static_cast<size_t>(added));
    OpcUa_ByteString grown;
    grown.Length = static_cast<OpcUa_Int32>(total);
    grown.Data = bytes;
    m_bytes.attach(grown);
    return true;
}

// "0x" (either case) and one or more pairs of hex digits in either case,
// read digit by digit: a regular expression over the whole text gives up on
// long texts.
bool UaByteStringPrivate::setHexData(const QString& text)
{
    // Cleared first, so each early return below leaves null. Those returns give true: false is
    // kept for storage that cannot be had.
    m_bytes.clear();
    const int digits = text.size() - 2;
    // The count comes first because it guards the at() calls: an empty text gives -2 and "0x"
    // gives 0, and both stop here.
    if (digits < 2 || digits % 2 != 0 || text.at(0) != QLatin1Char('0') ||
        (text.at(1) != QLatin1Char('x') && text.at(1) != QLatin1Char('X')))
        return true;
    // Decoding goes to a temporary array, so a bad digit halfway through leaves no partial value
    // behind.
    QByteArray bytes(digits / 2, Qt::Uninitialized);
    const QChar* digit = text.constData() + 2;
    for (char& byte : bytes)
    {
        const int high = hexValue(*digit++);
        const int low = hexValue(*digit++);
        if (high < 0 || low < 0)
            return true;
        // The first digit of a pair is the upper half: "41" gives 4 << 4 | 1, the byte 0x41.
        byte = static_cast<char>(high << 4 | low);
    }
    return m_bytes.assign(reinterpret_cast<const OpcUa_Byte*>(bytes.constData()), bytes.size());
}

bool UaByteStringPrivate::setUInt32(quint32 number)
{
    return m_bytes.assign(reinterpret_cast<const OpcUa_Byte*>(&number), sizeof(number));
}

bool UaByteStringPrivate::load(QDataStream& stream, int)
{
    return m_bytes.load(stream);
}

bool UaByteStringPrivate::save(QDataStream& stream) const
{
    m_bytes.save(stream);
    return true;
}
