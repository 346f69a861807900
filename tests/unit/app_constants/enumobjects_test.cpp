// The enumeration objects every engine gets: their names and order, their
// members as scripts read them, read-only members and "toString".
#include <QMetaEnum>
#include <QScriptEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include "constantstables.h"
#include "scripttest.h"
#include "uadefinesclass.h"
#include "uascriptenums.h"
#include "uascriptregistry.h"

namespace
{
// What is expected of one global: its name, how many keys its meta-enum has, and whether it brings
// a "toString" of its own.
struct PublishedObject
{
    const char* name;
    int members;
    bool toString;
};

// The objects in the order scripts see them appear.
const PublishedObject s_published[] = {
    {"AccessLevel", 8, true},
    {"ApplicationType", 4, true},
    {"Attribute", 22, true},
    {"AttributeWriteMask", 23, true},
    {"AxisScaleEnumeration", 3, true},
    {"BrowseDirection", 3, true},
    {"BrowseResultMask", 10, true},
    {"BuiltInType", 26, true},
    {"ComplianceLevel", 4, true},
    {"DataChangeTrigger", 3, true},
    {"DeadbandType", 3, true},
    {"DiagnosticsMask", 24, true},
    {"EnumeratedTestType", 3, true},
    {"EventNotifier", 4, true},
    {"ExceptionDeviationFormat", 5, true},
    {"ExtensionObjectEncoding", 4, true},
    {"FilterOperator", 18, true},
    {"HistoryUpdateType", 4, true},
    {"IdType", 4, true},
    {"IdentifierType", 4, true},
    {"MessageSecurityMode", 4, true},
    {"MinimumSamplingInterval", 2, true},
    {"ModelChangeStructureVerbMask", 5, true},
    {"MonitoringMode", 3, true},
    {"NodeAttributesMask", 32, true},
    {"NodeClass", 9, true},
    {"PerformUpdateType", 4, true},
    {"RedundancySupport", 6, true},
    {"SecurityTokenRequestType", 2, true},
    {"ServerState", 8, true},
    {"StackStatusCode", 11, false},
    {"StatusCode", 219, false},
    {"TimestampsToReturn", 4, true},
    {"UserTokenType", 4, true},
    {"ValueRank", 6, true},
    {"VariantArrayType", 3, true},
};

using EnumObjectsTest = ScriptTest;

// The offset skips enumerators inherited from base classes, so this is the first one the holder
// class declares itself. A holder must therefore declare its published enumeration before any
// other.
QString enumerationName(const UaScriptEnumeration& entry)
{
    return QLatin1String(entry.holder->enumerator(entry.holder->enumeratorOffset()).name());
}
} // namespace

// Checks the order twice, in the C++ list and in the engine's global object, then compares each
// entry with its table row. The position in the list selects the row, so a wrong order would also
// show up as wrong member counts.
TEST_F(EnumObjectsTest, PublishedInOrderWithTheirTextFunctions)
{
    QStringList expected;
    for (const PublishedObject& object : s_published)
        expected << QLatin1String(object.name);

    const QList<UaScriptEnumeration>& entries = uaScriptEnumerations();
    QStringList listed;
    for (const UaScriptEnumeration& entry : entries)
        listed << enumerationName(entry);
    EXPECT_EQ(listed, expected);

    // The globals appear in that order among the engine's other globals.
    const QStringList seen = text(QStringLiteral("var names = []; for (var name in this) names.push(name); names"))
                                 .split(QLatin1Char(','));
    // The loop in the script also meets the engine's other globals, among them its own variables.
    // Keeping just the expected names leaves their relative order to compare.
    QStringList published;
    for (const QString& name : seen)
    {
        if (expected.contains(name))
            published << name;
    }
    EXPECT_EQ(published, expected);

    // Bounded by both lists, since a failed EXPECT above does not stop the test and the two could
    // differ in length.
    for (int i = 0; i < entries.size() && i < expected.size(); ++i)
    {
        const PublishedObject& object = s_published[i];
        const QMetaEnum enumeration = entries.at(i).holder->enumerator(entries.at(i).holder->enumeratorOffset());
        EXPECT_EQ(enumeration.keyCount(), object.members) << object.name;
        // Mask enumerations, too, are declared as plain enums and not as flags.
        EXPECT_FALSE(enumeration.isFlag()) << object.name;
        EXPECT_EQ(entries.at(i).toString != nullptr, object.toString) << object.name;
        const QString name = QLatin1String(object.name);
        if (object.toString)
        {
            EXPECT_EQ(text(QStringLiteral("typeof %1.toString").arg(name)), "function") << object.name;
            EXPECT_EQ(text(QStringLiteral("%1.toString.length").arg(name)), "0") << object.name;
        }
        else
        {
            // The engine's own text conversion, not a member name.
            EXPECT_FALSE(isTrue(QStringLiteral("%1.hasOwnProperty('toString')").arg(name))) << object.name;
            // "Good" is the name of status code 0, so getting it would mean that a member lookup
            // had been installed after all.
            EXPECT_NE(text(QStringLiteral("%1.toString(0)").arg(name)), "Good") << object.name;
        }
    }
}

// Every member of every object reads as its value from a script, and every
// member's value reads back as its key through "toString".
TEST_F(EnumObjectsTest, MembersAsTheTablesHoldThem)
{
    const QList<EnumTableRow> rows = publishedEnumerations();
    // Checks that tables and objects agree in number. Their order differs, as the tables put the
    // status codes last, so the loop goes by name and not by position.
    ASSERT_EQ(rows.size(), static_cast<int>(sizeof(s_published) / sizeof(s_published[0])));
    for (const EnumTableRow& row : rows)
    {
        // Builds one script for a whole enumeration, such as "[NodeClass.View,...].join(',')",
        // instead of one evaluation per member. A missing member is undefined and joins as an
        // empty text, so it still shows up as a difference.
        QStringList reads;
        QStringList expected;
        for (const auto& member : row.members)
        {
            reads << QStringLiteral("%1.%2").arg(row.name, member.first);
            expected << QString::number(member.second);
        }
        EXPECT_EQ(text(QStringLiteral("[%1].join(',')").arg(reads.join(QLatin1Char(',')))), expected.join(QLatin1Char(',')))
            << row.name.toStdString();
        // The status code objects have no "toString" of their own, so the way back from value to
        // name is not tested for them.
        if (row.rule == QLatin1String("none"))
            continue;
        // Each value must lead back to exactly the name it came from, which holds only while no
        // two members of an enumeration share a value.
        for (const auto& member : row.members)
            EXPECT_EQ(text(QStringLiteral("%1.toString(%1.%2)").arg(row.name, member.first)), member.first)
                << row.name.toStdString();
    }
}

// Codes with the top bit set reach scripts as negative numbers, because enum members are signed:
// 0x80000000 is -2147483648 and 0x800A0000 is -2146828288. A script that compares with the
// unsigned value would never match.
TEST_F(EnumObjectsTest, SignedValues)
{
    EXPECT_EQ(eval(QStringLiteral("StatusCode.Bad")).toNumber(), -2147483648.0);
    EXPECT_EQ(eval(QStringLiteral("StatusCode.Good")).toNumber(), 0.0);
    EXPECT_EQ(eval(QStringLiteral("StatusCode.BadTimeout")).toNumber(), static_cast<double>(static_cast<qint32>(0x800A0000u)));
    EXPECT_EQ(eval(QStringLiteral("StackStatusCode.BadFileExists")).toNumber(),
              static_cast<double>(static_cast<qint32>(0x810C0000u)));
    EXPECT_EQ(eval(QStringLiteral("MinimumSamplingInterval.Indeterminate")).toNumber(), -1.0);
    EXPECT_EQ(eval(QStringLiteral("ValueRank.ScalarOrOneDimension")).toNumber(), -3.0);
    // A misspelt member gives undefined rather than a script error.
    EXPECT_TRUE(eval(QStringLiteral("NodeClass.NoSuchMember")).isUndefined());
}

// An assignment to a member is ignored without an error, and delete leaves the member in place.
// The limits in Constants differ here, as they can be deleted.
TEST_F(EnumObjectsTest, MembersAreReadOnly)
{
    EXPECT_EQ(text(QStringLiteral("AccessLevel.CurrentRead = 7; AccessLevel.CurrentRead")), "1");
    EXPECT_EQ(text(QStringLiteral("StatusCode.BadTimeout = 0; StatusCode.BadTimeout")),
              QString::number(static_cast<qint32>(0x800A0000u)));
    EXPECT_EQ(text(QStringLiteral("delete NodeClass.View; NodeClass.View")), "128");
    // "toString" and the global itself are ordinary properties.
    EXPECT_EQ(text(QStringLiteral("AccessLevel.toString = 5; AccessLevel.toString")), "5");
    // Overwriting the global hides the whole enumeration from the rest of this engine's scripts,
    // so it is the last step.
    EXPECT_EQ(text(QStringLiteral("NodeClass = 1; NodeClass")), "1");
}

// The objects have no constructor: calling one fails as a script error, and
// the engine carries on.
TEST_F(EnumObjectsTest, NoConstructor)
{
    // Both forms must raise an error, with "new" and as a plain call. The evaluation after them
    // shows that the object still works once the errors have occurred.
    EXPECT_FALSE(error(QStringLiteral("new AccessLevel()")).isEmpty());
    EXPECT_FALSE(error(QStringLiteral("AccessLevel(3)")).isEmpty());
    EXPECT_EQ(text(QStringLiteral("AccessLevel.toString(4)")), "HistoryRead");
}

// What one run changes is gone in the next engine.
TEST_F(EnumObjectsTest, FreshObjectsForEachEngine)
{
    // Four kinds of change in one run: a function replaced, a property added, a function deleted
    // and a whole object overwritten. Each has its own check in the second engine.
    eval(QStringLiteral("AccessLevel.toString = null; AccessLevel.extra = 1; delete NodeClass.toString; StatusCode = 0"));
    QScriptEngine next;
    // Only this one registration is made in the new engine, so it alone must supply all the
    // enumeration objects.
    UaDefinesClass::registerObjectType(&next);
    EXPECT_EQ(next.evaluate(QStringLiteral("AccessLevel.toString(1)")).toString(), "CurrentRead");
    EXPECT_TRUE(next.evaluate(QStringLiteral("AccessLevel.extra")).isUndefined());
    // A value made of several bits is spelled out member by member: 3 is 1 and 2, giving "Object |
    // Variable".
    EXPECT_EQ(next.evaluate(QStringLiteral("NodeClass.toString(3)")).toString(), "Object | Variable");
    EXPECT_EQ(next.evaluate(QStringLiteral("StatusCode.Bad")).toNumber(), -2147483648.0);
    EXPECT_FALSE(next.hasUncaughtException());
}

// Whoever sets up an engine by walking the class list registers in list order, so the last entry
// is the last one installed. A class added behind it would break this.
TEST_F(EnumObjectsTest, InstalledLastOfTheScriptClasses)
{
    const QList<UaScriptClassEntry> classes = uaScriptClasses();
    ASSERT_FALSE(classes.isEmpty());
    EXPECT_EQ(classes.last().className, "UaDefinesClass");
    // Compares the function pointer as well, so that an entry with the right name but another
    // class's function does not pass.
    EXPECT_EQ(classes.last().registerObjectType, &UaDefinesClass::registerObjectType);
}
