#ifndef UAEXTENSIONOBJECTPRIVATE_H
#define UAEXTENSIONOBJECTPRIVATE_H

#include <QSet>
#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uaexpandednodeidprivate.h"
#include "uaref.h"
#include "uatrackedpayload.h"

class UaExtensionObjectClass;
struct UaExtensionObjectBody;

// The payload of an ExtensionObject: its TypeId (a payload of its own, never
// null), the Encoding (0 None, 1 Binary, 2 Xml, 3 a decoded body; any other
// number is kept and carries no body), the body and, for a decoded body, the
// DataType id of its type.
//
// The body is the shared payload of its kind (uaextensionobjectbody.h): a
// ByteString, an XmlElement or a structure wrapper's payload. A decoded body
// is kept only for the types of the body table; of any other type only the
// DataType id is kept. A decoded body that comes from the stack is known by
// the descriptor that comes with it, never by the TypeId.
//
// Copies are deep. The payload knows the handles that share it (wrappers());
// structures, arrays and the Variant hold it without a handle.
class UaExtensionObjectPrivate : public QvoSerializeUaObject, public UaTrackedPayload<UaExtensionObjectClass>
{
public:
    UaExtensionObjectPrivate();
    UaExtensionObjectPrivate(const UaExtensionObjectPrivate& other);
    explicit UaExtensionObjectPrivate(const OpcUa_ExtensionObject& value);
    ~UaExtensionObjectPrivate() override;
    UaExtensionObjectPrivate& operator=(const UaExtensionObjectPrivate&) = delete;

    UaExpandedNodeIdPrivate* typeId() const { return m_typeId.get(); }
    qint32 encoding() const { return m_iEncoding; }
    quint32 dataTypeId() const { return m_uDataTypeId; }
    // The body's kind and payload; null when there is no body.
    const UaExtensionObjectBody* bodyKind() const { return m_pBody ? m_pBodyKind : nullptr; }
    UaSharedPayload* body() const { return m_pBody; }

    // Drops the body: Encoding None; TypeId and DataType id stay.
    void clear();
    // What a body setter stores into a cleared payload: a new TypeId (the
    // numeric id in namespace 0), the kind's Encoding (and DataType id for a
    // decoded body), and the shared body.
    void storeBody(const UaExtensionObjectBody& kind, quint32 typeId, const UaSharedPayload* body);

    // Clears the C value, then writes a deep copy. A decoded body goes out as
    // a new object of its type, found in the application's type table, with
    // a null TypeId (the stack's encoder writes the type's encoding id); when
    // the type table does not know it the C value keeps Encoding 3 and no
    // body. On any other failure the C value is cleared.
    OpcUa_StatusCode copyTo(OpcUa_ExtensionObject& target) const;
    // Takes the C value's content (a copy; the TypeId in place) and clears
    // it; the handles rebuild their dynamic properties.
    void attach(OpcUa_ExtensionObject& source);

    bool operator==(const UaExtensionObjectPrivate& other) const;
    bool operator!=(const UaExtensionObjectPrivate& other) const { return !(*this == other); }

    // "TypeId: NodeId: i=886, NamespaceUri: , ServerIndex: 0, Encoding:
    // OpcUa_ExtensionObjectEncoding_EncodeableObject, Range: ...".
    QString toString() const;
    // Roughly the heap the value holds: its TypeId and its body with what
    // the body holds (uaPayloadWeight).
    qint64 weight() const;

    // The TypeId's record, the Encoding as a qint32, the DataType id as a
    // qint32 with Encoding 3, then the body's record. A load makes the
    // handles rebuild their dynamic properties.
    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    // The body of the C value's Encoding, copied.
    void takeBody(const OpcUa_ExtensionObject& value);
    bool loadContent(QDataStream& stream, int version);
    void setBody(const UaExtensionObjectBody* kind, UaSharedPayload* body);
    // The kind that Encoding and DataType id name; null for none.
    const UaExtensionObjectBody* kindOf(qint32 encoding, quint32 dataTypeId) const;

    UaRef<UaExpandedNodeIdPrivate> m_typeId;
    qint32 m_iEncoding = OpcUa_ExtensionObjectEncoding_None;
    // Holds one reference; set exactly when m_pBodyKind is.
    UaSharedPayload* m_pBody = nullptr;
    const UaExtensionObjectBody* m_pBodyKind = nullptr;
    quint32 m_uDataTypeId = 0;
};

#endif // UAEXTENSIONOBJECTPRIVATE_H
