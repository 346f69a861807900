#ifndef QVOADDRESSSPACENODE_H
#define QVOADDRESSSPACENODE_H

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>

#include "opcua_types.h"

// One node of the browser's address-space tree: the reference through which
// it was found (a deep copy, owned) and its children in display order. The
// children are also kept by the text of their target NodeId, which drops a
// node reached by two hierarchical references.
class QvoAddressSpaceNode
{
public:
    explicit QvoAddressSpaceNode(const OpcUa_ReferenceDescription& description);
    QvoAddressSpaceNode(const QvoAddressSpaceNode&) = delete;
    QvoAddressSpaceNode& operator=(const QvoAddressSpaceNode&) = delete;
    virtual ~QvoAddressSpaceNode();

    const OpcUa_ReferenceDescription& referenceDescription() const { return m_referenceDescription; }
    // The NodeId part of the target's ExpandedNodeId.
    const OpcUa_NodeId& nodeId() const { return m_referenceDescription.NodeId.NodeId; }
    // "ns=2;s=Demo.Static"; "i=85" in namespace 0.
    QString nodeIdText() const { return m_sNodeId; }
    QString displayName() const { return m_sDisplayName; }
    virtual QIcon icon() const;

    // The row must be valid.
    QvoAddressSpaceNode* at(int row) const { return m_children.at(row); }
    int childrenCount() const { return m_children.size(); }
    QvoAddressSpaceNode* parent() const { return m_pParent; }
    // 0 for the root; -1 when the parent does not list the node.
    int row() const;

    bool isBrowsed() const { return m_bBrowsed; }
    void setBrowsed() { m_bBrowsed = true; }
    bool hasChildren() const { return m_bHasChildren; }

    // Takes ownership; a child whose target is here already is deleted.
    // Properties are marked browsed: they are never browsed.
    void addChild(QvoAddressSpaceNode* child);
    bool contains(const QString& nodeIdText) const { return m_childMap.contains(nodeIdText); }
    virtual void sortChildren();
    // Display names by UTF-16 code unit, case first: "Zeta" before "alpha".
    static bool nodeLessThan(const QvoAddressSpaceNode* left, const QvoAddressSpaceNode* right);

    // Deletes every child and clears both flags.
    void clear();

private:
    OpcUa_ReferenceDescription m_referenceDescription;
    QString m_sNodeId;
    QString m_sDisplayName;
    QvoAddressSpaceNode* m_pParent = nullptr;
    bool m_bBrowsed = false;
    bool m_bHasChildren = false;
    QList<QvoAddressSpaceNode*> m_children;
    QMap<QString, QvoAddressSpaceNode*> m_childMap;
};

// Whether a NodeId is numeric in namespace 0 with that identifier.
bool qvoIsStandardNode(const OpcUa_NodeId& nodeId, OpcUa_UInt32 identifier);
// The NodeId's text form.
QString qvoNodeIdText(const OpcUa_NodeId& nodeId);

#endif // QVOADDRESSSPACENODE_H
