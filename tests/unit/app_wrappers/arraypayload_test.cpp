// The array payloads and handles as native code uses them.
#include <QDataStream>

#include <cmath>
#include <limits>

#include "opcua_core.h"
#include "scripttest.h"
#include "uabooleans.h"
#include "uadoubles.h"
#include "uafloats.h"
#include "uaint32s.h"
#include "uaint64s.h"
#include "uanodeids.h"
#include "uastrings.h"

namespace
{
using ArrayPayloadTest = ScriptTest;

// Returns the exact bytes that save() writes for the array, so that a test can compare the stream
// form as hexadecimal. The stream goes through traceStream() first, as it does wherever
// Persistence saves or loads by hand.
QByteArray savedBytes(const UaInt32sClass& array)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    array.save(traceStream(out));
    return bytes;
}
} // namespace

// The step limit counts from the raw count: -1 for a null array.
TEST_F(ArrayPayloadTest, ResizeLimits)
{
    // Unforced, a resize may add at most 1000 to the raw count: from -1, 999 is a step of 1000 and
    // passes, while 1000 is a step of 1001 and is refused; from -5 the last allowed target is 995.
    // Forcing lifts the step limit, but neither MaxHandles nor the lowest target, -1.
    const struct
    {
        int start; // constructor count
        int to;
        bool force;
        bool done;
    } cases[] = {
        {-1, 999, false, true},  {-1, 1000, false, false}, {0, 1000, false, true},  {0, 1001, false, false},
        {5, 1005, false, true},  {5, 1006, false, false},  {-5, 995, false, true},  {-5, 996, false, false},
        {-1, 5000, true, true},  {3, -1, false, true},     {3, -2, true, false},    {3, 0, false, true},
        {0, std::numeric_limits<int>::max(), false, false}, {0, UaArrayLimits::MaxHandles + 1, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.to << (c.force ? " forced" : ""));
        UaNodeIdsPrivate nodeIds(c.start);
        EXPECT_EQ(nodeIds.resize(c.to, c.force), c.done);
        // A refused resize must leave the raw count as it was, even a negative one: after -5 to
        // 996 it still reads -5.
        EXPECT_EQ(nodeIds.rawCount(), c.done ? c.to : c.start);
        UaInt32sPrivate numbers(c.start);
        // The done column holds the result for node ids, which stop at MaxHandles. Plain numbers
        // may be forced up to MaxValues, so the forced row to MaxHandles + 1 is refused for node
        // ids and accepted for numbers.
        const bool numbersDone = c.done || (c.force && c.to > UaArrayLimits::MaxHandles && c.to <= UaArrayLimits::MaxValues);
        EXPECT_EQ(numbers.resize(c.to, c.force), numbersDone);
    }
}

TEST_F(ArrayPayloadTest, NullEmptyAndKeptNegativeCounts)
{
    const UaInt32sClass null;
    const UaInt32sClass empty(0);
    const UaInt32sClass minusFive(-5);
    // size() turns a negative raw count into 0, so callers can loop up to it. The raw count itself
    // survives and shows in the text, in comparisons and in the saved bytes.
    EXPECT_EQ(null.size(), 0);
    EXPECT_EQ(minusFive.size(), 0);
    EXPECT_EQ(null.toString(), "Size: -1 ");
    EXPECT_EQ(empty.toString(), "Size: 0 ");
    EXPECT_EQ(minusFive.toString(), "Size: -5 ");
    // Equality looks at the raw count: -1, 0 and -5 all differ although size() is 0 for each of
    // them.
    EXPECT_FALSE(null == empty);
    EXPECT_FALSE(minusFive == null);
    EXPECT_TRUE(minusFive == UaInt32sClass(-5));
    // With no elements, only the count is written, as a 32-bit big-endian two's complement number:
    // -1 is ffffffff and -5 is fffffffb.
    EXPECT_EQ(savedBytes(null).toHex(), "ffffffff");
    EXPECT_EQ(savedBytes(minusFive).toHex(), "fffffffb");

    OpcUa_Int32* block = nullptr;
    // An array without elements copies successfully and yields no block, so there is nothing to
    // free afterwards.
    for (const UaInt32sClass* array : {&null, &empty})
    {
        EXPECT_EQ(array->copyTo(&block), OpcUa_Good);
        EXPECT_EQ(block, nullptr);
    }
}

TEST_F(ArrayPayloadTest, ScalarValuesAndTexts)
{
    UaInt32sClass numbers(3);
    numbers.replace(0, 7);
    numbers.replace(1, -1);
    // Index 3 is one past the end of three places. The write is ignored and does not grow the
    // array, as the text on the next line shows.
    numbers.replace(3, 9);
    EXPECT_EQ(numbers.toString(), "Size: 3 [0] = 7|[1] = -1|[2] = 0");
    // Reads outside the array, before or after it, give 0 for numbers; handle arrays give a null
    // pointer instead.
    EXPECT_EQ(numbers[-1], 0);
    EXPECT_EQ(numbers[3], 0);
    // Place 1 held -1 before the cut to one element. If resize() changed only the count, that old
    // value would come back on growing to 3.
    numbers.resize(5);
    numbers.resize(1);
    numbers.resize(3);
    EXPECT_EQ(numbers.toString(), "Size: 3 [0] = 7|[1] = 0|[2] = 0") << "regrown places are 0";

    const OpcUa_Int32 values[] = {4, -2};
    // The static toString() works on a plain C array. Its last argument is the indent level, four
    // spaces each, so level 2 gives eight. A null pointer is accepted with count 0.
    EXPECT_EQ(UaInt32sClass::toString(0, nullptr, 1), "    Size: 0\n");
    EXPECT_EQ(UaInt32sClass::toString(2, values, 2), "        Size: 2\n        [0] = 4\n        [1] = -2\n");
    // The static text prints the raw byte, 2, whereas the member toString() below prints the same
    // byte as true.
    const OpcUa_Boolean bytes[] = {2, 0};
    EXPECT_EQ(UaBooleansClass::toString(2, bytes, 0), "Size: 2\n[0] = 2\n[1] = 0\n");

    // Booleans keep the byte written: 2 reads true, yet differs from 1.
    UaBooleansClass one(1);
    UaBooleansClass two(1);
    one.replace(0, OpcUa_Boolean(1));
    two.replace(0, OpcUa_Boolean(2));
    EXPECT_EQ(two.toString(), "Size: 1 [0] = true");
    EXPECT_FALSE(one == two);

    UaDoublesClass nan(1);
    nan.replace(0, std::nan(""));
    // The elements are compared as floating values, so even a direct copy differs from its source
    // as soon as one place holds NaN.
    EXPECT_FALSE(nan == UaDoublesClass(nan)) << "NaN equals nothing";
    UaDoublesClass pi(1);
    pi.replace(0, 3.14159265);
    // The text keeps six significant digits, so it cannot be used to check a double exactly.
    EXPECT_EQ(pi.toString(), "Size: 1 [0] = 3.14159");
}

// Copies of arrays of wrapped values share the elements' payloads; sharing
// handles share the whole array.
TEST_F(ArrayPayloadTest, SharingOfElementsAndArrays)
{
    UaNodeIdsClass a(5);
    // operator[] on a handle array makes a new handle that the caller owns, hence the unique_ptr.
    // The handle shares the element's payload, which therefore outlives the element's place in the
    // array.
    std::unique_ptr<UaNodeIdClass> last(a[4]);
    last->setIdentifierNumeric(44);
    a.resize(2);
    EXPECT_EQ(last->toString(), "i=44") << "a handle taken before the shrink keeps its value";
    EXPECT_EQ(a.toString(), "Size: 2 [0] = i=0|[1] = i=0");

    std::unique_ptr<UaNodeIdsClass> b(a.clone());
    // The temporary handle dies at the end of the statement, but the edit stays: it went into the
    // payload that both arrays point to.
    std::unique_ptr<UaNodeIdClass>((*b)[0])->setNamespaceIndex(3);
    EXPECT_EQ(std::unique_ptr<UaNodeIdClass>(a[0])->getNamespaceIndex(), 3) << "a clone shares the elements";
    b->resize(0);
    EXPECT_EQ(a.size(), 2) << "but not the array";

    UaNodeIdsClass c;
    // The target comes first: c gives up its own array and takes that of a. From here a resize
    // through either handle is seen by both.
    UaNodeIdsClass::flatCopy(c, a);
    c.resize(0);
    EXPECT_EQ(a.size(), 0) << "flatCopy shares the array";
    // Copying a handle onto itself must not release its array before taking it again. Both ways of
    // copying are tried, and the contents must survive.
    UaNodeIdsClass::flatCopy(c, c);
    c = c;
    EXPECT_EQ(c.toString(), "Size: 0 ");

    UaNodeIdsClass d(2);
    UaNodeIdClass v(7u, 1);
    // replace() stores the payload of v, not a snapshot of its value. The later change of v from
    // numeric 7 to the string Pump therefore shows up in d.
    d.replace(1, &v);
    v.setIdentifierString(QStringLiteral("Pump"));
    EXPECT_EQ(d.toString(), "Size: 2 [0] = i=0|[1] = ns=1;s=Pump");
    d.replace(2, &v);
    EXPECT_EQ(d.size(), 2) << "replace never grows";
    EXPECT_EQ(d[2], nullptr);
}

TEST_F(ArrayPayloadTest, Persistence)
{
    // A count below -1 keeps the elements there are and reads that many.
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The count -5 is followed by two numbers. The array already has two places, so exactly 8
        // and 9 are read into them; what load() reads here depends on the size beforehand.
        traceStream(out) << qint32(-5) << qint32(8) << qint32(9);
        UaInt32sClass two(2);
        QDataStream in(bytes);
        EXPECT_TRUE(two.load(traceStream(in), 0));
        EXPECT_EQ(two.toString(), "Size: 2 [0] = 8|[1] = 9");
    }
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The array is null beforehand and stays so: its text shows -1, not the -3 from the
        // stream.
        traceStream(out) << qint32(-3);
        UaNodeIdsClass fresh;
        QDataStream in(bytes);
        EXPECT_TRUE(fresh.load(traceStream(in), 0));
        EXPECT_EQ(fresh.toString(), "Size: -1 ");
    }
    // A count the stream cannot hold is refused before anything is made.
    for (qint32 count : {qint32(1000), qint32(UaArrayLimits::MaxHandles + 1), std::numeric_limits<qint32>::max()})
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Just four bytes follow the count. For 1000, which is below the handle limit since
        // ResizeLimits reaches 5000, it is the shortness of the stream alone that causes the
        // refusal.
        traceStream(out) << count << qint32(1);
        UaNodeIdsClass nodeIds;
        QDataStream in(bytes);
        EXPECT_FALSE(nodeIds.load(traceStream(in), 0)) << count;
        EXPECT_EQ(nodeIds.size(), 0);
    }
    // The 64-bit and floating members keep 32 bits.
    UaInt64sClass big(1);
    // -1 is written as the low 32 bits, ffffffff, and widened without a sign on loading, so it
    // comes back as 4294967295.
    big.replace(0, OpcUa_Int64(-1));
    UaInt64sClass bigBack;
    EXPECT_TRUE(saveAndLoad(big, bigBack));
    EXPECT_EQ(bigBack[0], 4294967295);
    UaFloatsClass floats(2);
    // -1.5 is cut to -1, whose low 32 bits are 4294967295; the nearest float to that is
    // 4294967296. NaN comes back as 0.
    floats.replace(0, -1.5f);
    floats.replace(1, std::numeric_limits<float>::quiet_NaN());
    UaFloatsClass floatsBack;
    EXPECT_TRUE(saveAndLoad(floats, floatsBack));
    EXPECT_EQ(floatsBack[0], 4294967296.0f);
    EXPECT_EQ(floatsBack[1], 0.0f);
    UaDoublesClass doubles(1);
    // 10000000000 minus twice 4294967296 leaves 1410065408, the low 32 bits.
    doubles.replace(0, 1e10);
    UaDoublesClass doublesBack;
    EXPECT_TRUE(saveAndLoad(doubles, doublesBack));
    EXPECT_EQ(doublesBack[0], 1410065408.0);
}

TEST_F(ArrayPayloadTest, StringArrays)
{
    const UaStringsClass fromList(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    UaStringsClass other(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(fromList.toString(), "Size: 2 [0] = a|[1] = b");
    EXPECT_TRUE(fromList == other);
    other.replace(0, QStringLiteral("z"));
    EXPECT_EQ(fromList[0], "a");
    EXPECT_EQ(UaStringsClass(QStringList()).toString(), "Size: 0 ") << "an empty list gives an empty array";
    EXPECT_TRUE(fromList[5].isNull());

    // Elements of an array made here: empty in scripts, empty but not null
    // towards the stack, null again after a trace; those of an array the
    // stack gave go back null or empty as they came.
    UaStringsClass three(3);
    three.replace(1, QString(QLatin1String("")));
    three.replace(2, QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    OpcUa_String* block = nullptr;
    ASSERT_EQ(three.copyTo(&block), OpcUa_Good);
    EXPECT_TRUE(OpcUa_String_IsEmpty(&block[0]));
    EXPECT_TRUE(OpcUa_String_IsEmpty(&block[1]));
    EXPECT_STREQ(OpcUa_String_GetRawString(&block[2]), "a") << "a text reaches the stack up to U+0000";
    int n = 3;
    UaStringsClass taken;
    // attach() takes over the block and its strings, then zeroes the count and the pointer. The
    // test must not free the block after this.
    taken.attach(n, block);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(taken.toString(), "Size: 3 [0] = |[1] = |[2] = a");

    UaStringsClass back;
    ASSERT_TRUE(saveAndLoad(three, back));
    EXPECT_TRUE(back[0].isNull());
    EXPECT_FALSE(back[1].isNull());
    EXPECT_TRUE(back == three);

    OpcUa_String c[3];
    for (OpcUa_String& s : c)
        OpcUa_String_Initialize(&s);
    // The three elements cover the three states: c[0] stays null, c[1] is empty but not null, c[2]
    // holds text.
    OpcUa_String_AttachCopy(&c[1], "");
    OpcUa_String_AttachCopy(&c[2], "abc");
    UaStringsClass fromC(3, c);
    EXPECT_TRUE(fromC[0].isNull());
    EXPECT_EQ(fromC[2], "abc");
    // The C strings can be cleared here because the constructor copied their contents; fromC is
    // still used below.
    for (OpcUa_String& s : c)
        OpcUa_String_Clear(&s);
    // Back to the stack as they came; an element added since goes out empty.
    for (int size : {3, 4})
    {
        fromC.resize(size);
        ASSERT_EQ(fromC.copyTo(&block), OpcUa_Good);
        EXPECT_EQ(OpcUa_String_IsNull(&block[0]), size == 3) << size;
        EXPECT_TRUE(OpcUa_String_IsEmpty(&block[1]));
        // The caller owns what copyTo() returns. The strings have to be cleared before the block,
        // since the block holds the pointers to their text.
        for (int i = 0; i < size; ++i)
            OpcUa_String_Clear(&block[i]);
        OpcUa_Memory_Free(block);
    }
}
