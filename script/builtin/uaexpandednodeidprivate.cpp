/*
 * Implements the payload that joins a NodeId with a namespace URI and a server index, and converts
 * it to and from text, the stack's structure and a data stream. Work on the identifier is left to
 * the nested NodeId payload, which every constructor sets and the other methods use without a null
 * test.
 */
#include "uaexpandednodeidprivate.h"

#include <QDataStream>

#include "uascriptsupport.h"

UaExpandedNodeIdPrivate::UaExpandedNodeIdPrivate()
    : m_nodeId(new UaNodeIdPrivate())
{
}

// The argument must not be null; fromString checks its parse result before coming here.
UaExpandedNodeIdPrivate::UaExpandedNodeIdPrivate(UaNodeIdPrivate* nodeId)
    : m_nodeId(nodeId)
{
}

// The NodeId is duplicated, not shared, so changing it through the copy leaves the source alone.
UaExpandedNodeIdPrivate::UaExpandedNodeIdPrivate(const UaExpandedNodeIdPrivate& other)
    : QvoSerializeUaObject()
    , UaSharedPayload(other)
    , m_nodeId(new UaNodeIdPrivate(*other.m_nodeId))
    , m_strNamespaceUri(other.m_strNamespaceUri)
    , m_uServerIndex(other.m_uServerIndex)
{
}

UaExpandedNodeIdPrivate::UaExpandedNodeIdPrivate(const OpcUa_ExpandedNodeId& value)
    : m_nodeId(new UaNodeIdPrivate(value.NodeId))
    , m_strNamespaceUri(uaStringFromUa(value.NamespaceUri))
    , m_uServerIndex(value.ServerIndex)
{
}

UaExpandedNodeIdPrivate* UaExpandedNodeIdPrivate::fromString(const QString& text)
{
    UaNodeIdPrivate* nodeId = UaNodeIdPrivate::fromString(text);
    return nodeId ? new UaExpandedNodeIdPrivate(nodeId) : nullptr;
}

QString UaExpandedNodeIdPrivate::toString() const
{
    return QStringLiteral("NodeId: %1, NamespaceUri: %2, ServerIndex: %3")
        .arg(m_nodeId->toString(), m_strNamespaceUri, QString::number(m_uServerIndex));
}

void UaExpandedNodeIdPrivate::setNodeId(const UaNodeIdPrivate* nodeId)
{
    if (nodeId)
        m_nodeId.reset(nodeId);
}

OpcUa_StatusCode UaExpandedNodeIdPrivate::copyTo(OpcUa_ExpandedNodeId& target) const
{
    OpcUa_ExpandedNodeId_Clear(&target);
    OpcUa_StatusCode status = uaStringToUa(m_strNamespaceUri, target.NamespaceUri);
    if (OpcUa_IsGood(status))
        status = m_nodeId->copyTo(target.NodeId);
    // Set whatever the status is; after a failure the clearing below wipes it together with any
    // part already copied.
    target.ServerIndex = m_uServerIndex;
    if (OpcUa_IsBad(status))
        OpcUa_ExpandedNodeId_Clear(&target);
    return status;
}

void UaExpandedNodeIdPrivate::attach(OpcUa_ExpandedNodeId& source)
{
    m_nodeId->attach(source.NodeId);
    m_strNamespaceUri = uaStringFromUa(source.NamespaceUri);
    m_uServerIndex = source.ServerIndex;
    // Clearing waits until the URI has been read, because it releases that string.
    OpcUa_ExpandedNodeId_Clear(&source);
}

bool UaExpandedNodeIdPrivate::operator==(const UaExpandedNodeIdPrivate& other) const
{
    return *m_nodeId == *other.m_nodeId && m_strNamespaceUri == other.m_strNamespaceUri
           && m_uServerIndex == other.m_uServerIndex;
}

bool UaExpandedNodeIdPrivate::load(QDataStream& stream, int version)
{
    // Loads into the existing NodeId payload, so handles sharing it see the loaded value.
    m_nodeId->load(stream, version);
    qint32 serverIndex = 0;
    stream >> m_strNamespaceUri >> serverIndex;
    // The index travels as a signed number, and the cast restores the upper half of its range:
    // 4294967295 is written as -1 and comes back as 4294967295.
    m_uServerIndex = static_cast<quint32>(serverIndex);
    return true;
}

bool UaExpandedNodeIdPrivate::save(QDataStream& stream) const
{
    m_nodeId->save(stream);
    stream << m_strNamespaceUri << static_cast<qint32>(m_uServerIndex);
    return true;
}
