// Every wrapper and array against the stack's C records: copyTo writes what
// the stack itself would hold, a payload built from that record equals the
// original, attach takes it over and leaves the record empty, and nothing is
// left allocated (the fixture counts the stack's blocks and the payloads).
#include <cstring>
#include <functional>

#include "scripttest.h"
#include "uabytestringclass.h"
#include "uadatavalueclass.h"
#include "uadatetimeclass.h"
#include "uadiagnosticinfoclass.h"
#include "uaexpandednodeidclass.h"
#include "uaguidclass.h"
#include "ualocalizedtextclass.h"
#include "uanodeidclass.h"
#include "uaqualifiednameclass.h"
#include "uastatuscodeclass.h"
#include "uavariantclass.h"
#include "uaxmlelementclass.h"

#include "uabooleans.h"
#include "uabytes.h"
#include "uabytestrings.h"
#include "uadatavalues.h"
#include "uadatetimes.h"
#include "uadiagnosticinfos.h"
#include "uadoubles.h"
#include "uaexpandednodeids.h"
#include "uafloats.h"
#include "uaguids.h"
#include "uaint16s.h"
#include "uaint32s.h"
#include "uaint64s.h"
#include "ualocalizedtexts.h"
#include "uanodeids.h"
#include "uaqualifiednames.h"
#include "uasbytes.h"
#include "uastatuscodes.h"
#include "uastrings.h"
#include "uauint16s.h"
#include "uauint32s.h"
#include "uauint64s.h"
#include "uavariants.h"
#include "uaxmlelements.h"

namespace
{
// The stack's own view of a C value: its empty value, how it is freed, and
// its comparison.
template <class C>
struct CRecord;

// Builds the specialization by pasting the type's name into the stack's function names:
// C_RECORD(NodeId) forwards to OpcUa_NodeId_Initialize, _Clear and _Compare. The templates below
// can then handle a record knowing nothing but its type.
#define C_RECORD(Type)                                                                      \
    template <>                                                                             \
    struct CRecord<OpcUa_##Type>                                                            \
    {                                                                                       \
        static void initialize(OpcUa_##Type* value) { OpcUa_##Type##_Initialize(value); }   \
        static void clear(OpcUa_##Type* value) { OpcUa_##Type##_Clear(value); }             \
        static int compare(const OpcUa_##Type* a, const OpcUa_##Type* b)                   \
        {                                                                                   \
            return OpcUa_##Type##_Compare(a, b);                                            \
        }                                                                                   \
    };
// This one serves XmlElement as well, whose wrapper is tested against an OpcUa_ByteString too.
C_RECORD(ByteString)
C_RECORD(NodeId)
C_RECORD(ExpandedNodeId)
C_RECORD(DiagnosticInfo)
C_RECORD(QualifiedName)
C_RECORD(LocalizedText)
C_RECORD(DataValue)
C_RECORD(Variant)
#undef C_RECORD

template <>
struct CRecord<OpcUa_Guid>
{
    // A Guid is emptied by assigning the null Guid. It holds its 16 bytes in place and owns no
    // memory, so clear has nothing to do.
    static void initialize(OpcUa_Guid* value) { *value = OpcUa_Guid_Null; }
    static void clear(OpcUa_Guid*) {}
    // IsEqual answers true for equal, the reverse of a compare function, hence the swap. The 1
    // says "different" and gives no order.
    static int compare(const OpcUa_Guid* a, const OpcUa_Guid* b) { return OpcUa_Guid_IsEqual(a, b) ? 0 : 1; }
};

// A DateTime is two 32-bit halves without pointers. Both halves have to match, and clear has
// nothing to free.
template <>
struct CRecord<OpcUa_DateTime>
{
    static void initialize(OpcUa_DateTime* value) { *value = OpcUa_DateTime(); }
    static void clear(OpcUa_DateTime*) {}
    static int compare(const OpcUa_DateTime* a, const OpcUa_DateTime* b)
    {
        return a->dwLowDateTime == b->dwLowDateTime && a->dwHighDateTime == b->dwHighDateTime ? 0 : 1;
    }
};

// A StatusCode is a plain number, so the record is compared by value and its empty state is 0, the
// same value as OpcUa_Good.
template <>
struct CRecord<OpcUa_StatusCode>
{
    static void initialize(OpcUa_StatusCode* value) { *value = 0; }
    static void clear(OpcUa_StatusCode*) {}
    static int compare(const OpcUa_StatusCode* a, const OpcUa_StatusCode* b) { return *a == *b ? 0 : 1; }
};

// value -> C record -> payload -> C record again (equal to the first as the
// stack compares them) -> attach, leaving the record empty.
template <class Handle, class C>
void roundTrip(const Handle& value)
{
    SCOPED_TRACE(value.toString().toStdString());
    C first;
    // The record has to be in the stack's empty state before it is filled; the clear at the end
    // relies on its pointers being either null or owned.
    CRecord<C>::initialize(&first);
    ASSERT_EQ(value.copyTo(first), OpcUa_Good);
    // The payload has to copy from first, not take it over: first is compared with the second
    // record further down and then cleared here.
    Handle fromC(new typename Handle::Private(first));
    EXPECT_TRUE(fromC == value) << fromC.toString().toStdString();

    C second;
    CRecord<C>::initialize(&second);
    // This copy comes from the payload that was itself built from C. A part lost on the way in is
    // missing here and shows against first, even where the wrapper's own comparison overlooks it.
    ASSERT_EQ(fromC.copyTo(second), OpcUa_Good);
    EXPECT_EQ(CRecord<C>::compare(&first, &second), 0);

    Handle attached;
    // attach moves the contents of second into the handle. From here on the handle owns the
    // memory, and second must equal a freshly initialized record, or both would free the same
    // blocks.
    attached.attach(second);
    EXPECT_TRUE(attached == value) << attached.toString().toStdString();
    C empty;
    CRecord<C>::initialize(&empty);
    EXPECT_EQ(CRecord<C>::compare(&second, &empty), 0) << "attach leaves the C record empty";
    // After a good attach this finds nothing to free. The EXPECT above does not stop the test, so
    // it still runs when the record was not left empty.
    CRecord<C>::clear(&second);
    CRecord<C>::clear(&first);
}

// The same for an array and the stack's C array of its elements.
template <class Array>
void arrayRoundTrip(const Array& value)
{
    SCOPED_TRACE(value.toString().toStdString());
    using C = typename Array::CValue;
    C* block = nullptr;
    // copyTo allocates the block and stores its address here; until attach below takes it, the
    // block belongs to this function.
    ASSERT_EQ(value.copyTo(&block), OpcUa_Good);
    // A C array carries no length of its own, so the count has to come from the payload.
    const int count = static_cast<typename Array::Private*>(value)->size();
    // Has to copy the elements, since the same block is handed to attach afterwards. If it took
    // the block over, two arrays would free it.
    Array fromC(count, block);
    EXPECT_TRUE(fromC == value) << fromC.toString().toStdString();

    // attach sets the length it is given to 0, so it gets a variable of its own and count stays as
    // it was.
    int n = count;
    Array attached;
    attached.attach(n, block);
    EXPECT_TRUE(attached == value) << attached.toString().toStdString();
    // Length and pointer are both reset, which shows that ownership has moved; this is why no
    // element and no block is freed here.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
}

// Element releases in the element's own type; the helper above takes element
// handles for arrays of wrapped values and values for the others.
template <class Element>
void releaseElement(Element* element)
{
    // Indexing an array of wrapped values from C++ yields a handle that the caller has to delete,
    // or its payload would still be counted at the end of the test.
    delete element;
}
// Numbers and texts come back by value and need no release. For a pointer both templates fit, and
// the language prefers the one above as the more specialized.
template <class Value>
void releaseElement(const Value&)
{
}
// How the stack writes a text or a byte string: null, empty or with content.
QString stateOf(const OpcUa_String& text)
{
    // Null is decided first and only a text that is not null is measured, so "empty" means a text
    // that is there but has no characters.
    if (OpcUa_String_IsNull(&text))
        return QStringLiteral("null");
    return OpcUa_String_StrSize(&text) == 0 ? QStringLiteral("empty") : QStringLiteral("text");
}

QString stateOf(const OpcUa_ByteString& bytes)
{
    // A negative length or a missing data pointer counts as null. Length 0 is therefore "empty"
    // only together with a data pointer, which is the form setBytes builds.
    if (bytes.Length < 0 || !bytes.Data)
        return QStringLiteral("null");
    return bytes.Length == 0 ? QStringLiteral("empty") : QStringLiteral("bytes");
}

// A null or an empty one, as the stack's decoder leaves them.
void setText(OpcUa_String& text, bool empty)
{
    // Initialize overwrites without freeing, so the target must not own a text at this point.
    // Attaching a copy of "" then makes it non-null with length 0.
    OpcUa_String_Initialize(&text);
    if (empty)
        ASSERT_EQ(OpcUa_String_AttachCopy(&text, ""), OpcUa_Good);
}

void setBytes(OpcUa_ByteString& bytes, bool empty)
{
    // As with setText, whatever the target owned before would be lost here, so it has to be new or
    // already cleared.
    OpcUa_ByteString_Initialize(&bytes);
    if (!empty)
        return;
    // One byte is allocated merely to have a pointer that is not null; with Length 0 its content
    // does not count. It comes from the stack's allocator because the stack's clear function will
    // free it.
    bytes.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(1));
    bytes.Length = 0;
}

// A Variant array of two strings or byte strings, each null or empty.
template <class C>
OpcUa_Variant pairOf(OpcUa_Byte type, void (*set)(C&, bool), bool first, bool second)
{
    // type and C must name the same built-in type, because the stack picks the element type from
    // Datatype when it clears or compares the array. The variant is returned as a plain struct
    // copy, so the caller's copy owns the elements and has to clear them.
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = type;
    value.ArrayType = OpcUa_VariantArrayType_Array;
    value.Value.Array.Length = 2;
    // The memory is raw; the two set calls initialize the elements before anything reads them.
    auto* elements = static_cast<C*>(OpcUa_Memory_Alloc(2 * sizeof(C)));
    set(elements[0], first);
    set(elements[1], second);
    value.Value.Array.Value.Array = elements;
    return value;
}

// C has to match the variant's Datatype, and the array must have two elements, as pairOf makes it.
// A null followed by an empty one gives "null/empty".
template <class C>
QString pairStates(const OpcUa_Variant& value)
{
    const auto* elements = static_cast<const C*>(value.Value.Array.Value.Array);
    return stateOf(elements[0]) + "/" + stateOf(elements[1]);
}

class StackRoundTrip : public ScriptTest
{
protected:
    // The script's last expression is the result, which is why the scripts end in "; a" or the
    // like. The object stays with the engine, so callers must neither delete the reference nor use
    // it after the engine is gone.
    template <class Handle>
    Handle& made(const char* script)
    {
        Handle* handle = qscriptvalue_cast<Handle*>(eval(QString::fromLatin1(script)));
        EXPECT_NE(handle, nullptr) << script;
        return *handle;
    }

    // A C Variant of the type holding the first elements of an array made in
    // script: as an array, as a scalar (element 0) and as a 2 x 1 matrix.
    template <class Array>
    void variantsOf(OpcUa_Byte type, const char* arrayScript, bool onHeap)
    {
        SCOPED_TRACE(arrayScript);
        const Array& array = made<Array>(arrayScript);
        // The length and the dimensions below are written as fixed numbers, so the script has to
        // make exactly two elements.
        ASSERT_EQ(static_cast<typename Array::Private*>(array)->size(), 2);

        OpcUa_Variant arrayVariant;
        OpcUa_Variant_Initialize(&arrayVariant);
        arrayVariant.Datatype = type;
        arrayVariant.ArrayType = OpcUa_VariantArrayType_Array;
        arrayVariant.Value.Array.Length = 2;
        // copyTo stores the new block's address straight into the variant's union, where the array
        // pointer is untyped, hence the cast. The variant then owns the block, and clearing it
        // frees the elements too.
        ASSERT_EQ(array.copyTo(reinterpret_cast<typename Array::CValue**>(&arrayVariant.Value.Array.Value.Array)), OpcUa_Good);
        variantRoundTrip(arrayVariant);

        // variantRoundTrip has already cleared the array variant, so the matrix gets a block of
        // its own rather than sharing that one.
        OpcUa_Variant matrix;
        OpcUa_Variant_Initialize(&matrix);
        matrix.Datatype = type;
        matrix.ArrayType = OpcUa_VariantArrayType_Matrix;
        matrix.Value.Matrix.NoOfDimensions = 2;
        // The dimensions are freed together with the matrix and so must come from the stack's
        // allocator. Their product, 2 x 1, has to equal the number of elements in the block.
        matrix.Value.Matrix.Dimensions = static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(2 * sizeof(OpcUa_Int32)));
        matrix.Value.Matrix.Dimensions[0] = 2;
        matrix.Value.Matrix.Dimensions[1] = 1;
        ASSERT_EQ(array.copyTo(reinterpret_cast<typename Array::CValue**>(&matrix.Value.Matrix.Value.Array)), OpcUa_Good);
        variantRoundTrip(matrix);

        // OPC UA allows a Variant to hold an array or matrix of Variants but not a single Variant,
        // so this type has no scalar form to test.
        if (type == OpcUaType_Variant)
            return;
        // A scalar lies in the union or, for the larger types, on the heap:
        // a one-element C array is exactly such a block.
        Array first(1);
        const auto element0 = array[0];
        // replace has to take the element's value and not keep the handle, because the handle is
        // deleted right after it.
        first.replace(0, element0);
        releaseElement(element0);
        typename Array::CValue* element = nullptr;
        ASSERT_EQ(first.copyTo(&element), OpcUa_Good);
        OpcUa_Variant scalar;
        OpcUa_Variant_Initialize(&scalar);
        scalar.Datatype = type;
        if (onHeap)
        {
            // Copies the pointer, not what it points to. The members of the union share one
            // address, so this sets the pointer member of whichever type is meant, and the variant
            // now owns the block.
            std::memcpy(&scalar.Value, &element, sizeof(element));
        }
        else
        {
            // Moves the element's own bytes into the union, including pointers it holds, such as
            // the one to the text 'Pump'.
            std::memcpy(&scalar.Value, element, sizeof(*element));
            // Frees the outer block alone. Clearing the element first would release the text that
            // the variant has just taken over.
            OpcUa_Memory_Free(element);
        }
        variantRoundTrip(scalar);
    }

    // A C record through a wrapper, the wrapper's saved form (as in a trace
    // file) and back to the stack: the record keeps its null and its empty
    // parts, and a wrapper made from it again saves the same bytes.
    template <class Handle, class C>
    void keepsNullAndEmpty(C& original, const std::function<QString(const C&)>& states)
    {
        // Takes charge of the record: original is cleared at the end, so a caller may initialize
        // the same variable again for the next case but must not clear it.
        SCOPED_TRACE(states(original).toStdString());
        Handle fromStack(new typename Handle::Private(original));
        Handle loaded;
        QByteArray saved;
        // Saving and loading lies between the two C records, so a null that turned into an empty
        // text in the saved form would show in states(back).
        ASSERT_TRUE(saveAndLoad(fromStack, loaded, &saved));
        C back;
        CRecord<C>::initialize(&back);
        ASSERT_EQ(loaded.copyTo(back), OpcUa_Good);
        EXPECT_EQ(states(back), states(original));
        // The states describe just the parts in question. Comparing the saved bytes of a second
        // wrapper, built from back, covers the rest of what is saved.
        Handle again(new typename Handle::Private(back));
        // saveAndLoad needs an object to load into; here the bytes are what matters.
        Handle unused;
        QByteArray savedAgain;
        ASSERT_TRUE(saveAndLoad(again, unused, &savedAgain));
        // In hex, a difference is readable in the failure message.
        EXPECT_EQ(savedAgain.toHex(), saved.toHex());
        CRecord<C>::clear(&back);
        CRecord<C>::clear(&original);
    }

    // The payload reproduces the stack's record exactly, then the common
    // round trip; the record is freed.
    void variantRoundTrip(OpcUa_Variant& original)
    {
        // The payload must leave the record intact, because it is compared with the copy below and
        // cleared at the end.
        UaVariantClass value(new UaVariantPrivate(original));
        OpcUa_Variant copy;
        OpcUa_Variant_Initialize(&copy);
        ASSERT_EQ(value.copyTo(copy), OpcUa_Good);
        // roundTrip starts from what copyTo writes, so something dropped while this payload was
        // built would be missing from both of its records and go unnoticed. The comparison with
        // the original record closes that gap.
        EXPECT_EQ(OpcUa_Variant_Compare(&original, &copy), 0) << value.toString().toStdString();
        OpcUa_Variant_Clear(&copy);
        roundTrip<UaVariantClass, OpcUa_Variant>(value);
        // Callers give the variant away with this call: its array, dimensions or scalar content
        // are gone afterwards.
        OpcUa_Variant_Clear(&original);
    }
};

} // namespace

TEST_F(StackRoundTrip, EveryBuiltInValue)
{
    roundTrip<UaStatusCodeClass, OpcUa_StatusCode>(made<UaStatusCodeClass>("new UaStatusCode(0x800A0000)"));
    roundTrip<UaGuidClass, OpcUa_Guid>(made<UaGuidClass>("new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63')"));
    roundTrip<UaByteStringClass, OpcUa_ByteString>(made<UaByteStringClass>("UaByteString.fromHexString('0x0A1B')"));
    // An empty byte string here, a newly made one on the next line: two starting values without
    // any bytes.
    roundTrip<UaByteStringClass, OpcUa_ByteString>(made<UaByteStringClass>("UaByteString.fromStringData('')"));
    roundTrip<UaByteStringClass, OpcUa_ByteString>(made<UaByteStringClass>("new UaByteString()"));
    roundTrip<UaXmlElementClass, OpcUa_ByteString>(
        made<UaXmlElementClass>("var x = new UaXmlElement(); x.setString('<a/>'); x"));
    // One node id for each of the four identifier types (numeric, string, Guid, opaque), then a
    // string identifier with no characters.
    for (const char* nodeId : {"UaNodeId.fromString('ns=2;i=85')", "UaNodeId.fromString('ns=1;s=Pump')",
                               "UaNodeId.fromString('g=72962b91-fa75-4ae6-8d28-b404dc7daf63')",
                               "UaNodeId.fromString('ns=3;b=0x0A1B')", "UaNodeId.fromString('s=')"})
        roundTrip<UaNodeIdClass, OpcUa_NodeId>(made<UaNodeIdClass>(nodeId));
    roundTrip<UaExpandedNodeIdClass, OpcUa_ExpandedNodeId>(made<UaExpandedNodeIdClass>(
        "var e = new UaExpandedNodeId('ns=4;g=72962b91-fa75-4ae6-8d28-b404dc7daf63'); e.NamespaceUri = 'urn:x'; "
        "e.ServerIndex = 3; e"));
    roundTrip<UaDateTimeClass, OpcUa_DateTime>(made<UaDateTimeClass>("new UaDateTime('2010-06-15T12:30:45.500Z')"));
    // The chain is three deep and built from the inside out: j goes into i before i goes into d,
    // so it is complete whether an assignment copies or shares.
    roundTrip<UaDiagnosticInfoClass, OpcUa_DiagnosticInfo>(made<UaDiagnosticInfoClass>(
        "var d = new UaDiagnosticInfo(); d.SymbolicId = 1; d.AdditionalInfo = 'outer'; "
        "var i = new UaDiagnosticInfo(); i.Locale = 2; i.InnerStatusCode = new UaStatusCode(0x800A0000); "
        "var j = new UaDiagnosticInfo(); j.AdditionalInfo = 'innermost'; i.InnerDiagnosticInfo = j; "
        "d.InnerDiagnosticInfo = i; d"));
    roundTrip<UaQualifiedNameClass, OpcUa_QualifiedName>(
        made<UaQualifiedNameClass>("var q = new UaQualifiedName(); q.NamespaceIndex = 2; q.Name = 'Pump'; q"));
    roundTrip<UaLocalizedTextClass, OpcUa_LocalizedText>(
        made<UaLocalizedTextClass>("var t = new UaLocalizedText(); t.Locale = 'en'; t.Text = 'Pump'; t"));
    roundTrip<UaDataValueClass, OpcUa_DataValue>(made<UaDataValueClass>(
        "var v = new UaDataValue(); v.StatusCode = new UaStatusCode(0x40000000); "
        "v.SourceTimestamp = new UaDateTime('2010-06-15T12:30:45Z'); v.ServerTimestamp = UaDateTime.utcNow(); v"));
}

// Null and empty texts and byte strings stay apart both ways: a message read
// back from the stack or from a saved trace goes out as it came in.
TEST_F(StackRoundTrip, NullAndEmptyTextsAndByteStringsStayApart)
{
    // The two flags give four pairs, from null/null to empty/empty. Mixed pairs such as null/empty
    // would reveal a record whose second part takes on the state of the first.
    for (bool first : {false, true})
    {
        for (bool second : {false, true})
        {
            OpcUa_LocalizedText text;
            OpcUa_LocalizedText_Initialize(&text);
            setText(text.Locale, first);
            setText(text.Text, second);
            // The template arguments are spelled out because a lambda is not itself a
            // std::function, so the record type could not be deduced from it.
            keepsNullAndEmpty<UaLocalizedTextClass, OpcUa_LocalizedText>(
                text, [](const OpcUa_LocalizedText& c) { return stateOf(c.Locale) + "/" + stateOf(c.Text); });

            // The function handed over and the Datatype belong together: setText with String,
            // setBytes with ByteString.
            OpcUa_Variant strings = pairOf(OpcUaType_String, &setText, first, second);
            keepsNullAndEmpty<UaVariantClass, OpcUa_Variant>(strings, &pairStates<OpcUa_String>);
            OpcUa_Variant byteStrings = pairOf(OpcUaType_ByteString, &setBytes, first, second);
            keepsNullAndEmpty<UaVariantClass, OpcUa_Variant>(byteStrings, &pairStates<OpcUa_ByteString>);
        }
        // Records with a single text or byte string need one flag, so they stay outside the inner
        // loop and run once as null and once as empty.
        const bool empty = first;

        OpcUa_QualifiedName name;
        OpcUa_QualifiedName_Initialize(&name);
        setText(name.Name, empty);
        keepsNullAndEmpty<UaQualifiedNameClass, OpcUa_QualifiedName>(
            name, [](const OpcUa_QualifiedName& c) { return stateOf(c.Name); });

        OpcUa_ByteString bytes;
        setBytes(bytes, empty);
        keepsNullAndEmpty<UaByteStringClass, OpcUa_ByteString>(bytes, [](const OpcUa_ByteString& c) { return stateOf(c); });
        // The call before has cleared the record, so it is filled again for the XML element, which
        // shares the C type.
        setBytes(bytes, empty);
        keepsNullAndEmpty<UaXmlElementClass, OpcUa_ByteString>(bytes, [](const OpcUa_ByteString& c) { return stateOf(c); });

        OpcUa_NodeId nodeId;
        OpcUa_NodeId_Initialize(&nodeId);
        // The identifier is a union, and IdentifierType tells the stack which member to free. It
        // has to be String before the text is put in, or the record could not be cleared properly.
        nodeId.IdentifierType = OpcUa_IdentifierType_String;
        nodeId.NamespaceIndex = 1;
        setText(nodeId.Identifier.String, empty);
        keepsNullAndEmpty<UaNodeIdClass, OpcUa_NodeId>(nodeId,
                                                       [](const OpcUa_NodeId& c) { return stateOf(c.Identifier.String); });
        // The string identifier was cleared by the last call; starting afresh also resets the
        // namespace index to 0.
        OpcUa_NodeId_Initialize(&nodeId);
        nodeId.IdentifierType = OpcUa_IdentifierType_Opaque;
        setBytes(nodeId.Identifier.ByteString, empty);
        keepsNullAndEmpty<UaNodeIdClass, OpcUa_NodeId>(nodeId,
                                                       [](const OpcUa_NodeId& c) { return stateOf(c.Identifier.ByteString); });

        OpcUa_DiagnosticInfo info;
        OpcUa_DiagnosticInfo_Initialize(&info);
        setText(info.AdditionalInfo, empty);
        keepsNullAndEmpty<UaDiagnosticInfoClass, OpcUa_DiagnosticInfo>(
            info, [](const OpcUa_DiagnosticInfo& c) { return stateOf(c.AdditionalInfo); });

        OpcUa_Variant scalar;
        OpcUa_Variant_Initialize(&scalar);
        // ArrayType keeps its initialized value, which marks a scalar, so the text lies directly
        // in the union.
        scalar.Datatype = OpcUaType_String;
        setText(scalar.Value.String, empty);
        keepsNullAndEmpty<UaVariantClass, OpcUa_Variant>(scalar, [](const OpcUa_Variant& c) { return stateOf(c.Value.String); });
        OpcUa_Variant_Initialize(&scalar);
        scalar.Datatype = OpcUaType_ByteString;
        setBytes(scalar.Value.ByteString, empty);
        keepsNullAndEmpty<UaVariantClass, OpcUa_Variant>(scalar,
                                                         [](const OpcUa_Variant& c) { return stateOf(c.Value.ByteString); });
    }
}

// Many of the scripts leave an element untouched, so default values travel through the C array
// next to the written ones.
TEST_F(StackRoundTrip, EveryArray)
{
    // The written 2 is stored as true, so the elements are true, false, true.
    arrayRoundTrip(made<UaBooleansClass>("var a = new UaBooleans(3); a[0] = true; a[2] = 2; a"));
    arrayRoundTrip(made<UaSBytesClass>("var a = new UaSBytes(2); a[0] = -128; a[1] = 127; a"));
    arrayRoundTrip(made<UaBytesClass>("var a = new UaBytes(2); a[1] = 255; a"));
    arrayRoundTrip(made<UaInt16sClass>("var a = new UaInt16s(2); a[0] = -32768; a"));
    arrayRoundTrip(made<UaUInt16sClass>("var a = new UaUInt16s(2); a[0] = 65535; a"));
    arrayRoundTrip(made<UaInt32sClass>("var a = new UaInt32s(2); a[0] = -2147483648; a"));
    arrayRoundTrip(made<UaUInt32sClass>("var a = new UaUInt32s(2); a[0] = 4294967295; a"));
    // -9007199254740992 is -2^53. A script number is a double, which holds whole numbers exactly
    // up to that size, so the value enters the array unrounded.
    arrayRoundTrip(made<UaInt64sClass>("var a = new UaInt64s(2); a[0] = -9007199254740992; a"));
    arrayRoundTrip(made<UaUInt64sClass>("var a = new UaUInt64s(2); a[0] = 9007199254740992; a"));
    arrayRoundTrip(made<UaFloatsClass>("var a = new UaFloats(2); a[0] = 0.5; a"));
    arrayRoundTrip(made<UaDoublesClass>("var a = new UaDoubles(2); a[0] = 1e300; a"));
    // Covers a text with content, an empty text and an element that was never written, all in one
    // array.
    arrayRoundTrip(made<UaStringsClass>("var a = new UaStrings(3); a[0] = 'Pump'; a[1] = ''; a"));
    arrayRoundTrip(made<UaByteStringsClass>("var a = new UaByteStrings(2); a[0] = UaByteString.fromHexString('0x01'); a"));
    arrayRoundTrip(made<UaXmlElementsClass>("var a = new UaXmlElements(1); a[0].setString('<a/>'); a"));
    arrayRoundTrip(made<UaGuidsClass>("var a = new UaGuids(2); a[1] = new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63'); a"));
    arrayRoundTrip(made<UaNodeIdsClass>("var a = new UaNodeIds(3); a[0] = UaNodeId.fromString('ns=1;s=A'); "
                                        "a[1] = UaNodeId.fromString('b=0x0A'); a"));
    arrayRoundTrip(made<UaExpandedNodeIdsClass>("var a = new UaExpandedNodeIds(2); a[1].ServerIndex = 5; a"));
    arrayRoundTrip(made<UaStatusCodesClass>("var a = new UaStatusCodes(2); a[1] = new UaStatusCode(0x800A0000); a"));
    arrayRoundTrip(made<UaDateTimesClass>("var a = new UaDateTimes(2); a[1] = UaDateTime.utcNow(); a"));
    arrayRoundTrip(made<UaDiagnosticInfosClass>("var a = new UaDiagnosticInfos(2); a[1].AdditionalInfo = 'x'; a"));
    arrayRoundTrip(made<UaQualifiedNamesClass>("var a = new UaQualifiedNames(2); a[1].Name = 'Pump'; a"));
    arrayRoundTrip(made<UaLocalizedTextsClass>("var a = new UaLocalizedTexts(2); a[1].Text = 'Pump'; a"));
    arrayRoundTrip(made<UaDataValuesClass>("var a = new UaDataValues(2); a[1].StatusCode = new UaStatusCode(0x80000000); a"));
    arrayRoundTrip(made<UaVariantsClass>("new UaVariants(2)"));
}

TEST_F(StackRoundTrip, NullAndEmptyArraysBothGoOutWithoutElements)
{
    for (const char* script : {"new UaNodeIds()", "new UaNodeIds(0)"})
    {
        // A pointer that is not null to begin with: the test can pass only if copyTo itself writes
        // null, even with nothing to copy.
        OpcUa_NodeId* block = reinterpret_cast<OpcUa_NodeId*>(1);
        EXPECT_EQ(made<UaNodeIdsClass>(script).copyTo(&block), OpcUa_Good);
        EXPECT_EQ(block, nullptr) << script;
    }
    // Taking over a C array of length 0 frees it and leaves an empty array.
    auto* block = static_cast<OpcUa_NodeId*>(OpcUa_Memory_Alloc(1));
    // attach takes the length by reference, so a literal 0 would not do.
    int n = 0;
    UaNodeIdsClass taken;
    taken.attach(n, block);
    // The text is compared exactly, including the blank that follows the count.
    EXPECT_EQ(taken.toString(), "Size: 0 ");
    EXPECT_EQ(block, nullptr);
}

// The last argument tells where the C Variant keeps a scalar: false for directly in the union, as
// with ByteString, and true for behind a pointer, as with Guid or NodeId. With the wrong value,
// variantsOf would fill the union with a pointer where the stack expects content, or the other way
// round.
TEST_F(StackRoundTrip, VariantsOfEveryTypeAndShapeHoldWhatTheStackHolds)
{
    variantsOf<UaBooleansClass>(OpcUaType_Boolean, "var a = new UaBooleans(2); a[0] = true; a", false);
    variantsOf<UaSBytesClass>(OpcUaType_SByte, "var a = new UaSBytes(2); a[0] = -3; a", false);
    // 200 does not fit a signed byte, so a mix-up of SByte and Byte would change the value. The
    // 60000 and 4000000000 below do the same for 16 and 32 bits.
    variantsOf<UaBytesClass>(OpcUaType_Byte, "var a = new UaBytes(2); a[0] = 200; a", false);
    variantsOf<UaInt16sClass>(OpcUaType_Int16, "var a = new UaInt16s(2); a[0] = -300; a", false);
    variantsOf<UaUInt16sClass>(OpcUaType_UInt16, "var a = new UaUInt16s(2); a[0] = 60000; a", false);
    variantsOf<UaInt32sClass>(OpcUaType_Int32, "var a = new UaInt32s(2); a[0] = -5; a", false);
    variantsOf<UaUInt32sClass>(OpcUaType_UInt32, "var a = new UaUInt32s(2); a[0] = 4000000000; a", false);
    variantsOf<UaInt64sClass>(OpcUaType_Int64, "var a = new UaInt64s(2); a[0] = -1e15; a", false);
    variantsOf<UaUInt64sClass>(OpcUaType_UInt64, "var a = new UaUInt64s(2); a[0] = 1e15; a", false);
    variantsOf<UaFloatsClass>(OpcUaType_Float, "var a = new UaFloats(2); a[0] = 0.1; a", false);
    variantsOf<UaDoublesClass>(OpcUaType_Double, "var a = new UaDoubles(2); a[0] = 3.14159265; a", false);
    variantsOf<UaStringsClass>(OpcUaType_String, "var a = new UaStrings(2); a[0] = 'Pump'; a", false);
    variantsOf<UaDateTimesClass>(OpcUaType_DateTime, "var a = new UaDateTimes(2); a[0] = UaDateTime.utcNow(); a", false);
    variantsOf<UaGuidsClass>(OpcUaType_Guid, "var a = new UaGuids(2); a[0] = new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63'); a", true);
    // The second element is set to an empty byte string, so the array and matrix forms carry one
    // with content and one without.
    variantsOf<UaByteStringsClass>(OpcUaType_ByteString, "var a = new UaByteStrings(2); a[0] = UaByteString.fromHexString('0x0A'); a[1] = UaByteString.fromStringData(''); a", false);
    variantsOf<UaXmlElementsClass>(OpcUaType_XmlElement, "var a = new UaXmlElements(2); a[0].setString('<a/>'); a[1].setString(''); a", false);
    variantsOf<UaNodeIdsClass>(OpcUaType_NodeId, "var a = new UaNodeIds(2); a[0] = UaNodeId.fromString('ns=1;s=A'); a", true);
    variantsOf<UaExpandedNodeIdsClass>(OpcUaType_ExpandedNodeId, "var a = new UaExpandedNodeIds(2); a[0].NamespaceUri = 'urn:x'; a", true);
    variantsOf<UaStatusCodesClass>(OpcUaType_StatusCode, "var a = new UaStatusCodes(2); a[0] = new UaStatusCode(0x800A0000); a", false);
    variantsOf<UaQualifiedNamesClass>(OpcUaType_QualifiedName, "var a = new UaQualifiedNames(2); a[0].Name = 'Pump'; a", true);
    variantsOf<UaLocalizedTextsClass>(OpcUaType_LocalizedText, "var a = new UaLocalizedTexts(2); a[0].Text = 'Pump'; a", true);
    variantsOf<UaDataValuesClass>(OpcUaType_DataValue, "var a = new UaDataValues(2); a[0].StatusCode = new UaStatusCode(0x80000000); a", true);
    // The flag has no effect here, since variantsOf returns before its scalar part for this type.
    variantsOf<UaVariantsClass>(OpcUaType_Variant, "new UaVariants(2)", true);
}

// A copy that runs out of memory half-way reports it and leaves nothing
// behind: the C record is left empty.
TEST_F(StackRoundTrip, AllocationFailuresLeaveNothingBehind)
{
    // Three records deep, with texts in the outer two, so a copy can fail between one level and
    // the next.
    const UaDiagnosticInfoClass& chain = made<UaDiagnosticInfoClass>(
        "var d = new UaDiagnosticInfo(); d.AdditionalInfo = 'a'; var i = new UaDiagnosticInfo(); "
        "i.AdditionalInfo = 'b'; i.InnerDiagnosticInfo = new UaDiagnosticInfo(); d.InnerDiagnosticInfo = i; d");
    const UaNodeIdsClass& nodeIds = made<UaNodeIdsClass>(
        "var a = new UaNodeIds(3); a[0] = UaNodeId.fromString('s=A'); "
        "a[1] = UaNodeId.fromString('g=72962b91-fa75-4ae6-8d28-b404dc7daf63'); a[2] = UaNodeId.fromString('b=0x0A'); a");
    const UaStringsClass& strings = made<UaStringsClass>("var a = new UaStrings(3); a[1] = 'x'; a");
    const UaDataValueClass& dataValue = made<UaDataValueClass>("new UaDataValue()");
    OpcUa_Variant nodeIdMatrix;
    OpcUa_Variant_Initialize(&nodeIdMatrix);
    nodeIdMatrix.Datatype = OpcUaType_NodeId;
    nodeIdMatrix.ArrayType = OpcUa_VariantArrayType_Matrix;
    nodeIdMatrix.Value.Matrix.NoOfDimensions = 1;
    nodeIdMatrix.Value.Matrix.Dimensions = static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32)));
    nodeIdMatrix.Value.Matrix.Dimensions[0] = 3;
    // The matrix has one dimension of 3, matching the three NodeIds whose block is written
    // directly into the union.
    ASSERT_EQ(nodeIds.copyTo(&nodeIdMatrix.Value.Matrix.Value.NodeIdArray), OpcUa_Good);
    // attach takes over the dimensions and the elements, so nodeIdMatrix is not cleared in this
    // test; the DataValue's payload owns them now.
    static_cast<UaDataValuePrivate*>(dataValue)->value()->attach(nodeIdMatrix);

    // Each entry makes one copy, releases it and returns the copy's status. The release runs after
    // a failed copy too, so it relies on copyTo leaving a record or pointer that can be cleared.
    const std::vector<std::pair<const char*, std::function<OpcUa_StatusCode()>>> copies = {
        {"a DiagnosticInfo chain",
         [&] {
             OpcUa_DiagnosticInfo c;
             OpcUa_DiagnosticInfo_Initialize(&c);
             const OpcUa_StatusCode status = chain.copyTo(c);
             OpcUa_DiagnosticInfo_Clear(&c);
             return status;
         }},
        {"NodeIds of every identifier type",
         [&] {
             OpcUa_NodeId* block = nullptr;
             const OpcUa_StatusCode status = nodeIds.copyTo(&block);
             // After a failed copy the pointer is expected to be null, and the loop then touches
             // no element.
             for (int i = 0; block && i < 3; ++i)
                 OpcUa_NodeId_Clear(&block[i]);
             OpcUa_Memory_Free(block);
             return status;
         }},
        {"Strings",
         [&] {
             OpcUa_String* block = nullptr;
             const OpcUa_StatusCode status = strings.copyTo(&block);
             for (int i = 0; block && i < 3; ++i)
                 OpcUa_String_Clear(&block[i]);
             OpcUa_Memory_Free(block);
             return status;
         }},
        {"a DataValue holding a NodeId matrix",
         [&] {
             OpcUa_DataValue c;
             OpcUa_DataValue_Initialize(&c);
             const OpcUa_StatusCode status = dataValue.copyTo(c);
             OpcUa_DataValue_Clear(&c);
             return status;
         }},
    };
    for (const auto& copy : copies)
    {
        SCOPED_TRACE(copy.first);
        int failures = 0;
        // n moves the first failing allocation forward by one each round. A copy that needs 4
        // allocations fails for n = 0 to 3 and succeeds at n = 4, which ends the loop with
        // failures at 4. The limit of 100 stops a copy that never succeeds.
        for (long n = 0; n < 100; ++n)
        {
            // Counted anew in each round, so a block left behind is reported for the allocation
            // that caused it and not again for the later ones.
            const long before = liveStackBlocks();
            failAllocationsFrom(n);
            const OpcUa_StatusCode status = copy.second();
            // Switched back on before the checks, so that the failures are confined to the copy
            // and its release.
            allowAllocations();
            EXPECT_EQ(liveStackBlocks(), before) << "allocation " << n << " failed";
            if (OpcUa_IsGood(status))
                break;
            EXPECT_EQ(status, OpcUa_BadOutOfMemory);
            ++failures;
        }
        // At least two failures mean the copy makes more than one allocation and was interrupted
        // after the first had succeeded. It also catches failures that were never triggered: the
        // first round would then succeed and leave the count at 0.
        EXPECT_GT(failures, 1);
    }
}
