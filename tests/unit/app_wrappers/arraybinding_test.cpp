// Script arrays as scripts see them: constructor, "size" and "length",
// indexes with their range errors, the prototype, enumeration and the
// converters.
#include "scripttest.h"
#include "uanodeids.h"
#include "uastrings.h"
#include "uavariantclass.h"

namespace
{
// Gives the tests the constructor names they splice into script text. A loop over m_arrays expects
// the same result from each kind, apart from the string reads that RangeErrors treats separately.
class ArrayBindingTest : public ScriptTest
{
protected:
    // Every kind of array behaves alike at the bounds.
    const std::vector<QString> m_arrays = {QStringLiteral("UaNodeIds"), QStringLiteral("UaInt32s"),
                                           QStringLiteral("UaStrings")};
};
} // namespace

TEST_F(ArrayBindingTest, Construction)
{
    // A null text skips the toString check. Only a number sets the size: "'3'" and "true" act like
    // no argument and give -1. A negative size is kept in the text while length reports 0. Numbers
    // convert as 32-bit integers, so 2.9 gives 2 and 4294967297, which is 2^32 + 1, gives 1.
    const struct
    {
        const char* arguments;
        int size;
        const char* text;
    } cases[] = {
        {"", 0, "Size: -1 "},  {"3", 3, nullptr},     {"'3'", 0, "Size: -1 "}, {"true", 0, "Size: -1 "},
        {"-2", 0, "Size: -2 "}, {"2.9", 2, nullptr},  {"0", 0, "Size: 0 "},    {"new Number(3)", 0, "Size: -1 "},
        {"5000", 5000, nullptr}, {"4294967297", 1, nullptr},
    };
    for (const QString& name : m_arrays)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE((name + QLatin1Char('(') + QLatin1String(c.arguments) + QLatin1Char(')')).toStdString());
            eval(QStringLiteral("var a = new %1(%2); var b = %1(%2);").arg(name, QLatin1String(c.arguments)));
            EXPECT_EQ(eval("a.length").toInt32(), c.size);
            EXPECT_EQ(eval("a.size").toInt32(), c.size);
            if (c.text)
                EXPECT_EQ(text("a.toString()"), c.text);
            EXPECT_EQ(text("String(a)"), text("b.toString()")) << "called without new";
        }
    }
    EXPECT_EQ(text("new UaNodeIds(2)"), "Size: 2 [0] = i=0|[1] = i=0");
    EXPECT_EQ(text("new UaInt32s(2)"), "Size: 2 [0] = 0|[1] = 0");
    // Each kind has a limit by what its elements cost.
    EXPECT_EQ(error("new UaInt32s(16777217)"),
              "RangeError: UaInt32s: Trying to create an array of 16777217 elements. More than 16777216 elements not allowed.");
    // One element above the limit is asked for in each case. The string limit is a quarter of the
    // Int32 one, 16777216 / 4 = 4194304, and the NodeId limit a quarter of that.
    EXPECT_EQ(error("new UaStrings(4194305)"),
              "RangeError: UaStrings: Trying to create an array of 4194305 elements. More than 4194304 elements not allowed.");
    EXPECT_EQ(error("new UaNodeIds(1048577)"),
              "RangeError: UaNodeIds: Trying to create an array of 1048577 elements. More than 1048576 elements not allowed.");
    // Growth in steps stops at the limit too.
    EXPECT_EQ(error("var big = new UaInt32s(16777216); big[16777216] = 1"),
              "RangeError: UaInt32s: Trying to resize array to size 16777217. More than 16777216 elements not allowed.");
    // The refused assignment left big at its limit of 16777216, so this asks for growth by one.
    // The step rule would allow that; only the limit refuses it.
    EXPECT_EQ(error("big.length = 16777217"),
              "RangeError: UaInt32s: Trying to resize array to size 16777217. More than 16777216 elements not allowed.");
}

TEST_F(ArrayBindingTest, RangeErrors)
{
    // Growth is measured from the stored size, which is -1 without an argument. Thus a[998] needs
    // 999 - (-1) = 1000 more elements and passes, while a[999] needs 1001 and fails; starting from
    // "0", a[999] needs exactly 1000 and passes. From "-5000" even a[0] is 5001 away. Reading
    // grows the array as writing does, 4294967295 wraps to -1, and 'abc' converts to 0.
    const struct
    {
        const char* start;
        const char* statement;
        const char* error; // %1: the array's name; empty: no error
        int size;          // afterwards
    } cases[] = {
        {"", "a[998]", "", 999},
        {"", "a[999]",
         "RangeError: %1: Trying to access element 999. This would require the array to resize to 1000 elements. "
         "Increase size by more than 1000 elements not allowed in one step.",
         0},
        {"0", "a[999] = a[0]", "", 1000},
        {"10", "a[1009] = a[0]", "", 1010},
        {"10", "a[1010] = a[0]",
         "RangeError: %1: Trying to access element 1010. This would require the array to resize to 1011 elements. "
         "Increase size by more than 1000 elements not allowed in one step.",
         10},
        {"", "a.length = 1000",
         "RangeError: %1: Trying to resize array to size 1000. Increase size by more than 1000 elements not allowed in "
         "one step.",
         0},
        {"0", "a.length = 1000", "", 1000},
        {"0", "a.size = 1001",
         "RangeError: %1: Trying to resize array to size 1001. Increase size by more than 1000 elements not allowed in "
         "one step.",
         0},
        {"3", "a.length = -1", "RangeError: %1: Trying to resize array to size -1. Size can't be negative.", 3},
        {"3", "a.length = 4294967295", "RangeError: %1: Trying to resize array to size -1. Size can't be negative.", 3},
        {"3", "a.size = 'abc'", "", 0},
        {"", "a.length = 0", "", 0},
        {"3", "a[-1]", "RangeError: %1: Trying to access element -1. Can't access index < 0.", 3},
        {"3", "a['-1'] = a[0]", "RangeError: %1: Trying to access element -1. Can't access index < 0.", 3},
        {"3", "a[2147483647] = 1",
         "RangeError: %1: Trying to access element 2147483647. This would require the array to resize to 2147483648 "
         "elements. Increase size by more than 1000 elements not allowed in one step.",
         3},
        {"-3", "a[0] = a[0]", "", 1},
        {"-5000", "a[0] = 1",
         "RangeError: %1: Trying to access element 0. This would require the array to resize to 1 elements. Increase "
         "size by more than 1000 elements not allowed in one step.",
         0},
        {"3", "a['+2'] = a['002']", "", 3},
        {"3", "a[1.5] = 7; a[1.5]", "", 3},
        {"3", "delete a[0]; delete a.length", "", 3},
    };
    for (const QString& name : m_arrays)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE((name + QLatin1Char('(') + QLatin1String(c.start) + QStringLiteral("): ") + QLatin1String(c.statement))
                             .toStdString());
            // A new array for each row, so growth from one statement does not shift the limits of
            // the next.
            eval(QStringLiteral("var a = new %1(%2);").arg(name, QLatin1String(c.start)));
            const QString expected = QString::fromLatin1(c.error).arg(name);
            // Reading past the end of a string array gives undefined instead.
            const bool stringRead = name == QLatin1String("UaStrings") && !QByteArray(c.statement).contains('=')
                                    && !QByteArray(c.statement).contains("-1");
            // For UaStrings this takes the two plain reads and the delete row, checking only that
            // they raise nothing; their size column describes the other kinds. A read at -1 is
            // excluded above because it raises the RangeError for strings too.
            if (stringRead)
            {
                EXPECT_EQ(error(QLatin1String(c.statement)), "");
                continue;
            }
            EXPECT_EQ(error(QLatin1String(c.statement)), expected);
            EXPECT_EQ(eval("a.length").toInt32(), c.size);
        }
    }
    eval("var keep = new UaNodeIds(); keep[1.5] = 7;");
    EXPECT_EQ(eval("keep[1.5]").toInt32(), 7) << "a name that is no integer is an ordinary property";
    // Methods of the native handle do not show on the script array; StringElements reaches clone
    // through valueOf().
    EXPECT_TRUE(eval("keep.clone").isUndefined());
}

TEST_F(ArrayBindingTest, ElementsOfWrappedValues)
{
    // The array grows to 6 before the value is checked, so a refused value still leaves the new
    // length behind.
    eval("var a = new UaNodeIds(); a[5] = 7;");
    EXPECT_EQ(text("a"), "Size: 6 [0] = i=0|[1] = i=0|[2] = i=0|[3] = i=0|[4] = i=0|[5] = i=0")
        << "a number is no NodeId: nothing is stored, the growth stays";
    // Assigning shares the payload instead of copying it. The namespace set on n after a[0] = n
    // shows in a[0], and the identifier set through a[1] reaches both a[0] and n.
    eval("var n = new UaNodeId(5); a[0] = n; n.NamespaceIndex = 3; a[1] = a[0]; a[1].setIdentifierString('Pump');");
    EXPECT_EQ(text("a[0].toString() + ' ' + n.toString()"), "ns=3;s=Pump ns=3;s=Pump");
    // A UaNodeId is ignored without an error, and the element keeps its null id.
    eval("var e = new UaExpandedNodeIds(1); e[0] = new UaNodeId(9);");
    EXPECT_EQ(text("e[0].NodeId"), "i=0") << "only the element's own class is taken";
    eval("e[0] = UaExpandedNodeId.fromString('i=9');");
    EXPECT_EQ(text("e[0].NodeId"), "i=9");
    EXPECT_TRUE(isTrue("a[0] !== a[0]")) << "every read makes a new script object";
}

// Every script object of one Variant element is a handle of its payload: a
// value taken into the payload shows through all of them.
TEST_F(ArrayBindingTest, VariantElementsShareTheirPayload)
{
    eval("var v = new UaVariants(1); var x = v[0]; var y = v[0];");
    auto* x = qscriptvalue_cast<UaVariantClass*>(eval("x"));
    auto* y = qscriptvalue_cast<UaVariantClass*>(eval("y"));
    // The wrapper converts to its payload pointer, so equal pointers mean that both reads of v[0]
    // hold the same payload.
    const UaVariantPrivate* payload = *x;
    EXPECT_EQ(payload, static_cast<UaVariantPrivate*>(*y));
    EXPECT_TRUE(payload->wrappers().contains(x) && payload->wrappers().contains(y));
    OpcUa_Variant value;
    // Initialize puts the whole variant into a defined state first. Datatype must then name the
    // union member that is filled, here Int32.
    OpcUa_Variant_Initialize(&value);
    value.Datatype = OpcUaType_Int32;
    value.Value.Int32 = 12;
    // Attached through x alone; y, made earlier, and a fresh read of v[0] must both show 12.
    x->attach(value);
    EXPECT_EQ(text("y.toString() + ' ' + v[0].toString()"), "12 12");
}

TEST_F(ArrayBindingTest, StringElements)
{
    eval("var s = new UaStrings(2);");
    EXPECT_TRUE(eval("s[5]").isUndefined());
    // An index beyond the 1000-element step also gives undefined, since a string read asks for no
    // growth.
    EXPECT_TRUE(eval("s[5000]").isUndefined());
    EXPECT_EQ(eval("s.length").toInt32(), 2) << "reading past the end does not grow a string array";
    // The first assignment grows the array from 2 to 6. Values are stored as their script text,
    // and the untouched slots 3 and 4 become empty strings, not undefined.
    eval("s[5] = 12.5; s[0] = true; s[1] = undefined; s[2] = null;");
    EXPECT_EQ(text("s"), "Size: 6 [0] = true|[1] = undefined|[2] = null|[3] = |[4] = |[5] = 12.5");
    EXPECT_EQ(text("typeof s[3] + s[3].length"), "string0");
    EXPECT_EQ(error("var n = new UaStrings(); n[999] = 'x'"),
              "RangeError: UaStrings: Trying to access element 999. This would require the array to resize to 1000 "
              "elements. Increase size by more than 1000 elements not allowed in one step.");
    // Uses the n left by the refused write. Its stored size is still -1, so index 998 needs
    // exactly 1000 more elements.
    EXPECT_EQ(error("n[998] = 'x'"), "");

    // valueOf hands out the handle itself, with its slots.
    eval("var h = s.valueOf(); var t = new UaStrings(1); t[0] = 'a';");
    // On the handle size is a method, whereas on the script array it is a property.
    EXPECT_EQ(eval("h.size()").toInt32(), 6);
    // equals accepts a script array as its argument. The clone of t must still compare equal to t.
    EXPECT_TRUE(isTrue("h.equals(s) && !h.equals(t) && t.valueOf().clone().valueOf().equals(t)"));
    // The + operator asks valueOf first. That gives an object, not a primitive, so the script
    // rules go on to toString.
    EXPECT_EQ(text("'' + s"), text("s.toString()")) << "the string conversion still ends in toString";
    // Called on a foreign object, the prototype functions find no array and give undefined or an
    // empty text instead of raising an error.
    EXPECT_TRUE(eval("s.__proto__.valueOf.call({})").isUndefined());
    EXPECT_EQ(text("s.__proto__.toString.call({})"), "");
}

TEST_F(ArrayBindingTest, EnumerationYieldsTheIndexes)
{
    for (const QString& name : m_arrays)
    {
        EXPECT_EQ(text(QStringLiteral("var names = []; for (var i in new %1(3)) names.push(i); names.join(',')").arg(name)),
                  "0,1,2")
            << name.toStdString();
        // Built without an argument, the array has a stored size of -1, which must yield no index
        // at all.
        EXPECT_EQ(text(QStringLiteral("var none = []; for (var i in new %1()) none.push(i); none.length").arg(name)), "0");
    }
}

// The converters of "UaNodeIdsClass*": a value of another kind raises the
// TypeError; a handle whose global constructor a script has replaced cannot
// be handed over and is freed.
TEST_F(ArrayBindingTest, Converters)
{
    engine().globalObject().setProperty(
        QStringLiteral("takeNodeIds"), engine().newFunction([](QScriptContext* context, QScriptEngine*) {
            // For a value of another kind the cast itself raises the TypeError, so the script sees
            // that error rather than this return value.
            return QScriptValue(qscriptvalue_cast<UaNodeIdsClass*>(context->argument(0)) != nullptr);
        }));
    EXPECT_TRUE(isTrue("takeNodeIds(new UaNodeIds(1))"));
    for (const char* other : {"new UaInt32s(1)", "5", "null", "new UaNodeId()"})
        EXPECT_TRUE(error(QStringLiteral("takeNodeIds(%1)").arg(QLatin1String(other))).startsWith("TypeError: ")) << other;

    // A null handle gives an array object without an array: its indexes
    // raise the TypeError, its text is empty.
    engine().globalObject().setProperty(QStringLiteral("none"),
                                        engine().toScriptValue(static_cast<UaNodeIdsClass*>(nullptr)));
    EXPECT_EQ(text("typeof none"), "object");
    EXPECT_EQ(text("String(none)"), "");
    EXPECT_TRUE(error("none.length").startsWith("TypeError: "));
    EXPECT_TRUE(error("none[0]").startsWith("TypeError: "));

    const QScriptValue handed = engine().toScriptValue(new UaNodeIdsClass(2));
    EXPECT_EQ(handed.toString(), "Size: 2 [0] = i=0|[1] = i=0");
    // Replaces the constructor for the rest of this engine's life, so it has to come after the
    // checks that use UaNodeIds.
    eval("UaNodeIds = 5;");
    // Undefined, never an invalid value: a property read hands it on.
    EXPECT_TRUE(engine().toScriptValue(new UaNodeIdsClass(2)).isUndefined());
}

// Growth that cannot get its storage is a script error, and the array stays
// as it was.
TEST_F(ArrayBindingTest, GrowthWithoutMemory)
{
    // Both arrays are made before allocation starts to fail, so that only their growth meets the
    // failure.
    eval("var a = new UaInt32s(2); var s = new UaStrings(1);");
    failAllocationsFrom(0);
    // Index 500 needs 501 elements, 499 more than the array has. That is within the step and the
    // limit, so the memory error is reached and not a RangeError.
    const QString numbersError = error("a[500] = 1");
    const QString stringsError = error("s.length = 10");
    // The messages are compared only after allocation works again, which keeps the failure to the
    // two growths.
    allowAllocations();
    EXPECT_EQ(numbersError, "Error: UaInt32s: Not enough memory for an array of 501 elements.");
    EXPECT_EQ(stringsError, "Error: UaStrings: Not enough memory for an array of 10 elements.");
    EXPECT_EQ(text("a.length + ' ' + s.length"), "2 1");
}
