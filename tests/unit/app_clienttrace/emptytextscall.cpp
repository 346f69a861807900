/*
 * Builds one recorded Write call by hand from the stack's own C structures, so that null and empty
 * values stay distinct down to the encoder. Two small setters write a text or byte string as null
 * or empty; the Variant helpers combine them, and the request and response builders spread the
 * results over headers, nodes and diagnostics. The finished structures are handed to a
 * QvoServiceData and then deleted. Nested arrays come from the stack's allocator, because deleting
 * a message through its encodeable type also frees what hangs below it.
 */
#include "emptytextscall.h"

#include "qvoservicedata.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_types.h"

#include <gtest/gtest.h>

namespace
{
// The memory is raw: no constructor runs and nothing is zeroed, so callers must initialise each
// element before using it.
template <class T>
T* newArray(int count)
{
    return static_cast<T*>(OpcUa_Memory_Alloc(sizeof(T) * size_t(count)));
}

// A null text, or an empty one as the stack's decoder leaves it.
void setText(OpcUa_String& text, bool empty)
{
    OpcUa_String_Initialize(&text);
    if (empty)
        OpcUa_String_AttachCopy(&text, "");
}

void setBytes(OpcUa_ByteString& bytes, bool empty)
{
    OpcUa_ByteString_Initialize(&bytes);
    if (empty)
    {
        // One byte is allocated only to get a non-null Data pointer, which tells empty from null.
        // Length 0 keeps its unset content from being read.
        bytes.Data = newArray<OpcUa_Byte>(1);
        bytes.Length = 0;
    }
}

// A Variant array of two, the second the opposite of the first.
template <class C>
void setPair(OpcUa_Variant& value, OpcUa_Byte type, void (*set)(C&, bool), bool empty)
{
    // C must be the element type that belongs to this Datatype: the array is stored below through
    // an untyped pointer, and the stack relies on Datatype to encode and free it.
    value.Datatype = type;
    value.ArrayType = OpcUa_VariantArrayType_Array;
    value.Value.Array.Length = 2;
    auto* elements = newArray<C>(2);
    set(elements[0], empty);
    set(elements[1], !empty);
    value.Value.Array.Value.Array = elements;
}

// The values a written node carries: each kind of text and byte string null
// and empty, alone, in arrays and inside LocalizedText and QualifiedName.
void setValue(OpcUa_Variant& value, int kind, bool empty)
{
    OpcUa_Variant_Initialize(&value);
    switch (kind)
    {
    case 0:
        value.Datatype = OpcUaType_String;
        setText(value.Value.String, empty);
        break;
    case 1:
        value.Datatype = OpcUaType_ByteString;
        setBytes(value.Value.ByteString, empty);
        break;
    case 2:
        value.Datatype = OpcUaType_XmlElement;
        setBytes(value.Value.XmlElement, empty);
        break;
    case 3:
        value.Datatype = OpcUaType_LocalizedText;
        value.Value.LocalizedText = newArray<OpcUa_LocalizedText>(1);
        OpcUa_LocalizedText_Initialize(value.Value.LocalizedText);
        // Locale and Text get opposite states, so either value of empty gives one null and one
        // empty text.
        setText(value.Value.LocalizedText->Locale, empty);
        setText(value.Value.LocalizedText->Text, !empty);
        break;
    case 4:
        value.Datatype = OpcUaType_QualifiedName;
        value.Value.QualifiedName = newArray<OpcUa_QualifiedName>(1);
        OpcUa_QualifiedName_Initialize(value.Value.QualifiedName);
        setText(value.Value.QualifiedName->Name, empty);
        break;
    case 5:
        setPair(value, OpcUaType_String, &setText, empty);
        break;
    case 6:
        setPair(value, OpcUaType_ByteString, &setBytes, empty);
        break;
    default:
        setPair(value, OpcUaType_XmlElement, &setBytes, empty);
        break;
    }
}

// Must match the kinds in setValue, 0 to 6 and the default as 7. A larger count would only repeat
// the XmlElement pair.
constexpr int ValueKinds = 8;

// A Write of every kind of value, null and empty, with null and empty texts
// in its header and its nodes.
OpcUa_WriteRequest* newWriteRequest()
{
    auto* request = newArray<OpcUa_WriteRequest>(1);
    OpcUa_WriteRequest_Initialize(request);
    setText(request->RequestHeader.AuditEntryId, true);
    request->NoOfNodesToWrite = 2 * ValueKinds;
    request->NodesToWrite = newArray<OpcUa_WriteValue>(2 * ValueKinds);
    for (int i = 0; i < 2 * ValueKinds; ++i)
    {
        // Each kind takes two neighbouring nodes, null first. Node 7, for example, is kind 3 (7 /
        // 2) with empty true: a LocalizedText with an empty Locale and a null Text, under an empty
        // identifier and a null IndexRange.
        const bool empty = i % 2 == 1;
        OpcUa_WriteValue& node = request->NodesToWrite[i];
        OpcUa_WriteValue_Initialize(&node);
        // Selects the String member of the identifier union, which is set below.
        node.NodeId.IdentifierType = OpcUa_IdentifierType_String;
        node.NodeId.NamespaceIndex = 1;
        setText(node.NodeId.Identifier.String, empty);
        node.AttributeId = 13;
        setText(node.IndexRange, !empty);
        setValue(node.Value.Value, i / 2, empty);
    }
    return request;
}

// Its response: a string table and diagnostics with null and empty texts.
OpcUa_WriteResponse* newWriteResponse()
{
    auto* response = newArray<OpcUa_WriteResponse>(1);
    OpcUa_WriteResponse_Initialize(response);
    response->ResponseHeader.NoOfStringTable = 2;
    response->ResponseHeader.StringTable = newArray<OpcUa_String>(2);
    setText(response->ResponseHeader.StringTable[0], false);
    setText(response->ResponseHeader.StringTable[1], true);
    setText(response->ResponseHeader.ServiceDiagnostics.AdditionalInfo, true);
    response->NoOfDiagnosticInfos = 2;
    response->DiagnosticInfos = newArray<OpcUa_DiagnosticInfo>(2);
    for (int i = 0; i < 2; ++i)
    {
        OpcUa_DiagnosticInfo_Initialize(&response->DiagnosticInfos[i]);
        setText(response->DiagnosticInfos[i].AdditionalInfo, i == 1);
    }
    return response;
}

} // namespace

QvoServiceData* newEmptyTextsWriteCall()
{
    OpcUa_WriteRequest* request = newWriteRequest();
    OpcUa_WriteResponse* response = newWriteResponse();
    auto* call = new QvoServiceData(671);
    // EXPECT rather than ASSERT: a failure is reported, but the deletes below still run.
    EXPECT_TRUE(call->m_pRequest->setMessage(request, &OpcUa_WriteRequest_EncodeableType));
    EXPECT_TRUE(call->m_pResponse->setMessage(response, &OpcUa_WriteResponse_EncodeableType));
    // The record does not take over the structures, so they are freed here, once both messages are
    // set.
    OpcUa_EncodeableObject_Delete(&OpcUa_WriteRequest_EncodeableType, reinterpret_cast<void**>(&request));
    OpcUa_EncodeableObject_Delete(&OpcUa_WriteResponse_EncodeableType, reinterpret_cast<void**>(&response));
    return call;
}
