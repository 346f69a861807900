#ifndef UAEXPANDEDNODEIDPRIVATE_H
#define UAEXPANDEDNODEIDPRIVATE_H

#include <QString>

#include "uanodeidprivate.h"

// The payload of an ExpandedNodeId: a shared NodeId payload (never null), the
// namespace URI and the server index.
class UaExpandedNodeIdPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaExpandedNodeIdPrivate();
    // A new NodeId made as the NodeId constructor of the same arguments makes
    // it (a number, a text, or a Guid or ByteString payload, copied).
    template <class Identifier>
    UaExpandedNodeIdPrivate(const Identifier& identifier, unsigned short namespaceIndex)
        : UaExpandedNodeIdPrivate(new UaNodeIdPrivate(identifier, namespaceIndex))
    {
    }
    UaExpandedNodeIdPrivate(const UaExpandedNodeIdPrivate& other);
    explicit UaExpandedNodeIdPrivate(const OpcUa_ExpandedNodeId& value);
    UaExpandedNodeIdPrivate& operator=(const UaExpandedNodeIdPrivate&) = delete;

    // The NodeId text form only (no URI, no server index); null when it
    // does not parse. The new payload has no reference yet.
    static UaExpandedNodeIdPrivate* fromString(const QString& text);
    // "NodeId: ns=2;s=Pump, NamespaceUri: , ServerIndex: 0".
    QString toString() const;

    UaNodeIdPrivate* nodeId() const { return m_nodeId.get(); }
    // Shares the given NodeId; null is ignored.
    void setNodeId(const UaNodeIdPrivate* nodeId);
    const QString& namespaceUri() const { return m_strNamespaceUri; }
    void setNamespaceUri(const QString& namespaceUri) { m_strNamespaceUri = namespaceUri; }
    quint32 serverIndex() const { return m_uServerIndex; }
    void setServerIndex(quint32 serverIndex) { m_uServerIndex = serverIndex; }

    OpcUa_StatusCode copyTo(OpcUa_ExpandedNodeId& target) const;
    // The nested NodeId takes the new value in place, so that its handles
    // see it.
    void attach(OpcUa_ExpandedNodeId& source);

    bool operator==(const UaExpandedNodeIdPrivate& other) const;
    bool operator!=(const UaExpandedNodeIdPrivate& other) const { return !(*this == other); }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    explicit UaExpandedNodeIdPrivate(UaNodeIdPrivate* nodeId);

    UaRef<UaNodeIdPrivate> m_nodeId;
    QString m_strNamespaceUri;
    quint32 m_uServerIndex = 0;
};

#endif // UAEXPANDEDNODEIDPRIVATE_H
