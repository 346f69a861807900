// DataValue and the Variant payload it holds.
#include <QDataStream>

#include <cmath>
#include <cstring>
#include <limits>

#include "opcua_core.h"
#include "scripttest.h"
#include "uadatavalueclass.h"
#include "uavariantclass.h"

namespace
{
// Builds C Variants by hand so that a test can choose the exact type, array kind and element
// count. scalar, string and int32Matrix return plain structs that may own stack memory; variant
// passes such a struct to attach, which takes the memory over, and saved turns a payload into its
// trace bytes. A struct given to variant must not be cleared or attached again, because the
// caller's copy still holds the old pointers.
class DataValueTest : public ScriptTest
{
protected:
    // A C Variant scalar of a number type.
    template <class Number>
    static OpcUa_Variant scalar(OpcUa_Byte type, Number number)
    {
        OpcUa_Variant value;
        OpcUa_Variant_Initialize(&value);
        value.Datatype = type;
        static_assert(sizeof(Number) <= sizeof(value.Value.UInt64), "a number fits the union");
        // The members of the union share one address, so copying the number's own bytes fills the
        // member that type names. Number has to match type: OpcUaType_Float needs 0.5f, not 0.5.
        std::memcpy(&value.Value, &number, sizeof(number));
        return value;
    }

    static OpcUa_Variant string(const char* text)
    {
        OpcUa_Variant value;
        OpcUa_Variant_Initialize(&value);
        value.Datatype = OpcUaType_String;
        // With a null text the String stays as Initialize left it, a null string; an empty text
        // goes through AttachCopy and gives an empty one. VariantEquality depends on that
        // difference.
        if (text)
            OpcUa_String_AttachCopy(&value.Value.String, text);
        return value;
    }

    // The element count is independent of the dimensions, so it need not be their product: ({}, 1)
    // gives one element and no dimension. The elements count up from 0.
    static OpcUa_Variant int32Matrix(std::initializer_list<OpcUa_Int32> dimensions, int elements)
    {
        OpcUa_Variant value;
        OpcUa_Variant_Initialize(&value);
        value.Datatype = OpcUaType_Int32;
        value.ArrayType = OpcUa_VariantArrayType_Matrix;
        value.Value.Matrix.NoOfDimensions = static_cast<OpcUa_Int32>(dimensions.size());
        // The extra entry keeps the size above zero when there are no dimensions; the element
        // array below adds one for the same reason. Both come from the stack's allocator because
        // the stack's clear functions free them.
        value.Value.Matrix.Dimensions =
            static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * (dimensions.size() + 1)));
        std::copy(dimensions.begin(), dimensions.end(), value.Value.Matrix.Dimensions);
        value.Value.Matrix.Value.Int32Array =
            static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * static_cast<size_t>(elements + 1)));
        for (int i = 0; i < elements; ++i)
            value.Value.Matrix.Value.Int32Array[i] = i;
        return value;
    }

    // A payload taking the C value over.
    static UaVariantClass variant(OpcUa_Variant value)
    {
        UaVariantClass result;
        // attach empties the struct it is given, here the by-value parameter, so nothing is left
        // to free on return.
        result.attach(value);
        return result;
    }

    // Bytes written before a failure are returned too, so a test can see where a refused save
    // stopped.
    static QByteArray saved(const UaVariantClass& value, bool* result = nullptr)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        const bool done = value.save(traceStream(out));
        if (result)
            *result = done;
        return bytes;
    }
};
} // namespace

TEST_F(DataValueTest, VariantTexts)
{
    // Floating-point numbers print with six significant digits, so 1234567.0 gives 1.23457e+06.
    // Byte and SByte print as numbers, not characters. A matrix shows its dimensions instead of
    // its elements, which leaves "Matrix " with a trailing blank when it has none.
    const struct
    {
        UaVariantClass value;
        const char* text;
    } cases[] = {
        {UaVariantClass(), "Null"},
        {variant(scalar(OpcUaType_Int32, OpcUa_Int32(-5))), "-5"},
        {variant(scalar(OpcUaType_Byte, OpcUa_Byte(200))), "200"},
        {variant(scalar(OpcUaType_Boolean, OpcUa_Boolean(1))), "1"},
        {variant(scalar(OpcUaType_SByte, OpcUa_SByte(-1))), "-1"},
        {variant(scalar(OpcUaType_UInt64, std::numeric_limits<OpcUa_UInt64>::max())), "18446744073709551615"},
        {variant(scalar(OpcUaType_Int64, std::numeric_limits<OpcUa_Int64>::min())), "-9223372036854775808"},
        {variant(scalar(OpcUaType_Double, 3.14159265)), "3.14159"},
        {variant(scalar(OpcUaType_Float, 0.5f)), "0.5"},
        {variant(scalar(OpcUaType_Double, 1e20)), "1e+20"},
        {variant(scalar(OpcUaType_Double, 1234567.0)), "1.23457e+06"},
        {variant(string("abc")), "abc"},
        {variant(string(nullptr)), ""},
        {variant(int32Matrix({2, 3}, 6)), "Matrix [2][3]"},
        {variant(int32Matrix({}, 1)), "Matrix "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(), c.text);

    // Only the array kind is set and Datatype stays Null; such a Variant still prints as Null.
    OpcUa_Variant nullArray;
    OpcUa_Variant_Initialize(&nullArray);
    nullArray.ArrayType = OpcUa_VariantArrayType_Array;
    EXPECT_EQ(variant(nullArray).toString(), "Null");
}

TEST_F(DataValueTest, VariantEquality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const UaVariantClass nanValue = variant(scalar(OpcUaType_Double, nan));
    EXPECT_FALSE(nanValue == UaVariantClass(nanValue)) << "NaN equals nothing, not even its copy";
    EXPECT_TRUE(nanValue == nanValue) << "but a handle is equal to itself";
    // The two zeros differ in their sign bit, so equality has to compare numbers, not stored
    // bytes.
    EXPECT_TRUE(variant(scalar(OpcUaType_Float, 0.0f)) == variant(scalar(OpcUaType_Float, -0.0f)));
    // The type counts as well as the number.
    EXPECT_FALSE(variant(scalar(OpcUaType_Float, 1.0f)) == variant(scalar(OpcUaType_Double, 1.0)));
    EXPECT_TRUE(variant(string(nullptr)) == variant(string("")));
    // Both matrices hold the elements 0 and 1; only the dimensions tell them apart.
    EXPECT_FALSE(variant(int32Matrix({2}, 2)) == variant(int32Matrix({1, 2}, 2)));

    // A null String goes to the stack as a null string, an empty one as an
    // empty one.
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        // The temporary payload is gone after this statement, so the string in c has to be its
        // own; the Clear below frees it.
        ASSERT_EQ(variant(string(text)).copyTo(c), OpcUa_Good);
        EXPECT_EQ(OpcUa_String_IsEmpty(&c.Value.String), text != nullptr);
        EXPECT_EQ(OpcUa_String_IsNull(&c.Value.String), text == nullptr);
        OpcUa_Variant_Clear(&c);
    }
}

// The stack counts a matrix's elements as the product of its dimensions; a
// matrix goes to the stack with exactly that many, padded with zeros or cut.
TEST_F(DataValueTest, VariantMatricesGoOutWithAsManyElementsAsTheirDimensions)
{
    // Against the four elements that 2 x 2 asks for, these are one too few, the exact number and
    // one too many.
    for (int elements : {3, 4, 5})
    {
        SCOPED_TRACE(elements);
        // Such a matrix can only come from a trace: dimensions 2 x 2.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The trace holds the type, the array kind, the number of dimensions, the two
            // dimensions, the element count and then the elements.
            traceStream(out) << qint8(OpcUaType_Int32) << qint8(OpcUa_VariantArrayType_Matrix) << qint32(2) << qint32(2)
                             << qint32(2) << qint32(elements);
            for (int i = 0; i < elements; ++i)
                out << qint32(i + 1);
        }
        UaVariantClass matrix;
        QDataStream in(bytes);
        // Loading accepts the mismatch; the count is brought into line only in copyTo.
        ASSERT_TRUE(matrix.load(traceStream(in), 0));
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        ASSERT_EQ(matrix.copyTo(c), OpcUa_Good);
        // Three elements come out as 1, 2, 3, 0. Of five, the last is dropped, and four are read
        // back.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.Value.Matrix.Value.Int32Array[i], i < elements ? i + 1 : 0);
        OpcUa_Variant_Clear(&c);
    }
}

TEST_F(DataValueTest, VariantPersistenceLayout)
{
    bool result = false;
    // A scalar takes ten bytes: the type, the array kind and a 64-bit big-endian slot. An Int32 of
    // -1 fills only the low half of the slot, 00000000ffffffff, without sign extension; the Double
    // 1.0 needs all of it.
    EXPECT_EQ(saved(UaVariantClass(), &result).toHex(), "00000000000000000000");
    EXPECT_TRUE(result);
    EXPECT_EQ(saved(variant(scalar(OpcUaType_Int32, OpcUa_Int32(-1)))).toHex(), "060000000000ffffffff");
    EXPECT_EQ(saved(variant(scalar(OpcUaType_Double, 1.0))).toHex(), "0b003ff0000000000000");

    // An array of Variants cannot be saved. The two header bytes, type 0x18 and array kind 1, are
    // already written when save gives up, and load refuses the same two bytes.
    OpcUa_Variant variants;
    OpcUa_Variant_Initialize(&variants);
    variants.Datatype = OpcUaType_Variant;
    variants.ArrayType = OpcUa_VariantArrayType_Array;
    const UaVariantClass arrayOfVariants = variant(variants);
    EXPECT_EQ(saved(arrayOfVariants, &result).toHex(), "1801");
    EXPECT_FALSE(result);

    UaVariantClass loaded;
    QDataStream refused(QByteArray::fromHex("1801"));
    EXPECT_FALSE(loaded.load(traceStream(refused), 0));
    EXPECT_EQ(loaded.toString(), "Null") << "a refused load leaves a payload that is safe to use";
    // An empty trace is not refused: it loads as Null and reports success.
    QDataStream empty(QByteArray{});
    EXPECT_TRUE(loaded.load(traceStream(empty), 0));
    EXPECT_EQ(loaded.toString(), "Null");

    for (const UaVariantClass& value :
         {variant(scalar(OpcUaType_Float, -0.1f)), variant(scalar(OpcUaType_Double, -1e300)), variant(string("abc")),
          variant(string(nullptr)), variant(scalar(OpcUaType_UInt64, ~OpcUa_UInt64(0))), variant(int32Matrix({2, 3}, 6))})
    {
        UaVariantClass back;
        EXPECT_TRUE(saveAndLoad(value, back));
        EXPECT_TRUE(back == value) << value.toString().toStdString();
    }
    // Equality treats a null and an empty string as the same, so the loop above cannot show which
    // one came back. The saved bytes can: QDataStream marks a null QString with the length
    // ffffffff.
    UaVariantClass nullText;
    ASSERT_TRUE(saveAndLoad(variant(string(nullptr)), nullText));
    EXPECT_EQ(saved(nullText).toHex(), "0c00ffffffff") << "a null string stays null";
}

// A saved DataValue nests Variants in DataValues without end only in a
// damaged trace: loading stops at the nesting limit.
TEST_F(DataValueTest, NestingInATraceIsBounded)
{
    // A DataValue begins with its Variant, and each two-byte header here says that the Variant
    // holds another DataValue, so the 2000 bytes describe 1000 levels.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        traceStream(out);
        for (int i = 0; i < 1000; ++i)
            out << qint8(OpcUaType_DataValue) << qint8(0);
    }
    UaDataValueClass value;
    QDataStream in(bytes);
    EXPECT_FALSE(value.load(traceStream(in), 0));
}

TEST_F(DataValueTest, Defaults)
{
    eval("var d = new UaDataValue();");
    EXPECT_EQ(text("d.Value.toString() + '|' + d.StatusCode.StatusCode + '|' + d.SourceTimestamp.isNull() + '|' + "
                   "d.ServerTimestamp.isNull()"),
              "Null|0|true|true");
    EXPECT_TRUE(isTrue("d.equals(new UaDataValue()) && d.equals(d.clone())"));
    // A number, a status code or a string is not taken as the content: the result equals a default
    // DataValue, even for the bad status.
    for (const char* argument : {"5", "new UaStatusCode(0x80000000)", "'x'"})
        EXPECT_TRUE(isTrue(QStringLiteral("new UaDataValue(%1).equals(d)").arg(QLatin1String(argument)))) << argument;
    // Construction from another DataValue copies it deeply; a status changed in the copy leaves
    // the source bad.
    eval("var s = new UaDataValue(); s.StatusCode = new UaStatusCode(0x80000000); var copy = new UaDataValue(s);"
         "copy.StatusCode.StatusCode = 0;");
    EXPECT_TRUE(isTrue("s.StatusCode.isBad() && copy.StatusCode.isGood()"));
}

// Property reads hand out views of the nested payloads, writes share the
// argument's payload; null writes change nothing.
TEST_F(DataValueTest, FieldsAreShared)
{
    // Each read makes a new script object, hence a !== b, yet both act on the one status inside d.
    eval("var d = new UaDataValue(); var a = d.StatusCode; var b = d.StatusCode; a.StatusCode = 0x80000000;");
    EXPECT_TRUE(isTrue("b.isBad() && d.StatusCode.isBad() && a !== b"));
    for (const char* field : {"Value", "StatusCode", "SourceTimestamp", "ServerTimestamp"})
    {
        eval(QStringLiteral("var before = d.%1.toString();").arg(QLatin1String(field)));
        EXPECT_EQ(error(QStringLiteral("d.%1 = null").arg(QLatin1String(field))), "TypeError: <global>() at -1");
        EXPECT_TRUE(isTrue(QStringLiteral("d.%1.toString() == before").arg(QLatin1String(field)))) << field;
    }

    // A Variant written into the DataValue stays shared with the script's
    // object: a new value taken into it shows in the DataValue.
    eval("var v = new UaVariant(); d.Value = v; var earlier = d.clone();");
    auto* v = qscriptvalue_cast<UaVariantClass*>(eval("v"));
    // attach needs an lvalue that it can empty, and scalar returns a temporary. The unique_ptr
    // supplies one that lives until the end of the statement.
    v->attach(*std::make_unique<OpcUa_Variant>(scalar(OpcUaType_Int32, OpcUa_Int32(42))));
    EXPECT_EQ(text("d.Value.toString()"), "42");
    EXPECT_FALSE(isTrue("d.equals(earlier)"));
    // Reading d.Value above made further handles. They have to be collected first, or they would
    // be counted beside v.
    engine().collectGarbage();
    EXPECT_EQ(static_cast<UaVariantPrivate*>(*v)->wrappers().size(), 1) << "the DataValue holds the Variant without a handle";
}

TEST_F(DataValueTest, StackConversion)
{
    OpcUa_DataValue c;
    OpcUa_DataValue_Initialize(&c);
    // The assignment moves the string's buffer into c, whose freshly initialized Value owned
    // nothing. attach later takes the buffer over and resets c, so c needs no Clear.
    c.Value = string("old");
    c.StatusCode = 0x80000000u;
    c.SourceTimestamp.dwLowDateTime = 10;
    c.SourcePicoseconds = 7;
    c.ServerPicoseconds = 9;
    // view is read before attach, which therefore has to fill the existing Variant payload instead
    // of replacing it.
    eval("var d = new UaDataValue(); var view = d.Value;");
    auto* d = qscriptvalue_cast<UaDataValueClass*>(eval("d"));
    d->attach(c);
    EXPECT_EQ(c.Value.Datatype, OpcUaType_Null);
    EXPECT_EQ(c.StatusCode, 0u);
    EXPECT_EQ(text("view.toString()"), "old") << "a Value read before sees the attached value";

    // Picoseconds are not kept; copyTo frees what the target held.
    OpcUa_DataValue out;
    OpcUa_DataValue_Initialize(&out);
    out.Value = string("to be freed");
    ASSERT_EQ(d->copyTo(out), OpcUa_Good);
    EXPECT_EQ(out.SourcePicoseconds, 0);
    EXPECT_EQ(out.ServerPicoseconds, 0);
    EXPECT_EQ(out.SourceTimestamp.dwLowDateTime, 10u);
    EXPECT_STREQ(OpcUa_String_GetRawString(&out.Value.Value.String), "old");
    OpcUa_DataValue_Clear(&out);

    UaDataValueClass loaded;
    // Replaces the text under d with a number, while the status and source timestamp from c stay
    // for the round trip.
    d->getValuePrivate()->attach(*std::make_unique<OpcUa_Variant>(scalar(OpcUaType_Int32, OpcUa_Int32(-3))));
    EXPECT_TRUE(saveAndLoad(*d, loaded));
    EXPECT_TRUE(loaded == *d);

    // A value the Variant cannot store stops the save before the status.
    OpcUa_Variant variants;
    OpcUa_Variant_Initialize(&variants);
    variants.Datatype = OpcUaType_Variant;
    variants.ArrayType = OpcUa_VariantArrayType_Array;
    d->getValuePrivate()->attach(variants);
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    EXPECT_FALSE(d->save(traceStream(stream)));
    // Only the Variant's two header bytes are there; no status or timestamp follows them.
    EXPECT_EQ(bytes.toHex(), "1801");
}
