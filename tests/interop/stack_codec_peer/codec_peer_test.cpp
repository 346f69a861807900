/*
 * Checks the binary codec in both directions against a second implementation that runs as a child
 * process. One table of cases drives both tests: each case has a name, a form and a builder that
 * fills a record, which the fixture then encodes. The two sides exchange text files with one case
 * per line, its name and then its bytes in hex, and are joined by the name alone, so a case added
 * or renamed here needs the same change in the script. In one test the child writes its file first
 * and the stack decodes it and compares; in the other the stack writes and the child judges.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

// The interop corpus of codec_corpus.js, built here with the stack's own
// records: every built-in kind as a scalar and an array inside a Variant,
// matrices, a full DataValue, a nested DiagnosticInfo, nested
// ExtensionObjects and a message. node-opcua's bytes must read as these
// values, and node-opcua must read the stack's bytes as its own values.

namespace
{
// The form selects both the codec call for a case and the record type its builder expects.
// Scalars, arrays and matrices all count as Variant.
enum class Form
{
    Variant,
    DataValue,
    DiagnosticInfo,
    ExtensionObject,
    Message
};

struct Case
{
    // Joins the case to its line in the exchanged file. Lines are split at whitespace, so a name
    // must be unique and hold no spaces.
    std::string name;
    Form form;
    // Fills the record behind the pointer, which must be of the form's type: an OpcUa_Variant for
    // Variant, a CodecTest_ReadRequest for Message, and so on. The void pointer hides a mismatch
    // from the compiler.
    std::function<void(void*)> build;
    // node-opcua writes an expanded NodeId with a URI in the numeric form
    // even where the four-byte form holds it: both read alike.
    bool sameBytes = true;
};

// Message has no codec kind of its own and takes the default. The KindValue made for it stays
// unused, because a message is built in a separate request record. A new form without a case here
// would also be treated as a Variant.
OpcUa_CodecKind kindOf(Form form)
{
    switch (form)
    {
    case Form::DataValue:
        return OpcUa_CodecKind_DataValue;
    case Form::DiagnosticInfo:
        return OpcUa_CodecKind_DiagnosticInfo;
    case Form::ExtensionObject:
        return OpcUa_CodecKind_ExtensionObject;
    default:
        return OpcUa_CodecKind_Variant;
    }
}

// Splits a 64-bit time into the record's low half, then its high half. 133485408000000000 becomes
// low 1988739072 and high 31079493; the first cast drops the upper bits on purpose.
OpcUa_DateTime ticks(OpcUa_UInt64 value)
{
    OpcUa_DateTime dateTime = {OpcUa_UInt32(value), OpcUa_UInt32(value >> 32)};
    return dateTime;
}

// Midnight UTC on 1 January of each year, in units of 100 nanoseconds since 1 January 1601.
const OpcUa_UInt64 kJan2024 = 133485408000000000ull;
const OpcUa_UInt64 kJan2000 = 125911584000000000ull;

// The create call makes the body and returns it through pObject, and the extension object keeps
// hold of it. The type id is set after the call, so the value given here is the one that stays.
void setRange(OpcUa_ExtensionObject* pValue, double low, double high)
{
    void* pObject = nullptr;
    OpcUa_EncodeableObject_CreateExtension(&CodecTest_Range_EncodeableType, pValue, &pObject);
    pValue->TypeId.NodeId = numericNodeId(886);
    static_cast<CodecTest_Range*>(pObject)->Low = low;
    static_cast<CodecTest_Range*>(pObject)->High = high;
}

void setArgument(OpcUa_ExtensionObject* pValue)
{
    void* pObject = nullptr;
    OpcUa_EncodeableObject_CreateExtension(&CodecTest_Argument_EncodeableType, pValue, &pObject);
    pValue->TypeId.NodeId = numericNodeId(298);
    auto* pArgument = static_cast<CodecTest_Argument*>(pObject);
    pArgument->Name = text("count");
    pArgument->DataType = numericNodeId(6);
    pArgument->ValueRank = 1;
    pArgument->NoOfArrayDimensions = 1;
    // Comes from the stack's allocator because the record takes ownership. The length must agree
    // with NoOfArrayDimensions: one entry, for an array of 4.
    pArgument->ArrayDimensions = static_cast<OpcUa_UInt32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_UInt32)));
    pArgument->ArrayDimensions[0] = 4;
    pArgument->Description = localizedText("en", "how many");
}

// Declared early because the two functions need each other: a sample of kind Variant is made with
// setScalar, whose builder usually calls sample.
void setScalar(OpcUa_Variant* pVariant, OpcUa_BuiltInType type, const std::function<void(void*)>& build);

// The two values of each kind that codec_corpus.js calls samples.
void sample(OpcUa_CodecKind kind, int which, void* p)
{
    // which is the element index when an array is built. The Guid case uses it directly as an
    // index into a table of two, so arrays made from samples must not have more than two elements.
    const bool first = which == 0;
    switch (kind)
    {
    case OpcUa_CodecKind_Boolean:
        *static_cast<OpcUa_Boolean*>(p) = first ? 1 : 0;
        break;
    case OpcUa_CodecKind_SByte:
        *static_cast<OpcUa_SByte*>(p) = first ? -5 : 7;
        break;
    case OpcUa_CodecKind_Byte:
        *static_cast<OpcUa_Byte*>(p) = first ? 200 : 0;
        break;
    case OpcUa_CodecKind_Int16:
        *static_cast<OpcUa_Int16*>(p) = first ? -300 : 12;
        break;
    case OpcUa_CodecKind_UInt16:
        *static_cast<OpcUa_UInt16*>(p) = first ? 60000 : 1;
        break;
    case OpcUa_CodecKind_Int32:
        *static_cast<OpcUa_Int32*>(p) = first ? -70000 : 42;
        break;
    case OpcUa_CodecKind_UInt32:
        *static_cast<OpcUa_UInt32*>(p) = first ? 4000000000u : 5u;
        break;
    // The second value needs more than 32 bits, so a lost upper half would show. The cast comes
    // before the shift because shifting a plain int by 40 is undefined.
    case OpcUa_CodecKind_Int64:
        *static_cast<OpcUa_Int64*>(p) = first ? -2 : (OpcUa_Int64(1) << 40);
        break;
    case OpcUa_CodecKind_UInt64:
        *static_cast<OpcUa_UInt64*>(p) = first ? (OpcUa_UInt64(1) << 50) + 3 : 0;
        break;
    case OpcUa_CodecKind_Float:
        *static_cast<OpcUa_Float*>(p) = first ? 1.5f : -0.25f;
        break;
    case OpcUa_CodecKind_Double:
        *static_cast<OpcUa_Double*>(p) = first ? -2.25 : 1e300;
        break;
    case OpcUa_CodecKind_String:
        *static_cast<OpcUa_String*>(p) = first ? text("kelvo \xC3\xA4") : OpcUa_String{};
        if (!first)
            OpcUa_String_AttachCopy(static_cast<OpcUa_String*>(p), "");
        break;
    case OpcUa_CodecKind_DateTime:
        *static_cast<OpcUa_DateTime*>(p) = ticks(first ? kJan2024 : kJan2000);
        break;
    case OpcUa_CodecKind_Guid:
    {
        const OpcUa_Guid guids[] = {{0x72962B91u, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}},
                                    {0x01020304u, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}}};
        *static_cast<OpcUa_Guid*>(p) = guids[which];
        break;
    }
    // A std::string made from a literal stops at the first zero byte. These bytes contain none; a
    // sample with one would need an explicit length.
    case OpcUa_CodecKind_ByteString:
        *static_cast<OpcUa_ByteString*>(p) = byteString(first ? std::string("\x01\x02\x03\xFF") : std::string());
        break;
    // An XmlElement uses the same record as a ByteString, hence the cast.
    case OpcUa_CodecKind_XmlElement:
        *static_cast<OpcUa_ByteString*>(p) = byteString(first ? "<a>kelvo</a>" : "<b/>");
        break;
    case OpcUa_CodecKind_NodeId:
        *static_cast<OpcUa_NodeId*>(p) = first ? stringNodeId("Kelvo.Int32", 1) : opaqueNodeId("\x01\x02\x03", 3);
        break;
    case OpcUa_CodecKind_ExpandedNodeId:
    {
        auto* pValue = static_cast<OpcUa_ExpandedNodeId*>(p);
        OpcUa_ExpandedNodeId_Initialize(pValue);
        // 2255 would fit the four-byte NodeId form, which is where the two encoders choose
        // differently. 70000 is above 65535, so it needs the full numeric form.
        pValue->NodeId = first ? numericNodeId(2255) : numericNodeId(70000, 1);
        if (first)
        {
            pValue->NamespaceUri = text("urn:kelvo");
            pValue->ServerIndex = 2;
        }
        break;
    }
    case OpcUa_CodecKind_StatusCode:
        *static_cast<OpcUa_StatusCode*>(p) = first ? OpcUa_BadTimeout : OpcUa_Good;
        break;
    case OpcUa_CodecKind_QualifiedName:
        static_cast<OpcUa_QualifiedName*>(p)->NamespaceIndex = first ? 1 : 0;
        static_cast<OpcUa_QualifiedName*>(p)->Name = text(first ? "Name" : "Default Binary");
        break;
    // The helper sets a locale both times; the second sample drops it again, to cover a text
    // without a locale.
    case OpcUa_CodecKind_LocalizedText:
        *static_cast<OpcUa_LocalizedText*>(p) = localizedText("en", first ? "text" : "only text");
        if (!first)
            OpcUa_String_Clear(&static_cast<OpcUa_LocalizedText*>(p)->Locale);
        break;
    // The two samples have different body types, so an array of them mixes types and each element
    // has to be decoded by its own type id.
    case OpcUa_CodecKind_ExtensionObject:
        if (first)
            setRange(static_cast<OpcUa_ExtensionObject*>(p), 1, 2);
        else
            setArgument(static_cast<OpcUa_ExtensionObject*>(p));
        break;
    // One sample carries a source timestamp and no status, the other a status and no timestamp, so
    // together they exercise different presence bits of the encoding mask.
    case OpcUa_CodecKind_DataValue:
    {
        auto* pValue = static_cast<OpcUa_DataValue*>(p);
        OpcUa_DataValue_Initialize(pValue);
        if (first)
        {
            pValue->Value.Datatype = OpcUaType_Double;
            pValue->Value.Value.Double = 3.5;
            pValue->SourceTimestamp = ticks(kJan2024);
        }
        else
        {
            pValue->Value.Datatype = OpcUaType_String;
            pValue->Value.Value.String = text("x");
            pValue->StatusCode = OpcUa_BadTimeout;
        }
        break;
    }
    // Reached only through the array of Variants, since corpus() makes no scalar of this kind. The
    // array is mixed: an Int32 of 7, then a String.
    case OpcUa_CodecKind_Variant:
        OpcUa_Variant_Initialize(static_cast<OpcUa_Variant*>(p));
        if (first)
            setScalar(static_cast<OpcUa_Variant*>(p), OpcUaType_Int32, [](void* q) { *static_cast<OpcUa_Int32*>(q) = 7; });
        else
            setScalar(static_cast<OpcUa_Variant*>(p), OpcUaType_String,
                      [](void* q) { *static_cast<OpcUa_String*>(q) = text("x"); });
        break;
    // A kind without a sample leaves the record as the caller prepared it and reports nothing, so
    // a new kind needs its own case above.
    default:
        break;
    }
}

// Makes a scalar Variant. The codec's kind table decides whether the value lies in the Variant's
// union or in a heap block that the union points to, and build gets the address of whichever
// applies.
void setScalar(OpcUa_Variant* pVariant, OpcUa_BuiltInType type, const std::function<void(void*)>& build)
{
    const OpcUa_CodecKind kind = OpcUa_CodecKind_FromVariantType(type);
    OpcUa_Variant_Initialize(pVariant);
    pVariant->Datatype = OpcUa_Byte(type);
    if (OpcUa_CodecKinds[kind].InVariant == OpcUa_CodecKind_Inline)
    {
        build(&pVariant->Value);
        return;
    }
    void* pBox = OpcUa_Memory_Alloc(OpcUa_CodecKinds[kind].Size);
    // Zeroed first, because a builder may assign or clear single fields and would otherwise work
    // on indeterminate memory.
    memset(pBox, 0, OpcUa_CodecKinds[kind].Size);
    build(pBox);
    // Copies the pointer itself, not the value. The union's members share one address, so this
    // sets the right pointer member for each boxed kind without a switch. The box now belongs to
    // the Variant.
    memcpy(&pVariant->Value, &pBox, sizeof(pBox));
}

// An array or matrix Variant of the kind, its elements built one by one.
void setElements(OpcUa_Variant* pVariant, OpcUa_BuiltInType type, OpcUa_Int32 count,
                 const std::function<void(int, void*)>& build, std::initializer_list<OpcUa_Int32> dimensions = {})
{
    const OpcUa_CodecKind kind = OpcUa_CodecKind_FromVariantType(type);
    const size_t size = OpcUa_CodecKinds[kind].Size;
    // Elements lie side by side by value, including kinds that a scalar would box. Element i
    // starts at size * i.
    auto* pElements = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(size * size_t(count)));
    memset(pElements, 0, size * size_t(count));
    for (OpcUa_Int32 i = 0; i < count; ++i)
        build(i, pElements + size * size_t(i));
    OpcUa_Variant_Initialize(pVariant);
    pVariant->Datatype = OpcUa_Byte(type);
    if (dimensions.size() == 0)
    {
        pVariant->ArrayType = OpcUa_VariantArrayType_Array;
        pVariant->Value.Array.Length = count;
        pVariant->Value.Array.Value.Array = pElements;
        return;
    }
    // A matrix stores no element count, only its dimensions, so their product must equal count:
    // {2, 3} goes with 6 elements. A larger product would describe elements that were not
    // allocated.
    pVariant->ArrayType = OpcUa_VariantArrayType_Matrix;
    pVariant->Value.Matrix.NoOfDimensions = OpcUa_Int32(dimensions.size());
    // The initializer list's storage ends with the call, so the Variant needs its own copy of the
    // dimensions.
    pVariant->Value.Matrix.Dimensions = static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * dimensions.size()));
    std::copy(dimensions.begin(), dimensions.end(), pVariant->Value.Matrix.Dimensions);
    pVariant->Value.Matrix.Value.Array = pElements;
}

// Describes the cases without building a value; each builder runs later, on a record the test
// supplies, so the list can be made afresh for each test.
std::vector<Case> corpus()
{
    std::vector<Case> cases;
    for (OpcUa_Byte type = OpcUaType_Boolean; type <= OpcUaType_Variant; ++type)
    {
        const OpcUa_CodecKind kind = OpcUa_CodecKind_FromVariantType(type);
        const auto builtIn = OpcUa_BuiltInType(type);
        const bool sameBytes = kind != OpcUa_CodecKind_ExpandedNodeId;
        // OPC UA lets a Variant hold an array of Variants but not a single Variant directly, so
        // this kind gets the array case only.
        if (kind != OpcUa_CodecKind_Variant)
        {
            cases.push_back({std::string("scalar.") + kindName(kind), Form::Variant,
                             [=](void* p) {
                                 // Captures are by value because the builder outlives the loop
                                 // iteration that created it.
                                 setScalar(static_cast<OpcUa_Variant*>(p), builtIn,
                                           [=](void* q) { sample(kind, 0, q); });
                             },
                             sameBytes});
        }
        cases.push_back({std::string("array.") + kindName(kind), Form::Variant,
                         [=](void* p) {
                             setElements(static_cast<OpcUa_Variant*>(p), builtIn, 2,
                                         [=](int i, void* q) { sample(kind, i, q); });
                         },
                         sameBytes});
    }
    // The elements are 1 to 6 in two rows of three, so a wrong element order would show in the
    // bytes.
    cases.push_back({"matrix.Int32", Form::Variant, [](void* p) {
                         setElements(static_cast<OpcUa_Variant*>(p), OpcUaType_Int32, 6,
                                     [](int i, void* q) { *static_cast<OpcUa_Int32*>(q) = i + 1; }, {2, 3});
                     }});
    // Dimensions {1, 2} here and {2, 1} below keep to the two samples available while still
    // producing a matrix.
    cases.push_back({"matrix.String", Form::Variant, [](void* p) {
                         setElements(static_cast<OpcUa_Variant*>(p), OpcUaType_String, 2,
                                     [](int i, void* q) { sample(OpcUa_CodecKind_String, i, q); }, {1, 2});
                     }});
    cases.push_back({"matrix.LocalizedText", Form::Variant, [](void* p) {
                         setElements(static_cast<OpcUa_Variant*>(p), OpcUaType_LocalizedText, 2,
                                     [](int i, void* q) { sample(OpcUa_CodecKind_LocalizedText, i, q); }, {2, 1});
                     }});
    // Sets all six fields, so each presence bit is on, unlike the DataValue samples above.
    cases.push_back({"datavalue", Form::DataValue, [](void* p) {
                         auto* pValue = static_cast<OpcUa_DataValue*>(p);
                         OpcUa_DataValue_Initialize(pValue);
                         pValue->Value.Datatype = OpcUaType_Int32;
                         pValue->Value.Value.Int32 = 5;
                         pValue->StatusCode = 0x40920000; // UncertainInitialValue
                         pValue->SourceTimestamp = ticks(kJan2024);
                         pValue->SourcePicoseconds = 1; // in tens of picoseconds
                         pValue->ServerTimestamp = ticks(kJan2000);
                         pValue->ServerPicoseconds = 2;
                     }});
    cases.push_back({"diagnosticinfo", Form::DiagnosticInfo, [](void* p) {
                         auto* pValue = static_cast<OpcUa_DiagnosticInfo*>(p);
                         OpcUa_DiagnosticInfo_Initialize(pValue);
                         // The four numbers differ, so two fields swapped by a codec cannot go
                         // unnoticed.
                         pValue->SymbolicId = 1;
                         pValue->NamespaceUri = 2;
                         pValue->Locale = 3;
                         pValue->LocalizedText = 4;
                         pValue->AdditionalInfo = text("info");
                         pValue->InnerStatusCode = OpcUa_BadTimeout;
                         OpcUa_DiagnosticInfo inner;
                         OpcUa_DiagnosticInfo_Initialize(&inner);
                         inner.SymbolicId = 5;
                         inner.AdditionalInfo = text("inner");
                         // The outer record refers to its inner one by pointer, and the local ends
                         // with this builder, so the nested record has to live on the heap.
                         pValue->InnerDiagnosticInfo = onHeap(inner);
                     }});
    cases.push_back({"extensionobject", Form::ExtensionObject, [](void* p) {
                         auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
                         void* pObject = nullptr;
                         OpcUa_EncodeableObject_CreateExtension(&CodecTest_MonitoringParameters_EncodeableType, pValue,
                                                                &pObject);
                         pValue->TypeId.NodeId = numericNodeId(742);
                         auto* pParameters = static_cast<CodecTest_MonitoringParameters*>(pObject);
                         pParameters->ClientHandle = 7;
                         pParameters->SamplingInterval = 250;
                         pParameters->QueueSize = 10;
                         pParameters->DiscardOldest = 1;
                         void* pFilter = nullptr;
                         // The filter is itself an extension object inside the outer body, so the
                         // outer body must be created before this call has a place to put the
                         // inner one.
                         OpcUa_EncodeableObject_CreateExtension(&CodecTest_DataChangeFilter_EncodeableType,
                                                                &pParameters->Filter, &pFilter);
                         pParameters->Filter.TypeId.NodeId = numericNodeId(724);
                         auto* pDataChange = static_cast<CodecTest_DataChangeFilter*>(pFilter);
                         pDataChange->Trigger = 1;
                         pDataChange->DeadbandType = 1;
                         pDataChange->DeadbandValue = 0.5;
                     }});
    cases.push_back({"message.ReadRequest", Form::Message, [](void* p) {
                         auto* pRequest = static_cast<CodecTest_ReadRequest*>(p);
                         // The tests pass a plain local record, so it must be initialized before
                         // single fields are set.
                         CodecTest_ReadRequest_EncodeableType.Initialize(pRequest);
                         pRequest->RequestHeader.Timestamp = ticks(kJan2024);
                         pRequest->RequestHeader.RequestHandle = 42;
                         pRequest->RequestHeader.TimeoutHint = 5000;
                         OpcUa_String_AttachCopy(&pRequest->RequestHeader.AuditEntryId, "");
                         pRequest->TimestampsToReturn = 2;
                         pRequest->NoOfNodesToRead = 2;
                         pRequest->NodesToRead = static_cast<CodecTest_ReadValueId*>(
                             OpcUa_Memory_Alloc(2 * sizeof(CodecTest_ReadValueId)));
                         for (int i = 0; i < 2; ++i)
                         {
                             // The allocated memory is not cleared, and the lines below set only
                             // some of the fields of each element.
                             CodecTest_ReadValueId_EncodeableType.Initialize(&pRequest->NodesToRead[i]);
                             pRequest->NodesToRead[i].AttributeId = 13;
                         }
                         pRequest->NodesToRead[0].NodeId = stringNodeId("Kelvo.Int32", 1);
                         pRequest->NodesToRead[1].NodeId = numericNodeId(2255);
                         pRequest->NodesToRead[1].IndexRange = text("1:2");
                         pRequest->NodesToRead[1].DataEncoding.Name = text("Default Binary");
                     }});
    return cases;
}

// Runs codec_corpus.js; its output and exit status.
int runCorpus(const std::string& mode, const std::string& file, std::string* pOutput)
{
    // Paths are quoted because they may contain spaces. Error output is merged into the pipe so
    // that a failed run explains itself in the test message.
    const std::string command = std::string("\"") + KELVO_NODE + "\" \"" + KELVO_CODEC_CORPUS + "\" \"" +
                                KELVO_PEER_SOURCE_DIR + "\" " + mode + " \"" + file + "\" 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    if (pPipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n = 0;
    // Reads to the end before closing: a child with much to say would otherwise block on a full
    // pipe.
    while ((n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        pOutput->append(buffer, n);
    // This is a wait status, not the bare exit code: an exit with 1 appears as 256 on Linux.
    // Callers should compare it with 0 only.
    return pclose(pPipe);
}

// Each test uses its own file name here, so neither overwrites the other's corpus.
std::string corpusFile(const char* name)
{
    return std::string(KELVO_CODEC_PEER_OUT) + "/" + name;
}
} // namespace

class CodecPeerTest : public CodecTest
{
protected:
    // The stack's encoding of a case; the value stays in storage.
    Bytes write(const Case& c, KindValue& value, CodecTest_ReadRequest& request)
    {
        // Callers pass both records but just one is filled: the request for a message, the value
        // for any other form.
        if (c.form == Form::Message)
        {
            c.build(&request);
            // The callback has two roles: without piSize it writes the message, with piSize it
            // computes the size. WriteMessage takes no size argument, so the size is put together
            // by hand.
            return encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
                if (piSize == nullptr)
                    return h->WriteMessage(h, &request, &CodecTest_ReadRequest_EncodeableType);
                // A message's size: its type id's, then the request's.
                OpcUa_NodeId typeId = numericNodeId(631);
                OpcUa_Int32 iTypeId = 0;
                // 631 is too large for the two-byte NodeId form and fits the four-byte one, so
                // this adds 4.
                const OpcUa_StatusCode status = h->WriteNodeId(h, nullptr, &typeId, &iTypeId);
                if (OpcUa_IsBad(status))
                    return status;
                const OpcUa_StatusCode body =
                    h->WriteEncodeable(h, nullptr, &request, &CodecTest_ReadRequest_EncodeableType, piSize);
                *piSize += iTypeId;
                return body;
            });
        }
        c.build(value.get());
        return encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
            return CodecTest_WriteValue(h, value.kind, c.name.c_str(), value.get(), piSize);
        });
    }
};

// Each case is built and encoded locally first, which gives both the expected bytes and the
// expected value for judging what the child wrote.
TEST_F(CodecPeerTest, TheStackReadsWhatNodeOpcuaWrote)
{
    const std::string file = corpusFile("node_corpus.txt");
    std::string output;
    ASSERT_EQ(runCorpus("write", file, &output), 0) << output << "\n(run scripts/setup.sh for node-opcua)";
    std::map<std::string, Bytes> written;
    std::ifstream in(file);
    std::string name;
    std::string hexText;
    while (in >> name >> hexText)
    {
        Bytes bytes;
        // Two digits make one byte: "01ff" gives 1 and 255. A single digit left at the end is
        // ignored.
        for (size_t i = 0; i + 1 < hexText.size(); i += 2)
            bytes.push_back(OpcUa_Byte(std::stoul(hexText.substr(i, 2), nullptr, 16)));
        written[name] = bytes;
    }

    const std::vector<Case> cases = corpus();
    // Catches a case that the script has and this table lacks; the count check in the loop catches
    // the opposite.
    EXPECT_EQ(written.size(), cases.size());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(written.count(c.name), 1u);
        const Bytes& theirs = written[c.name];
        KindValue value{kindOf(c.form)};
        CodecTest_ReadRequest request;
        // Must run before the comparisons below, since it also fills value or request.
        const Bytes ours = write(c, value, request);
        if (c.sameBytes)
            EXPECT_EQ(hex(ours), hex(theirs));

        OpcUa_UInt32 uConsumed = 0;
        if (c.form == Form::Message)
        {
            // The decoder works out the type from the message and allocates the record. The test
            // owns that record and deletes it through the returned type.
            OpcUa_EncodeableType* pType = nullptr;
            void* pMessage = nullptr;
            ASSERT_EQ(decode(theirs, [&](OpcUa_Decoder* h) { return h->ReadMessage(h, &pType, &pMessage); }, &uConsumed),
                      OpcUa_Good);
            // Read back, the request writes the stack's own bytes again.
            const Encoded again =
                encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, pMessage, &CodecTest_ReadRequest_EncodeableType); });
            EXPECT_EQ(hex(again.bytes), hex(ours));
            OpcUa_EncodeableObject_Delete(pType, &pMessage);
            // The builder gave this local record strings and an array of nodes, which have to be
            // released by hand.
            CodecTest_ReadRequest_EncodeableType.Clear(&request);
        }
        else
        {
            KindValue read{value.kind};
            ASSERT_EQ(statusText(decode(theirs,
                                        [&](OpcUa_Decoder* h) {
                                            return CodecTest_ReadValue(h, read.kind, nullptr, read.get());
                                        },
                                        &uConsumed)),
                      statusText(OpcUa_Good));
            // Comparing values as well as bytes keeps the check meaningful for cases whose bytes
            // may differ.
            EXPECT_EQ(compareValues(value.kind, value.get(), read.get()), 0);
        }
        // The decoder must use up the whole input; a value that reads correctly but leaves bytes
        // behind is still a failure.
        EXPECT_EQ(uConsumed, theirs.size());
    }
}

TEST_F(CodecPeerTest, NodeOpcuaReadsWhatTheStackWrote)
{
    const std::string file = corpusFile("stack_corpus.txt");
    {
        // The enclosing block closes the stream, so the file is complete before the child opens
        // it.
        std::ofstream out(file);
        for (const Case& c : corpus())
        {
            KindValue value{kindOf(c.form)};
            CodecTest_ReadRequest request;
            const Bytes ours = write(c, value, request);
            std::string text = hex(ours);
            // Spaces between the bytes would break the line format of one name and one hex word,
            // so "01 ff" is written as "01ff".
            text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
            out << c.name << ' ' << text << '\n';
            if (c.form == Form::Message)
                CodecTest_ReadRequest_EncodeableType.Clear(&request);
        }
    }
    std::string output;
    // Both the exit status and the printed text are checked, and neither check stops the test, so
    // a failure shows the child's full report.
    EXPECT_EQ(runCorpus("check", file, &output), 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}
