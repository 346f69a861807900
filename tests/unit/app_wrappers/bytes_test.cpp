// ByteString, XmlElement and Guid: the byte-based built-ins.
#include <QDataStream>

#include "scripttest.h"
#include "uabytestringclass.h"
#include "uaguidclass.h"
#include "uaxmlelementclass.h"

namespace
{
using BytesTest = ScriptTest;
} // namespace

TEST_F(BytesTest, ByteStringTexts)
{
    // Each row builds one value and checks all its views. Hex needs the prefix 0x or 0X and an
    // even number of digits in either case, with no blanks; otherwise the result is a null value,
    // not an error. The constructor ignores a ByteString argument and gives null too.
    const struct
    {
        const char* script;
        const char* text;
        const char* hex;
        // A null pointer skips the check, as for the bytes 0A FF, which are not valid UTF-8. The
        // text NULL stands for a null value.
        const char* utf8;
        // True for a null value alone; an empty one with size=0 gives false.
        bool isEmpty;
        // A null value has length 0 in scripts although its text says size=-1, so length cannot
        // tell null from empty.
        int length;
    } cases[] = {
        {"new UaByteString()", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"new UaByteString(UaByteString.fromHexString('0x0A'))", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromStringData('')", "size=0, data=empty", "empty", "empty", false, 0},
        {"UaByteString.fromStringData('AB')", "size=2, data=0x4142", "0x4142", "AB", false, 2},
        {"UaByteString.fromHexString('0x0aFF')", "size=2, data=0x0AFF", "0x0AFF", nullptr, false, 2},
        {"UaByteString.fromHexString('0X0a')", "size=1, data=0x0A", "0x0A", "\n", false, 1},
        {"UaByteString.fromHexString('0x123')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('abcd')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('0x')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString(' 0x0A')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('0x0A\\n')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('0x0 A')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('0x0G')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromHexString('x0A')", "size=-1, data=NULL", "NULL", "NULL", true, 0},
        {"UaByteString.fromStringData('a\\u0000b')", "size=3, data=0x610062", "0x610062", "a", false, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        eval(QStringLiteral("var b = %1;").arg(QLatin1String(c.script)));
        EXPECT_EQ(text("b.toString()"), c.text);
        EXPECT_EQ(text("b.toHexString()"), c.hex);
        // The bytes are read as UTF-8 up to the first zero byte.
        if (c.utf8)
            EXPECT_EQ(text("b.utf8ToString()"), QString::fromUtf8(c.utf8));
        EXPECT_EQ(isTrue("b.isEmpty()"), c.isEmpty);
        EXPECT_EQ(eval("b.length").toInt32(), c.length);
    }
    // A wrong argument type or count gives undefined, unlike a malformed text, which gives a null
    // ByteString.
    EXPECT_TRUE(eval("UaByteString.fromStringData(5)").isUndefined());
    EXPECT_TRUE(eval("UaByteString.fromHexString('0x01', '0x02')").isUndefined());

    // Setting the length of a null value makes that many zero bytes. toString() shows at most 256
    // bytes, or 512 digits: 300 bytes are cut and get dots, while exactly 256 are shown whole
    // without them.
    eval("var big = new UaByteString(); big.length = 300; var exact = new UaByteString(); exact.length = 256;");
    EXPECT_EQ(text("big.toString()"), "size=300, data=0x" + QString(512, QLatin1Char('0')) + "...");
    EXPECT_EQ(text("exact.toString()"), "size=256, data=0x" + QString(512, QLatin1Char('0')));
    // Two characters for the prefix and 2 * 300 digits make 602.
    EXPECT_EQ(text("big.toHexString()").size(), 602) << "the hexadecimal text has no limit";
}

// A hook may build a large value from hex: any length is read, and a long
// text that is not hex still gives a null value.
TEST_F(BytesTest, LongHexTextsAreReadWhole)
{
    // Joining 100001 empty slots puts 100000 copies of the four digits between them, 400000 digits
    // in all. The first 200000 of these give 100000 bytes, alternating 0A and F1.
    eval("var digits = new Array(100001).join('0aF1');"
         "var b = UaByteString.fromHexString('0x' + digits.substring(0, 200000));");
    EXPECT_EQ(eval("b.length").toInt32(), 100000);
    EXPECT_EQ(text("b.getRange(0, 3).toHexString()"), "0x0AF10AF1");
    EXPECT_EQ(text("b.getRange(99998, 99999).toHexString()"), "0x0AF1");
    // In turn: an odd number of digits, a letter beyond F in the last byte, a trailing blank, and
    // no prefix. The second and third have an even length and go wrong only at the very end, so
    // checking the length or the start would not be enough.
    for (const char* bad : {"'0x' + digits.substring(0, 199999)", "'0x' + digits.substring(0, 199998) + 'g0'",
                            "'0x' + digits.substring(0, 199998) + '0 '", "digits.substring(0, 200000)"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(text(QStringLiteral("UaByteString.fromHexString(%1).toString()").arg(QLatin1String(bad))),
                  "size=-1, data=NULL");
    }
}

TEST_F(BytesTest, ByteStringEditing)
{
    // The number is stored with its lowest byte first, so 0x01020304 becomes 04 03 02 01.
    // toUInt32() reverses this and gives 16909060 again.
    eval("var b = new UaByteString(); b.setUInt32(0x01020304);");
    EXPECT_EQ(text("b.toHexString()"), "0x04030201");
    EXPECT_EQ(eval("b.toUInt32()").toUInt32(), 16909060u);
    // Fewer than four bytes do not make a number; the result is 0, not a value built from the
    // three bytes.
    EXPECT_EQ(eval("UaByteString.fromHexString('0x010203').toUInt32()").toUInt32(), 0u);

    // Both ends are inclusive, so 1 to 2 gives two bytes and 3 to 3 gives one. A reversed range,
    // or one reaching outside the indexes 0 to 3, gives a null value and is not clipped.
    const struct
    {
        int start, end;
        const char* text;
    } ranges[] = {{1, 2, "0x0302"}, {0, 3, "0x04030201"}, {3, 3, "0x01"}, {2, 1, "NULL"}, {0, 4, "NULL"}, {-1, 2, "NULL"}};
    for (const auto& r : ranges)
        EXPECT_EQ(text(QStringLiteral("b.getRange(%1, %2).toHexString()").arg(r.start).arg(r.end)), r.text)
            << r.start << ".." << r.end;
    EXPECT_EQ(text("b.toHexString()"), "0x04030201") << "a range leaves the source unchanged";

    eval("var n = new UaByteString(); n.length = 3;");
    EXPECT_EQ(text("n.toHexString()"), "0x000000");
    eval("n.length = 1;");
    EXPECT_EQ(text("n.toHexString()"), "0x00");
    // This differs from fromStringData(''), which gives an empty value that is not null.
    eval("n.length = 0;");
    EXPECT_TRUE(isTrue("n.isEmpty()")) << "length 0 on a filled ByteString makes it null";

    eval("var a = new UaByteString(); a.append(UaByteString.fromHexString('0x0A0B'));");
    EXPECT_EQ(text("a.toHexString()"), "0x0A0B");
    // Source and target are the same object here. The old bytes must stay readable while the value
    // grows, or the second half would be wrong.
    eval("a.append(a);");
    EXPECT_EQ(text("a.toHexString()"), "0x0A0B0A0B") << "appended to itself";
    // Appending a null or an empty value adds nothing and keeps the bytes there are.
    eval("a.append(new UaByteString()); a.append(UaByteString.fromStringData(''));");
    EXPECT_EQ(text("a.toHexString()"), "0x0A0B0A0B");
    // A wrong argument to append() throws, where the static functions return undefined, and the
    // value must be unchanged afterwards.
    EXPECT_EQ(error("a.append(5)"), "TypeError: <global>() at 1");
    EXPECT_EQ(text("a.toHexString()"), "0x0A0B0A0B");
}

TEST_F(BytesTest, ByteStringEqualityAndPersistence)
{
    EXPECT_TRUE(isTrue("UaByteString.fromStringData('').equals(UaByteString.fromStringData('').clone())"));
    EXPECT_FALSE(isTrue("new UaByteString().equals(UaByteString.fromStringData(''))"));
    EXPECT_FALSE(isTrue("UaByteString.fromHexString('0x01').equals(UaByteString.fromHexString('0x02'))"));
    // A null value sorts before an empty one, in line with equals(), which keeps the two apart.
    EXPECT_TRUE(UaByteStringClass() < *qscriptvalue_cast<UaByteStringClass*>(eval("UaByteString.fromStringData('')")));

    // A null ByteString comes back from a trace as a null one, an empty one
    // as an empty one.
    UaByteStringClass null;
    UaByteStringClass loaded;
    QByteArray bytes;
    EXPECT_TRUE(saveAndLoad(null, loaded, &bytes));
    // Null and empty differ only in the stored length, -1 against 0, and no data follows either.
    // The second load reuses the object, so it must also replace the null state left by the first.
    EXPECT_EQ(bytes.toHex(), "ffffffff");
    EXPECT_EQ(loaded.toString(), "size=-1, data=NULL");
    EXPECT_TRUE(saveAndLoad(*qscriptvalue_cast<UaByteStringClass*>(eval("UaByteString.fromStringData('')")), loaded, &bytes));
    EXPECT_EQ(bytes.toHex(), "00000000");
    EXPECT_EQ(loaded.toString(), "size=0, data=empty");
}

TEST_F(BytesTest, XmlElement)
{
    // The constructor ignores its argument; content comes from setString(). An empty string gives
    // an empty value, while length 0 gives a null one. In the last row the one character U+00E4 is
    // stored as the two UTF-8 bytes C3 A4, and toString() turns each byte into a character of its
    // own, so two come back.
    const struct
    {
        const char* script;
        const char* text;
        bool isEmpty;
        int length;
    } cases[] = {
        {"new UaXmlElement()", "", true, 0},
        {"new UaXmlElement('<a/>')", "", true, 0},
        {"(function () { var x = new UaXmlElement(); x.setString(''); return x })()", "", false, 0},
        {"(function () { var x = new UaXmlElement(); x.setString('<a/>'); x.length = 0; return x })()", "", true, 0},
        {"(function () { var x = new UaXmlElement(); x.setString('\\u00e4'); return x })()", "\xC3\x83\xC2\xA4", false, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        eval(QStringLiteral("var x = %1;").arg(QLatin1String(c.script)));
        EXPECT_EQ(text("x.toString()"), QString::fromUtf8(c.text));
        EXPECT_EQ(isTrue("x.isEmpty()"), c.isEmpty);
        EXPECT_EQ(eval("x.length").toInt32(), c.length);
    }
    // Joining n slots gives n - 1 letters: 600 and 512. The text is cut after 512 bytes, so the
    // second fits exactly and gets no dots.
    eval("var long = new UaXmlElement(); long.setString(new Array(601).join('a'));"
         "var exact = new UaXmlElement(); exact.setString(new Array(513).join('a'));");
    EXPECT_EQ(eval("long.length").toInt32(), 600);
    EXPECT_EQ(text("long.toString()"), QString(512, QLatin1Char('a')) + "...");
    EXPECT_EQ(text("exact.toString()"), QString(512, QLatin1Char('a')));

    eval("var c = long.clone(); c.setString('<b/>');");
    EXPECT_EQ(eval("long.length").toInt32(), 600);
    EXPECT_TRUE(isTrue("!c.equals(long) && long.equals(long.clone())"));

    // Writing into a C value that holds bytes frees them first; the fixture
    // counts the blocks.
    OpcUa_ByteString c;
    OpcUa_ByteString_Initialize(&c);
    // The script variable c is the edited clone from above, holding <b/>; it has nothing to do
    // with the C value of the same name, which is the target here.
    UaXmlElementClass* x = qscriptvalue_cast<UaXmlElementClass*>(eval("c"));
    ASSERT_EQ(x->copyTo(c), OpcUa_Good);
    ASSERT_EQ(x->copyTo(c), OpcUa_Good);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.Data), c.Length), "<b/>");
    OpcUa_ByteString_Clear(&c);
}

TEST_F(BytesTest, Guid)
{
    // Whatever is not a well-formed Guid text gives the null Guid. The last text is one digit
    // short in its final group. Only fromString() with a non-string returns undefined, as checked
    // below.
    for (const char* script : {"new UaGuid()", "new UaGuid(5)", "new UaGuid(true)", "new UaGuid('not a guid')",
                               "UaGuid.fromString('72962b91-fa75-4ae6-8d28-b404dc7daf6')"})
        EXPECT_EQ(text(QStringLiteral("%1.toString()").arg(QLatin1String(script))), "{00000000-0000-0000-0000-000000000000}")
            << script;
    // Braces are optional and case does not matter on input; the output has braces and lower-case
    // letters.
    eval("var upper = UaGuid.fromString('72962B91-FA75-4AE6-8D28-B404DC7DAF63');"
         "var lower = new UaGuid('{72962b91-fa75-4ae6-8d28-b404dc7daf63}');");
    EXPECT_TRUE(isTrue("upper.equals(lower)"));
    EXPECT_EQ(text("upper.toString()"), "{72962b91-fa75-4ae6-8d28-b404dc7daf63}");
    EXPECT_TRUE(isTrue("new UaGuid(lower).equals(lower)"));
    EXPECT_TRUE(eval("UaGuid.fromString(5)").isUndefined());

    // Data4 is written as eight 16-bit values 0 to 255.
    UaGuidClass guid(QStringLiteral("72962b91-fa75-4ae6-8d28-b404dc7daf63"));
    UaGuidClass loaded;
    QByteArray bytes;
    EXPECT_TRUE(saveAndLoad(guid, loaded, &bytes));
    // Data1 takes four bytes, Data2 and Data3 two each, and the eight bytes of Data4 are widened,
    // 8d to 008d and so on, giving 24 bytes in all.
    EXPECT_EQ(bytes.toHex(), "72962b91fa754ae6008d002800b4000400dc007d00af0063");
    EXPECT_TRUE(loaded == guid);
}
