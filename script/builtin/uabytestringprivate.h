#ifndef UABYTESTRINGPRIVATE_H
#define UABYTESTRINGPRIVATE_H

#include <QString>

#include "qvoserializeuaobject.h"
#include "uabyteblock.h"
#include "uasharedpayload.h"

// The payload of a ByteString: the stack's record itself (see UaByteBlock).
// Null by default.
class UaByteStringPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaByteStringPrivate() = default;
    UaByteStringPrivate(const UaByteStringPrivate& other);
    explicit UaByteStringPrivate(const OpcUa_ByteString& value);
    UaByteStringPrivate& operator=(const UaByteStringPrivate&) = delete;

    // "size=2, data=0x4142", the bytes cut after maxBytes with "...".
    QString toString(int maxBytes) const;
    QString toString() const { return toString(256); }
    QString utf8ToString() const;
    QString toHexString() const;
    quint32 toUInt32() const;

    // Target must hold no storage: it is initialised, not cleared.
    OpcUa_StatusCode copyTo(OpcUa_ByteString& target) const { return m_bytes.copyInto(target); }
    // Takes the bytes over without copying; the source is left null.
    void attach(OpcUa_ByteString& source) { m_bytes.attach(source); }

    // The byte count, 0 for null.
    int length() const { return qMax(m_bytes.length(), 0); }
    bool isNull() const { return m_bytes.length() < 0; }
    // Its bytes with itself (uaPayloadWeight).
    qint64 weight() const { return qint64(sizeof(*this)) + m_bytes.weight(); }
    // False when the storage cannot be had; the value is then unchanged.
    bool resize(int length) { return m_bytes.resize(length); }
    // Bytes startIndex to endIndex inclusive, or a null ByteString when the
    // range is outside the value. The new payload has no reference yet.
    UaByteStringPrivate* getRange(uint startIndex, uint endIndex) const;
    bool append(const UaByteStringPrivate& other);
    bool setUtf8FromString(const QString& text) { return m_bytes.setUtf8(text); }
    // "0x" and pairs of hex digits (either case); anything else leaves null.
    bool setHexData(const QString& text);
    bool setUInt32(quint32 number);

    const OpcUa_Byte* constData() const { return m_bytes.constData(); }
    OpcUa_Byte* data() { return m_bytes.data(); }
    OpcUa_ByteString* record() { return m_bytes.record(); }

    bool operator==(const UaByteStringPrivate& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const UaByteStringPrivate& other) const { return !(m_bytes == other.m_bytes); }
    bool operator<(const UaByteStringPrivate& other) const { return m_bytes < other.m_bytes; }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    UaByteBlock m_bytes;
};

#endif // UABYTESTRINGPRIVATE_H
