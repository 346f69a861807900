/*
 * Builds tree nodes from browse references and keeps each node's children twice, in a list that
 * gives the rows and in a map by NodeId text that finds duplicates. The constructor copies the
 * reference first and derives both texts from that copy. addChild links a child in and takes it
 * over, sortChildren reorders the list alone, and clear deletes the whole subtree. A row is a
 * position in the list, so sorting changes what row() answers.
 */
#include "qvoaddressspacenode.h"

#include <algorithm>

#include "uanodeidprivate.h"
#include "uareferencedescriptionprivate.h"

namespace
{
const OpcUa_UInt32 s_folderType = 61;
const OpcUa_UInt32 s_propertyType = 68;
} // namespace

bool qvoIsStandardNode(const OpcUa_NodeId& nodeId, OpcUa_UInt32 identifier)
{
    return nodeId.NamespaceIndex == 0 && nodeId.IdentifierType == OpcUa_IdentifierType_Numeric &&
           nodeId.Identifier.Numeric == identifier;
}

QString qvoNodeIdText(const OpcUa_NodeId& nodeId)
{
    return UaNodeIdPrivate(nodeId).toString();
}

QvoAddressSpaceNode::QvoAddressSpaceNode(const OpcUa_ReferenceDescription& description)
{
    OpcUa_ReferenceDescription_Initialize(&m_referenceDescription);
    UaReferenceDescriptionPrivate(description).copyTo(m_referenceDescription);
    // nodeId() reads the copied reference, so this has to come after copyTo.
    m_sNodeId = qvoNodeIdText(nodeId());
    const OpcUa_String& text = m_referenceDescription.DisplayName.Text;
    m_sDisplayName = QString::fromUtf8(OpcUa_String_GetRawString(&text), OpcUa_String_StrSize(&text));
}

QvoAddressSpaceNode::~QvoAddressSpaceNode()
{
    clear();
    OpcUa_ReferenceDescription_Clear(&m_referenceDescription);
}

QIcon QvoAddressSpaceNode::icon() const
{
    // The type definition only refines Object and Variable. The namespace counts too: an Object of
    // type i=61 gets the folder icon, one of type ns=2;i=61 the object icon.
    const OpcUa_NodeId& type = m_referenceDescription.TypeDefinition.NodeId;
    switch (m_referenceDescription.NodeClass)
    {
    case OpcUa_NodeClass_Unspecified:
        return QIcon(QStringLiteral(":/icons/treefolder.png"));
    case OpcUa_NodeClass_Object:
        return QIcon(qvoIsStandardNode(type, s_folderType) ? QStringLiteral(":/icons/treefolder.png")
                                                           : QStringLiteral(":/icons/object.png"));
    case OpcUa_NodeClass_Variable:
        return QIcon(qvoIsStandardNode(type, s_propertyType) ? QStringLiteral(":/icons/property.png")
                                                             : QStringLiteral(":/icons/variable.png"));
    case OpcUa_NodeClass_Method:
        return QIcon(QStringLiteral(":/icons/method.png"));
    case OpcUa_NodeClass_ObjectType:
        return QIcon(QStringLiteral(":/icons/objecttype.png"));
    case OpcUa_NodeClass_VariableType:
        return QIcon(QStringLiteral(":/icons/variabletype.png"));
    case OpcUa_NodeClass_ReferenceType:
        return QIcon(QStringLiteral(":/icons/reftype.png"));
    case OpcUa_NodeClass_DataType:
        return QIcon(QStringLiteral(":/icons/datatype.png"));
    case OpcUa_NodeClass_View:
        return QIcon(QStringLiteral(":/icons/view.png"));
    default:
        return QIcon();
    }
}

int QvoAddressSpaceNode::row() const
{
    // Searches the parent's list for this pointer, so the cost grows with the number of siblings.
    return m_pParent ? m_pParent->m_children.indexOf(const_cast<QvoAddressSpaceNode*>(this)) : 0;
}

void QvoAddressSpaceNode::addChild(QvoAddressSpaceNode* child)
{
    if (!child)
        return;
    if (m_childMap.contains(child->m_sNodeId))
    {
        // The first reference to a target wins. The caller must not use its pointer after addChild
        // without knowing that the child was kept.
        delete child;
        return;
    }
    m_childMap.insert(child->m_sNodeId, child);
    m_children.append(child);
    child->m_pParent = this;
    m_bHasChildren = true;
    if (qvoIsStandardNode(child->m_referenceDescription.TypeDefinition.NodeId, s_propertyType))
        child->setBrowsed();
}

void QvoAddressSpaceNode::sortChildren()
{
    // The map is keyed by NodeId text and needs no update. Nodes with equal display names may end
    // up in either order.
    std::sort(m_children.begin(), m_children.end(), nodeLessThan);
}

bool QvoAddressSpaceNode::nodeLessThan(const QvoAddressSpaceNode* left, const QvoAddressSpaceNode* right)
{
    return left->m_sDisplayName < right->m_sDisplayName;
}

void QvoAddressSpaceNode::clear()
{
    // Each child's destructor calls clear in turn, so pointers to any descendant dangle
    // afterwards. With the flags reset the node counts as not yet browsed.
    qDeleteAll(m_children);
    m_children.clear();
    m_childMap.clear();
    m_bBrowsed = false;
    m_bHasChildren = false;
}
