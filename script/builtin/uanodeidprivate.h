#ifndef UANODEIDPRIVATE_H
#define UANODEIDPRIVATE_H

#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uabytestringprivate.h"
#include "uaguidprivate.h"
#include "uaref.h"
#include "uasharedpayload.h"

// Why a text is no NodeId: the parser reads a text whole or not at all.
enum class UaNodeIdTextFault
{
    None,
    NoNodeId,          // no "ns=<n>;" prefix or no i=, s=, g= or b= form
    NamespaceRange,    // a namespace index beyond 65535
    NumericRange,      // a numeric identifier that is no number from 0 to 4294967295
    PartialGuid,       // a GUID identifier with anything besides one GUID
    NoHexPairs,        // opaque bytes that are no hexadecimal pairs after "0x"
};

// The payload of a NodeId: identifier type, namespace index and one
// identifier (a number, a text, a shared Guid payload or a shared ByteString
// payload). Numeric 0 in namespace 0 by default. An identifier type outside
// 0 to 3 (only loading or attaching such data makes one) has no identifier.
class UaNodeIdPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaNodeIdPrivate() = default;
    UaNodeIdPrivate(unsigned int numeric, unsigned short namespaceIndex);
    UaNodeIdPrivate(const QString& text, unsigned short namespaceIndex);
    // The Guid and ByteString constructors copy their argument.
    UaNodeIdPrivate(const UaGuidPrivate* guid, unsigned short namespaceIndex);
    UaNodeIdPrivate(const UaByteStringPrivate* opaque, unsigned short namespaceIndex);
    UaNodeIdPrivate(const UaNodeIdPrivate& other);
    explicit UaNodeIdPrivate(const OpcUa_NodeId& value);
    UaNodeIdPrivate& operator=(const UaNodeIdPrivate&) = delete;

    // The parser of the NodeId text form; null, with the fault when asked,
    // for a text it cannot read whole and unchanged. The new payload has no
    // reference yet.
    static UaNodeIdPrivate* fromString(const QString& text, UaNodeIdTextFault* fault = nullptr);
    // "ns=2;s=Demo", "i=85", "g=<guid>", "b=0x0A1B".
    QString toString() const;

    quint16 identifierType() const { return m_uIdentifierType; }
    quint16 namespaceIndex() const { return m_uNamespaceIndex; }
    void setNamespaceIndex(quint16 namespaceIndex) { m_uNamespaceIndex = namespaceIndex; }

    quint32 numeric() const { return m_uNumeric; }
    const QString& string() const { return m_strString; }
    UaGuidPrivate* guid() const { return m_guid.get(); }
    UaByteStringPrivate* opaque() const { return m_opaque.get(); }

    // The setters keep the namespace; the Guid and ByteString setters share
    // their argument.
    void setNumeric(quint32 numeric);
    void setString(const QString& text);
    void setGuid(const UaGuidPrivate* guid);
    void setOpaque(const UaByteStringPrivate* opaque);
    // Drops the identifier; type and namespace stay.
    void clear();

    OpcUa_StatusCode copyTo(OpcUa_NodeId& target) const;
    void attach(OpcUa_NodeId& source);

    bool operator==(const UaNodeIdPrivate& other) const;
    bool operator!=(const UaNodeIdPrivate& other) const { return !(*this == other); }
    bool operator<(const UaNodeIdPrivate& other) const;

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    void takeFrom(const OpcUa_NodeId& value);
    // Takes the new identifier's reference before dropping the old one.
    template <class Payload>
    void setShared(UaRef<Payload>& field, const Payload* identifier, quint16 identifierType)
    {
        if (!identifier)
            return;
        const UaRef<Payload> kept(identifier);
        clear();
        field = kept;
        m_uIdentifierType = identifierType;
    }

    quint16 m_uIdentifierType = OpcUa_IdentifierType_Numeric;
    quint16 m_uNamespaceIndex = 0;
    quint32 m_uNumeric = 0;
    QString m_strString;
    UaRef<UaGuidPrivate> m_guid;
    UaRef<UaByteStringPrivate> m_opaque;
};

#endif // UANODEIDPRIVATE_H
