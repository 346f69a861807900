// The attribute and reference readers of the browser's current node. Both
// are silent: a failed read leaves the table empty.
#include "qvoaddressspacemodel.h"

#include "qvoaddressspacenode.h"
#include "qvoattributesmodel.h"
#include "qvobrowsercall.h"
#include "qvoreferencemodel.h"
#include "uaaccesslevel.h"
#include "uaattribute.h"
#include "uabuiltintype.h"
#include "uanodeclass.h"
#include "uavariantprivate.h"

namespace
{
// The ids asked for run from 1 to 22 without a gap, so an array index plus one is the attribute
// id.
const int s_attributeCount = 22;
const int s_attributeNodeClass = 2;
const int s_attributeDataType = 14;
const int s_attributeAccessLevel = 17;
const int s_attributeUserAccessLevel = 18;

// A null inverse means that there is no text for that direction; referenceTypeIdToString then
// falls back to its unknown text.
struct ReferenceTypeName
{
    OpcUa_UInt32 identifier;
    const char* forward;
    const char* inverse;
};

const ReferenceTypeName s_referenceTypeNames[] = {
    {35, "Organizes", "OrganizedBy"},
    {36, "HasEventSource", "EventSourceOf"},
    {37, "HasModellingRule", "ModellingRuleOf"},
    {38, "HasEncoding", "EncodingOf"},
    {39, "HasDescription", "DescriptionOf"},
    {40, "HasTypeDefinition", "Defines"},
    {41, "GeneratesEvent", "GeneratedBy"},
    {44, "Aggregates", nullptr},
    {45, "HasSubtype", "SubtypeOf"},
    {46, "HasProperty", "PropertyOf"},
    {47, "HasComponent", "ComponentOf"},
    {48, "HasNotifier", "NotifierOf"},
    {49, "HasOrderedComponent", "OrderedComponentOf"},
    {51, "FromState", nullptr},
    {52, "ToState", nullptr},
    {53, "HasCause", nullptr},
    {54, "HasEffect", nullptr},
    {56, "HasHistoricalConfiguration", nullptr},
    {117, "HasSubStateMachine", nullptr},
    {3065, "AlwaysGeneratesEvent", nullptr},
    {9004, "HasTrueSubState", nullptr},
    {9005, "HasFalseSubState", nullptr},
    {9006, "HasCondition", nullptr},
};

// An integer scalar of any integer type, when it fits the range.
bool integerValue(const OpcUa_Variant& value, qint64 minimum, qint64 maximum, qint64& result)
{
    // Value is a union, so its scalar members may be read only after the array type and the data
    // type have been checked.
    if (value.ArrayType != OpcUa_VariantArrayType_Scalar)
        return false;
    switch (value.Datatype)
    {
    // Each type listed here fits into qint64 without loss, so the range test below compares the
    // value as it was sent.
    case OpcUaType_SByte: result = value.Value.SByte; break;
    case OpcUaType_Byte: result = value.Value.Byte; break;
    case OpcUaType_Int16: result = value.Value.Int16; break;
    case OpcUaType_UInt16: result = value.Value.UInt16; break;
    case OpcUaType_Int32: result = value.Value.Int32; break;
    case OpcUaType_UInt32: result = value.Value.UInt32; break;
    case OpcUaType_Int64: result = value.Value.Int64; break;
    default: return false;
    }
    // With the range 0 to 255 a Byte 3 passes and an Int32 300 fails. The result is already
    // written when the range test fails, so callers must go by the return value.
    return result >= minimum && result <= maximum;
}

QString stackText(const OpcUa_String& text)
{
    return QString::fromUtf8(OpcUa_String_GetRawString(&text), OpcUa_String_StrSize(&text));
}
} // namespace

QString QvoAddressSpaceModel::attributeValueToString(const OpcUa_Variant& value, int attributeId)
{
    qint64 number = 0;
    switch (attributeId)
    {
    case s_attributeDataType:
    {
        // The pointer is tested last because Value.NodeId has a meaning only for a scalar of type
        // NodeId.
        if (value.ArrayType != OpcUa_VariantArrayType_Scalar || value.Datatype != OpcUaType_NodeId || !value.Value.NodeId)
            return QStringLiteral("Invalid NodeId");
        const OpcUa_NodeId& type = *value.Value.NodeId;
        QString text;
        // The identifiers 1 to 25 of namespace 0 are the built-in types' own.
        if (type.NamespaceIndex == 0 && type.IdentifierType == OpcUa_IdentifierType_Numeric)
            text = UaBuiltInType::builtInTypeToString(static_cast<int>(type.Identifier.Numeric)) + QStringLiteral(", ");
        // The type name stands in front only for numeric ids of namespace 0; a type such as
        // ns=2;i=3002 gives just "NodeId: ns=2;i=3002".
        return text + QStringLiteral("NodeId: ") + qvoNodeIdText(type);
    }
    case s_attributeNodeClass:
        // The bounds are those of a 32-bit int, so the cast below cannot change the number.
        if (!integerValue(value, INT32_MIN, INT32_MAX, number))
            return QStringLiteral("Invalid NodeClass");
        return UaNodeClass::nodeClassToString(static_cast<int>(number));
    case s_attributeAccessLevel:
    case s_attributeUserAccessLevel:
        // An access level is a bit mask of one byte, hence the upper bound of 255.
        if (!integerValue(value, 0, 255, number))
            return QStringLiteral("Invalid AccessLevel");
        return UaAccessLevel::accessLevelToString(static_cast<int>(number));
    default:
        return UaVariantPrivate(value).toString();
    }
}

QString QvoAddressSpaceModel::referenceTypeIdToString(const OpcUa_NodeId& referenceTypeId, bool isForward)
{
    // The table holds identifiers of namespace 0 only, so the same number in another namespace
    // must not match. Identifier 47 gives "HasComponent" forward and "ComponentOf" inverse; 44 has
    // no inverse text and ends as unknown.
    if (referenceTypeId.NamespaceIndex == 0 && referenceTypeId.IdentifierType == OpcUa_IdentifierType_Numeric)
    {
        for (const ReferenceTypeName& name : s_referenceTypeNames)
        {
            if (name.identifier != referenceTypeId.Identifier.Numeric)
                continue;
            const char* text = isForward ? name.forward : name.inverse;
            if (text)
                return QLatin1String(text);
            // Each identifier stands in the table once, so a match without a text for this
            // direction ends the search.
            break;
        }
    }
    return QStringLiteral("Unknown ReferenceTypeId");
}

void QvoAddressSpaceModel::readAttributes(const OpcUa_NodeId& nodeId, QList<QvoAttributeNode*>& rows)
{
    // A call that comes in while another one waits for the server returns at once and leaves rows
    // as they were.
    if (!m_pSession || m_bBusy)
        return;
    OpcUa_ReadValueId nodesToRead[s_attributeCount];
    for (int i = 0; i < s_attributeCount; ++i)
    {
        // These entries are not cleared afterwards: their NodeId shares its memory with the
        // caller's, and clearing them would free what the caller still owns.
        OpcUa_ReadValueId_Initialize(&nodesToRead[i]);
        // Borrowed: the request's wrapper copies it.
        nodesToRead[i].NodeId = nodeId;
        nodesToRead[i].AttributeId = static_cast<OpcUa_UInt32>(i + 1);
    }
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    const OpcUa_StatusCode status = read(nodesToRead, s_attributeCount, response);
    // Results are matched to attributes by position alone. The count must therefore be exact, both
    // for the right names and to keep the loop inside the array.
    if (QvoBrowserCall::isGood(status) && response.NoOfResults == s_attributeCount && response.Results)
    {
        for (int i = 0; i < s_attributeCount; ++i)
        {
            const OpcUa_DataValue& result = response.Results[i];
            // Attributes the node's class lacks come back Bad.
            if (!QvoBrowserCall::isGood(result.StatusCode))
                continue;
            // Attributes that are skipped leave no gap, so a row number says nothing about the
            // attribute id. The rows are allocated here and pass to the caller through the list.
            rows << new QvoAttributeNode(UaAttribute::attributeToString(i + 1),
                                         attributeValueToString(result.Value, i + 1));
        }
    }
    // Runs after a failed read too, which is why the response is initialised before the call. The
    // rows hold texts of their own and do not need it any longer.
    OpcUa_ReadResponse_Clear(&response);
}

void QvoAddressSpaceModel::readReferences(const OpcUa_NodeId& nodeId, QList<QvoReferenceNode*>& rows)
{
    if (!m_pSession || m_bBusy)
        return;
    // The handler may capture rows by reference because the batches are delivered before browseAll
    // returns. Each batch appends, so a node with many references fills the list over several
    // calls.
    browseAll(nodeId, OpcUa_BrowseDirection_Both, 0, true,
              [&rows](const OpcUa_BrowseResult& result) {
                  // The loop condition also tests the array, so a result with a count but no array
                  // adds nothing.
                  for (int i = 0; i < result.NoOfReferences && result.References; ++i)
                  {
                      const OpcUa_ReferenceDescription& reference = result.References[i];
                      // IsForward is a byte in the stack's types; comparing it with OpcUa_False
                      // turns any nonzero value into true. The direction picks the name and is
                      // also kept in the row.
                      rows << new QvoReferenceNode(referenceTypeIdToString(reference.ReferenceTypeId,
                                                                           reference.IsForward != OpcUa_False),
                                                   stackText(reference.DisplayName.Text),
                                                   reference.IsForward != OpcUa_False);
                  }
              },
              [] {});
}
