#ifndef UABYTEBLOCK_H
#define UABYTEBLOCK_H

#include <QtGlobal>

#include "opcua_builtintypes.h"

class QDataStream;
class QString;

// The stack's byte-string record owned by a payload (ByteString and
// XmlElement): its bytes come from the stack's allocator, Length -1 without
// storage is null, Length 0 is empty with or without storage.
class UaByteBlock
{
public:
    UaByteBlock();
    ~UaByteBlock();
    UaByteBlock(const UaByteBlock&) = delete;
    UaByteBlock& operator=(const UaByteBlock&) = delete;

    // Replaces the content by a copy of length bytes; below 1 there is no
    // storage, except that emptyStorage keeps a block for Length 0. False
    // when the storage cannot be had (the value is then null).
    bool assign(const OpcUa_Byte* bytes, int length, bool emptyStorage = false);
    // A copy of the content into a target that holds no storage. An empty
    // value with storage (or any empty one with emptyStorage) gives the
    // target a block, which the stack writes as empty, not as null.
    OpcUa_StatusCode copyInto(OpcUa_ByteString& target, bool emptyStorage = false) const;
    // Takes source's bytes over without copying; source is left null.
    void attach(OpcUa_ByteString& source);
    void clear();

    // Resizes in place: equal length changes nothing; without storage a
    // length above 0 gives zero bytes; with storage a length of 0 or less
    // makes it null; growth fills zeros. False when the storage cannot be had.
    bool resize(int length);
    // The text's UTF-8 bytes; an empty text gives Length 0 with storage.
    bool setUtf8(const QString& text);

    int length() const { return m_value.Length; }
    // The bytes the block holds.
    qint64 weight() const { return m_value.Data && m_value.Length > 0 ? m_value.Length : 0; }
    const OpcUa_Byte* constData() const { return m_value.Data; }
    OpcUa_Byte* data() { return m_value.Data; }
    OpcUa_ByteString* record() { return &m_value; }
    const OpcUa_ByteString& value() const { return m_value; }

    // Equal lengths and bytes.
    bool operator==(const UaByteBlock& other) const;
    bool operator<(const UaByteBlock& other) const;

    // One QByteArray: null without storage, empty for Length 0 with it. A
    // loaded null array gives null, an empty one Length 0 with storage, so
    // that a value saved and loaded again goes to the stack as before.
    void save(QDataStream& stream) const;
    bool load(QDataStream& stream);

private:
    OpcUa_ByteString m_value;
};

#endif // UABYTEBLOCK_H
