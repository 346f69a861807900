#ifndef UAXMLELEMENTPRIVATE_H
#define UAXMLELEMENTPRIVATE_H

#include <QString>

#include "qvoserializeuaobject.h"
#include "uabyteblock.h"
#include "uasharedpayload.h"

// The payload of an XmlElement: UTF-8 bytes in the stack's byte-string
// record, null by default. Unlike a ByteString, a copy keeps storage for
// Length 0.
class UaXmlElementPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaXmlElementPrivate() = default;
    UaXmlElementPrivate(const UaXmlElementPrivate& other);
    explicit UaXmlElementPrivate(const OpcUa_ByteString& value);
    UaXmlElementPrivate& operator=(const UaXmlElementPrivate&) = delete;

    // The bytes as Latin-1 up to the first zero byte, cut after 512 with "...".
    QString toString() const;

    // Frees what the target held, then writes a copy.
    OpcUa_StatusCode copyTo(OpcUa_ByteString& target) const;
    void attach(OpcUa_ByteString& source) { m_bytes.attach(source); }

    int length() const { return qMax(m_bytes.length(), 0); }
    bool isNull() const { return m_bytes.length() < 0; }
    // Its bytes with itself (uaPayloadWeight).
    qint64 weight() const { return qint64(sizeof(*this)) + m_bytes.weight(); }
    bool resize(int length) { return m_bytes.resize(length); }
    bool setString(const QString& text) { return m_bytes.setUtf8(text); }

    bool operator==(const UaXmlElementPrivate& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const UaXmlElementPrivate& other) const { return !(m_bytes == other.m_bytes); }

    bool load(QDataStream& stream, int version) override { return m_bytes.load(stream); }
    bool save(QDataStream& stream) const override;

private:
    UaByteBlock m_bytes;
};

#endif // UAXMLELEMENTPRIVATE_H
