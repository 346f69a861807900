#ifndef UADATAVALUEPRIVATE_H
#define UADATAVALUEPRIVATE_H

#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uadatetimeprivate.h"
#include "uaref.h"
#include "uasharedpayload.h"
#include "uastatuscodeprivate.h"
#include "uavariantprivate.h"

// The payload of a DataValue: four shared payloads (never null), the value
// held without entering the Variant's set of handles. The picosecond fields
// of the stack's record have no counterpart: they come in ignored and go
// out as 0.
class UaDataValuePrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaDataValuePrivate();
    // Four new payloads copied from the other's.
    UaDataValuePrivate(const UaDataValuePrivate& other);
    explicit UaDataValuePrivate(const OpcUa_DataValue& value);
    UaDataValuePrivate& operator=(const UaDataValuePrivate&) = delete;

    UaVariantPrivate* value() const { return m_value.get(); }
    UaStatusCodePrivate* statusCode() const { return m_statusCode.get(); }
    UaDateTimePrivate* sourceTimestamp() const { return m_sourceTimestamp.get(); }
    UaDateTimePrivate* serverTimestamp() const { return m_serverTimestamp.get(); }
    // The setters share their argument; null is ignored.
    void setValue(const UaVariantPrivate* value);
    void setStatusCode(const UaStatusCodePrivate* statusCode);
    void setSourceTimestamp(const UaDateTimePrivate* timestamp);
    void setServerTimestamp(const UaDateTimePrivate* timestamp);

    // "Value: %1, StatusCode: %2, SourceTimestamp: %3, ServerTimestamp: %4".
    QString toString() const;
    // Roughly the heap the value holds with its four payloads
    // (uaPayloadWeight).
    qint64 weight() const;

    OpcUa_StatusCode copyTo(OpcUa_DataValue& target) const;
    // The nested payloads take the new content in place.
    void attach(OpcUa_DataValue& source);

    bool operator==(const UaDataValuePrivate& other) const;
    bool operator!=(const UaDataValuePrivate& other) const { return !(*this == other); }

    // The four nested layouts in order; the first that fails ends it.
    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    UaRef<UaVariantPrivate> m_value;
    UaRef<UaStatusCodePrivate> m_statusCode;
    UaRef<UaDateTimePrivate> m_sourceTimestamp;
    UaRef<UaDateTimePrivate> m_serverTimestamp;
};

#endif // UADATAVALUEPRIVATE_H
