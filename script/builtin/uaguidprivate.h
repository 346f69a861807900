#ifndef UAGUIDPRIVATE_H
#define UAGUIDPRIVATE_H

#include <QString>

#include "opcua_guid.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"

// The payload of a Guid: the 16 bytes as the stack lays them out; all zero
// (the null Guid) by default.
class UaGuidPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaGuidPrivate();
    UaGuidPrivate(const UaGuidPrivate& other) = default;
    explicit UaGuidPrivate(const OpcUa_Guid& value);
    // The null Guid, then the text read into it ("{" optional, 8-4-4-4-12
    // hex digits in either case); a text the stack refuses leaves it null.
    explicit UaGuidPrivate(const QString& text);

    const OpcUa_Guid& value() const { return m_guid; }

    // Lower-case hex in braces: "{72962b91-fa75-4ae6-8d28-b404dc7daf63}".
    QString toString() const;

    OpcUa_StatusCode copyTo(OpcUa_Guid& target) const;
    void attach(OpcUa_Guid& source);

    bool operator==(const UaGuidPrivate& other) const;
    bool operator!=(const UaGuidPrivate& other) const { return !(*this == other); }
    // The bytes as they lie in memory, first difference deciding.
    bool operator<(const UaGuidPrivate& other) const;

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    OpcUa_Guid m_guid;
};

#endif // UAGUIDPRIVATE_H
