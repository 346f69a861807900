/*
 * Tests copying and comparing Variants, and counting the elements of a matrix. The builders at the
 * top make scalars, arrays and matrices that own heap memory; the tests copy them, clear or alter
 * one side, and compare again to prove that the copy is deep. Several tests run CopyTo through the
 * allocation sweep, where a failed copy must leave an empty target. Whatever a builder returns has
 * to be cleared by the test, after any sweep has disarmed the allocator.
 */
#include "values_fixture.h"
#include "values_helpers.h"

#include <functional>
#include <vector>

namespace
{
// A Variant array of count elements of the given type, each made by fill.
template <typename T>
OpcUa_Variant arrayVariant(OpcUa_Byte datatype, int count, const std::function<T(int)>& fill)
{
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = datatype;
    value.ArrayType = OpcUa_VariantArrayType_Array;
    value.Value.Array.Length = count;
    // This is raw memory until fill assigns the elements, so fill has to return complete values.
    // Whatever they own passes to the Variant.
    T* pElements = static_cast<T*>(OpcUa_Memory_Alloc(sizeof(T) * size_t(count)));
    for (int i = 0; i < count; ++i)
        pElements[i] = fill(i);
    value.Value.Array.Value.Array = pElements;
    return value;
}

// The count is not checked against the dimensions, so callers pass their product: {2, 3} goes with
// 6 and yields the elements 0, 10, 20, 30, 40, 50.
OpcUa_Variant int32Matrix(std::vector<OpcUa_Int32> dimensions, int count)
{
    OpcUa_Variant value = arrayVariant<OpcUa_Int32>(OpcUaType_Int32, count, [](int i) { return i * 10; });
    // Saved first because Array and Matrix are views of the same union: writing the matrix fields
    // below may overwrite the array's pointer.
    OpcUa_Int32* pElements = value.Value.Array.Value.Int32Array;
    value.ArrayType = OpcUa_VariantArrayType_Matrix;
    value.Value.Matrix.NoOfDimensions = OpcUa_Int32(dimensions.size());
    value.Value.Matrix.Dimensions =
        static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * dimensions.size()));
    std::copy(dimensions.begin(), dimensions.end(), value.Value.Matrix.Dimensions);
    value.Value.Matrix.Value.Int32Array = pElements;
    return value;
}

// One scalar of every type a Variant holds, with something owned wherever
// the type owns something.
std::vector<OpcUa_Variant> everyScalar()
{
    std::vector<OpcUa_Variant> values;
    // The set callback fills just the union member that matches datatype. The push_back is a
    // shallow copy, so the vector's entry takes over what the local value owned.
    auto add = [&](OpcUa_Byte datatype, const std::function<void(OpcUa_VariantUnion&)>& set) {
        OpcUa_Variant value;
        OpcUa_Variant_Initialize(&value);
        value.Datatype = datatype;
        set(value.Value);
        values.push_back(value);
    };
    add(OpcUaType_Boolean, [](OpcUa_VariantUnion& u) { u.Boolean = OpcUa_True; });
    add(OpcUaType_SByte, [](OpcUa_VariantUnion& u) { u.SByte = -5; });
    add(OpcUaType_Byte, [](OpcUa_VariantUnion& u) { u.Byte = 250; });
    add(OpcUaType_Int16, [](OpcUa_VariantUnion& u) { u.Int16 = -300; });
    add(OpcUaType_UInt16, [](OpcUa_VariantUnion& u) { u.UInt16 = 60000; });
    add(OpcUaType_Int32, [](OpcUa_VariantUnion& u) { u.Int32 = -70000; });
    add(OpcUaType_UInt32, [](OpcUa_VariantUnion& u) { u.UInt32 = 4000000000u; });
    // The low 32 bits of this value and of the UInt64 below are all zero, so a copy cut down to 32
    // bits would turn either into 0 and be noticed.
    add(OpcUaType_Int64, [](OpcUa_VariantUnion& u) { u.Int64 = -(1LL << 40); });
    add(OpcUaType_UInt64, [](OpcUa_VariantUnion& u) { u.UInt64 = 1ULL << 63; });
    add(OpcUaType_Float, [](OpcUa_VariantUnion& u) { u.Float = 1.5f; });
    add(OpcUaType_Double, [](OpcUa_VariantUnion& u) { u.Double = -2.25; });
    add(OpcUaType_String, [](OpcUa_VariantUnion& u) { u.String = text("string"); });
    add(OpcUaType_DateTime, [](OpcUa_VariantUnion& u) { u.DateTime.dwHighDateTime = 0x01D00000; });
    add(OpcUaType_Guid, [](OpcUa_VariantUnion& u) {
        OpcUa_Guid guid;
        memset(&guid, 0x42, sizeof(guid));
        u.Guid = onHeap(guid);
    });
    add(OpcUaType_ByteString, [](OpcUa_VariantUnion& u) { u.ByteString = byteString("bytes"); });
    add(OpcUaType_XmlElement, [](OpcUa_VariantUnion& u) { u.XmlElement = byteString("<a/>"); });
    add(OpcUaType_NodeId, [](OpcUa_VariantUnion& u) { u.NodeId = onHeap(stringNodeId("node", 2)); });
    add(OpcUaType_ExpandedNodeId, [](OpcUa_VariantUnion& u) {
        // Two owned parts sit inside the heap record, the opaque bytes and the URI, so a copy can
        // fail after some of it has been made.
        OpcUa_ExpandedNodeId id;
        OpcUa_ExpandedNodeId_Initialize(&id);
        id.NodeId = opaqueNodeId("op", 1);
        id.NamespaceUri = text("urn:x");
        u.ExpandedNodeId = onHeap(id);
    });
    add(OpcUaType_StatusCode, [](OpcUa_VariantUnion& u) { u.StatusCode = OpcUa_BadTimeout; });
    add(OpcUaType_QualifiedName, [](OpcUa_VariantUnion& u) {
        OpcUa_QualifiedName name;
        name.NamespaceIndex = 1;
        name.Name = text("name");
        u.QualifiedName = onHeap(name);
    });
    add(OpcUaType_LocalizedText, [](OpcUa_VariantUnion& u) { u.LocalizedText = onHeap(localizedText("en", "t")); });
    add(OpcUaType_ExtensionObject, [](OpcUa_VariantUnion& u) {
        // Create allocates the object itself, which is why onHeap is not used here.
        OpcUa_ExtensionObject_Create(&u.ExtensionObject);
        u.ExtensionObject->TypeId.NodeId = numericNodeId(299);
        u.ExtensionObject->Encoding = OpcUa_ExtensionObjectEncoding_Binary;
        u.ExtensionObject->Body.Binary = byteString("xo");
    });
    add(OpcUaType_DataValue, [](OpcUa_VariantUnion& u) {
        // Ownership nests here: the outer Variant points to a DataValue, whose own Variant points
        // to a LocalizedText, which owns two strings. Copy, compare and clear all have to recurse
        // to the strings.
        OpcUa_DataValue dataValue;
        OpcUa_DataValue_Initialize(&dataValue);
        dataValue.Value.Datatype = OpcUaType_LocalizedText;
        dataValue.Value.Value.LocalizedText = onHeap(localizedText("de", "innen"));
        dataValue.ServerPicoseconds = 9;
        u.DataValue = onHeap(dataValue);
    });
    return values;
}

void clearAll(std::vector<OpcUa_Variant>& values)
{
    // The entries stay in the vector as cleared Variants; only what they owned is released.
    for (auto& value : values)
        OpcUa_Variant_Clear(&value);
}
} // namespace

using VariantTest = ValuesTest;

TEST_F(VariantTest, EveryScalarCopiesToAnIndependentEqualValue)
{
    std::vector<OpcUa_Variant> sources = everyScalar();
    // A second build with equal content serves as the reference, because the entries of sources
    // are cleared inside the loop.
    std::vector<OpcUa_Variant> again = everyScalar();
    for (size_t i = 0; i < sources.size(); ++i)
    {
        SCOPED_TRACE(int(sources[i].Datatype));
        OpcUa_Variant copy;
        OpcUa_Variant_Initialize(&copy);
        ASSERT_EQ(OpcUa_Variant_CopyTo(&sources[i], &copy), OpcUa_Good);
        EXPECT_EQ(OpcUa_Variant_Compare(&sources[i], &copy), 0);
        // Clearing the source leaves the copy whole.
        OpcUa_Variant_Clear(&sources[i]);
        EXPECT_EQ(sources[i].Datatype, OpcUaType_Null);
        EXPECT_EQ(OpcUa_Variant_Compare(&again[i], &copy), 0);
        // A scalar of another type with the same bytes is another value.
        copy.Datatype = copy.Datatype == OpcUaType_Int32 ? OpcUaType_UInt32 : copy.Datatype;
        // True just for the Int32 entry, -70000, whose copy now claims to be UInt32 with unchanged
        // bytes. Every other copy was assigned its own type again.
        if (again[i].Datatype == OpcUaType_Int32)
            EXPECT_NE(OpcUa_Variant_Compare(&again[i], &copy), 0);
        // The type is put back before Clear, which goes by it to decide what to release.
        copy.Datatype = again[i].Datatype;
        OpcUa_Variant_Clear(&copy);
    }
    clearAll(again);
}

TEST_F(VariantTest, EveryScalarCopyFailsCleanly)
{
    std::vector<OpcUa_Variant> sources = everyScalar();
    for (auto& source : sources)
    {
        SCOPED_TRACE(int(source.Datatype));
        OpcUa_Variant copy;
        OpcUa_Variant_Initialize(&copy);
        // A scalar whose copy allocates nothing succeeds at n = 0 and check never runs. For the
        // others each failed attempt must leave copy Null, which also lets the next attempt reuse
        // it without a Clear in between.
        sweepAllocationFailures([&] { return OpcUa_Variant_CopyTo(&source, &copy); },
                                [&](OpcUa_StatusCode) { EXPECT_EQ(copy.Datatype, OpcUaType_Null); });
        // The sweep ends on a successful attempt, so copy now holds the whole value.
        EXPECT_EQ(OpcUa_Variant_Compare(&source, &copy), 0);
        OpcUa_Variant_Clear(&copy);
    }
    clearAll(sources);
}

TEST_F(VariantTest, ScalarsDifferInTheirValue)
{
    std::vector<OpcUa_Variant> a = everyScalar();
    // Both sets have equal contents but separate memory, so a difference found below comes from
    // the edit and not from the pointers.
    std::vector<OpcUa_Variant> b = everyScalar();
    // Change one byte of what each scalar holds or points to.
    for (auto& value : b)
    {
        SCOPED_TRACE(int(value.Datatype));
        switch (value.Datatype)
        {
        case OpcUaType_String: value.Value.String.strContent[0] = 'S'; break;
        // The builder filled the Guid with 0x42, so a zero in its last byte is a change at the far
        // end of the record.
        case OpcUaType_Guid: value.Value.Guid->Data4[7] = 0; break;
        case OpcUaType_ByteString:
        // XmlElement is edited through the ByteString member because both have the same layout in
        // the union. The flip turns 'b' into 'c' and '<' into '='.
        case OpcUaType_XmlElement: value.Value.ByteString.Data[0] ^= 1; break;
        case OpcUaType_NodeId: value.Value.NodeId->NamespaceIndex = 3; break;
        case OpcUaType_ExpandedNodeId: value.Value.ExpandedNodeId->ServerIndex = 1; break;
        case OpcUaType_QualifiedName: value.Value.QualifiedName->NamespaceIndex = 0; break;
        case OpcUaType_LocalizedText: value.Value.LocalizedText->Locale.strContent[0] = 'E'; break;
        // The body was "xo" and becomes "xX": the length and the type id stay equal, so only a
        // comparison of the body bytes can tell them apart.
        case OpcUaType_ExtensionObject: value.Value.ExtensionObject->Body.Binary.Data[1] = 'X'; break;
        case OpcUaType_DataValue: value.Value.DataValue->ServerPicoseconds = 10; break;
        // The remaining types lie directly in the union, so flipping a bit of its first byte
        // changes the value: Byte 250 becomes 234. A type that holds a pointer needs a case of its
        // own above, since this would damage the pointer instead.
        default: value.Value.Byte ^= 0x10; break;
        }
    }
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NE(OpcUa_Variant_Compare(&a[i], &b[i]), 0) << int(a[i].Datatype);
    clearAll(a);
    clearAll(b);
}

TEST_F(VariantTest, ACopiedStringArrayOutlivesItsSource)
{
    const char* const words[] = {"one", "two", "three"};
    OpcUa_Variant source = arrayVariant<OpcUa_String>(OpcUaType_String, 3, [&](int i) { return text(words[i]); });
    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    ASSERT_EQ(OpcUa_Variant_CopyTo(&source, &copy), OpcUa_Good);
    EXPECT_EQ(OpcUa_Variant_Compare(&source, &copy), 0);
    // Cleared before the strings are read, so an element still shared with the source would show
    // up as a use of freed memory under a sanitizer.
    OpcUa_Variant_Clear(&source);

    ASSERT_EQ(copy.ArrayType, OpcUa_VariantArrayType_Array);
    ASSERT_EQ(copy.Value.Array.Length, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(str(copy.Value.Array.Value.StringArray[i]), words[i]);

    // Its two strings equal the first two of copy, so only the length, 2 against 3, can make the
    // comparison differ.
    OpcUa_Variant shorter = arrayVariant<OpcUa_String>(OpcUaType_String, 2, [&](int i) { return text(words[i]); });
    EXPECT_NE(OpcUa_Variant_Compare(&shorter, &copy), 0);
    OpcUa_Variant_Clear(&shorter);
    OpcUa_Variant_Clear(&copy);
}

TEST_F(VariantTest, ArraysOfNestedValuesCopyWholeOrNotAtAll)
{
    // The three elements cover different kinds of nesting: a DataValue holding an array of string
    // node ids, an array of localized texts, and a 2 x 2 matrix. A failure late in the copy thus
    // has finished elements of several kinds to undo.
    OpcUa_Variant source = arrayVariant<OpcUa_Variant>(OpcUaType_Variant, 3, [](int i) {
        OpcUa_Variant element;
        OpcUa_Variant_Initialize(&element);
        if (i == 0)
        {
            element.Datatype = OpcUaType_DataValue;
            OpcUa_DataValue dataValue;
            OpcUa_DataValue_Initialize(&dataValue);
            dataValue.Value = arrayVariant<OpcUa_NodeId>(OpcUaType_NodeId, 2,
                                                         [](int j) { return stringNodeId(j ? "b" : "a", 1); });
            element.Value.DataValue = onHeap(dataValue);
        }
        else if (i == 1)
        {
            // The whole Variant is replaced; the initialized one owned nothing, so nothing leaks.
            element = arrayVariant<OpcUa_LocalizedText>(OpcUaType_LocalizedText, 2,
                                                         [](int) { return localizedText("en", "x"); });
        }
        else
        {
            element = int32Matrix({2, 2}, 4);
        }
        return element;
    });
    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    // The same copy serves all the attempts, so a failed one must reset both the type and the
    // array type, not just release the elements.
    const int failures = sweepAllocationFailures([&] { return OpcUa_Variant_CopyTo(&source, &copy); },
                                                 [&](OpcUa_StatusCode status) {
                                                     EXPECT_EQ(status, OpcUa_BadOutOfMemory);
                                                     EXPECT_EQ(copy.Datatype, OpcUaType_Null);
                                                     EXPECT_EQ(copy.ArrayType, OpcUa_VariantArrayType_Scalar);
                                                 });
    // With one block each there are 12 to copy: the outer array, the DataValue, the node id array,
    // the text array, the dimensions, the matrix elements and six strings. More than 10 failures
    // shows that the sweep went down into the nested values.
    EXPECT_GT(failures, 10);
    EXPECT_EQ(OpcUa_Variant_Compare(&source, &copy), 0);
    // The last element of the inner matrix was 30. Changing it at this depth proves both that the
    // comparison gets there and that copy has elements of its own.
    copy.Value.Array.Value.VariantArray[2].Value.Matrix.Value.Int32Array[3] = 1;
    EXPECT_NE(OpcUa_Variant_Compare(&source, &copy), 0);
    OpcUa_Variant_Clear(&source);
    OpcUa_Variant_Clear(&copy);
}

TEST_F(VariantTest, DiagnosticInfoAndNullArraysCannotBeCopied)
{
    for (OpcUa_Byte datatype : {OpcUa_Byte(OpcUaType_DiagnosticInfo), OpcUa_Byte(OpcUaType_Null)})
    {
        SCOPED_TRACE(int(datatype));
        // The elements are DiagnosticInfo records in both rounds; only the type written into the
        // Variant changes, and it alone decides the refusal.
        OpcUa_Variant source = arrayVariant<OpcUa_DiagnosticInfo>(datatype, 2, [](int) {
            OpcUa_DiagnosticInfo info;
            OpcUa_DiagnosticInfo_Initialize(&info);
            return info;
        });
        OpcUa_Variant target;
        OpcUa_Variant_Initialize(&target);
        // The target starts with an owned string, so the test also shows that a refused copy drops
        // the old content instead of keeping it.
        target.Datatype = OpcUaType_String;
        target.Value.String = text("replaced");
        EXPECT_EQ(OpcUa_Variant_CopyTo(&source, &target), OpcUa_BadInvalidArgument);
        EXPECT_EQ(target.Datatype, OpcUaType_Null);
        EXPECT_EQ(target.ArrayType, OpcUa_VariantArrayType_Scalar);
        // Read through the array view of the union to make sure no pointer to released memory
        // stays behind.
        EXPECT_EQ(target.Value.Array.Value.Array, nullptr);
        OpcUa_Variant_Clear(&source);
    }

    // Their scalars hold nothing: copies and comparisons see nothing to do.
    OpcUa_Variant scalar;
    OpcUa_Variant_Initialize(&scalar);
    scalar.Datatype = OpcUaType_DiagnosticInfo;
    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    EXPECT_EQ(OpcUa_Variant_CopyTo(&scalar, &copy), OpcUa_Good);
    // The type is carried over even though there is no value to copy.
    EXPECT_EQ(copy.Datatype, OpcUaType_DiagnosticInfo);
    EXPECT_EQ(OpcUa_Variant_Compare(&scalar, &copy), 0);
}

TEST_F(VariantTest, MatricesCompareShapeAndElements)
{
    // The three matrices and the flat array all hold the same six elements, 0 to 50, so until one
    // is edited only the shape or the array type can tell them apart.
    OpcUa_Variant twoByThree = int32Matrix({2, 3}, 6);
    OpcUa_Variant threeByTwo = int32Matrix({3, 2}, 6);
    OpcUa_Variant sameShape = int32Matrix({2, 3}, 6);
    OpcUa_Variant flat = arrayVariant<OpcUa_Int32>(OpcUaType_Int32, 6, [](int i) { return i * 10; });

    EXPECT_EQ(OpcUa_Variant_Compare(&twoByThree, &sameShape), 0);
    EXPECT_NE(OpcUa_Variant_Compare(&twoByThree, &threeByTwo), 0) << "the shape is part of the value";
    EXPECT_NE(OpcUa_Variant_Compare(&twoByThree, &flat), 0);
    // Changes the last element from 50 to -1, so a comparison that stopped early would miss it.
    sameShape.Value.Matrix.Value.Int32Array[5] = -1;
    EXPECT_NE(OpcUa_Variant_Compare(&twoByThree, &sameShape), 0);

    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    // Dimensions and elements are separate blocks. If the second allocation fails, the first must
    // be released and its pointer must not remain in copy.
    sweepAllocationFailures([&] { return OpcUa_Variant_CopyTo(&threeByTwo, &copy); },
                            [&](OpcUa_StatusCode) { EXPECT_EQ(copy.Value.Matrix.Dimensions, nullptr); });
    EXPECT_EQ(OpcUa_Variant_Compare(&threeByTwo, &copy), 0);
    // Equal contents are not enough: a shared dimensions block would be released twice by the
    // Clear calls below.
    EXPECT_NE(copy.Value.Matrix.Dimensions, threeByTwo.Value.Matrix.Dimensions);

    for (auto* p : {&twoByThree, &threeByTwo, &sameShape, &flat, &copy})
        OpcUa_Variant_Clear(p);
}

TEST_F(VariantTest, MatrixElementCounts)
{
    // The count is the expected output, which is 0 for the refused shapes as well.
    struct Case
    {
        const char* name;
        std::vector<OpcUa_Int32> dimensions;
        OpcUa_StatusCode status;
        OpcUa_Int32 count;
    };
    // No dimensions count as 0 elements, not as the empty product 1. 65536 x 65536 is 4294967296,
    // beyond the Int32 limit of 2147483647. Four such factors make 2 to the power of 64, which
    // wraps to 0 in 64 bits, and a fifth keeps it 0; a range check on the final product alone
    // would take that for an empty matrix, so the overflow has to be caught along the way.
    const Case cases[] = {
        {"no dimensions", {}, OpcUa_Good, 0},
        {"2 x 3 x 4", {2, 3, 4}, OpcUa_Good, 24},
        {"a zero length", {5, 0}, OpcUa_Good, 0},
        {"a negative length", {2, -3}, OpcUa_BadInvalidArgument, 0},
        {"a product beyond Int32", {65536, 65536}, OpcUa_BadInvalidArgument, 0},
        {"a product beyond 64 bits", {65536, 65536, 65536, 65536, 65536}, OpcUa_BadInvalidArgument, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases are const while the matrix takes a pointer to mutable dimensions, hence the
        // copy, which must outlive the call.
        std::vector<OpcUa_Int32> dimensions = c.dimensions;
        OpcUa_VariantMatrixValue matrix = {};
        matrix.NoOfDimensions = OpcUa_Int32(dimensions.size());
        matrix.Dimensions = dimensions.empty() ? nullptr : dimensions.data();
        // Starts at -1, which no case expects, so a call that leaves the output unwritten is
        // noticed even when it returns an error.
        OpcUa_Int32 count = -1;
        EXPECT_EQ(OpcUa_VariantMatrix_GetElementCount(&matrix, &count), c.status);
        EXPECT_EQ(count, c.count);
    }
    OpcUa_Int32 count = -1;
    // A null matrix is accepted and counts as empty, unlike a negative length.
    EXPECT_EQ(OpcUa_VariantMatrix_GetElementCount(nullptr, &count), OpcUa_Good);
    EXPECT_EQ(count, 0);

    // A matrix whose shape cannot be real is refused by CopyTo.
    OpcUa_Variant broken = int32Matrix({2, 3}, 6);
    // The shape is now 2 x -3 while the six elements stay allocated, so the refusal must come from
    // the dimensions.
    broken.Value.Matrix.Dimensions[1] = -3;
    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    EXPECT_EQ(OpcUa_Variant_CopyTo(&broken, &copy), OpcUa_BadInvalidArgument);
    EXPECT_EQ(copy.Datatype, OpcUaType_Null);
    OpcUa_Variant_Clear(&broken);
}

TEST_F(VariantTest, NullAndEmptyArraysAreKeptApart)
{
    OpcUa_Variant nullArray;
    OpcUa_Variant_Initialize(&nullArray);
    nullArray.Datatype = OpcUaType_String;
    nullArray.ArrayType = OpcUa_VariantArrayType_Array;
    // Length -1 marks a null array and 0 an empty one. Neither has elements, so the length is all
    // that separates them.
    nullArray.Value.Array.Length = -1;
    // Plain assignment is enough here, as nullArray owns no memory that two Variants could
    // release.
    OpcUa_Variant emptyArray = nullArray;
    emptyArray.Value.Array.Length = 0;

    OpcUa_Variant copy;
    OpcUa_Variant_Initialize(&copy);
    ASSERT_EQ(OpcUa_Variant_CopyTo(&nullArray, &copy), OpcUa_Good);
    EXPECT_EQ(copy.Value.Array.Length, -1);
    EXPECT_EQ(OpcUa_Variant_Compare(&nullArray, &copy), 0);
    // The copy came from the null array, so it must differ from the empty one; a copy that turned
    // -1 into 0 would fail here.
    EXPECT_NE(OpcUa_Variant_Compare(&emptyArray, &copy), 0);
    OpcUa_Variant_Clear(&copy);
    EXPECT_EQ(OpcUa_Variant_CopyTo(nullptr, &copy), OpcUa_BadInvalidArgument);
    // Two null pointers compare equal, but a null pointer differs from an existing Variant, even
    // from one that has been cleared like copy.
    EXPECT_EQ(OpcUa_Variant_Compare(nullptr, nullptr), 0);
    EXPECT_NE(OpcUa_Variant_Compare(&copy, nullptr), 0);
}
