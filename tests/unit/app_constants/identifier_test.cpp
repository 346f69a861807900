// The script object "Identifier": the standard's numeric NodeIds by name.
#include <QScriptEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include "constantstables.h"
#include "opcua_encodeabletype.h"
#include "opcua_types.h"
#include "scripttest.h"
#include "uadefinesclass.h"

namespace
{
using IdentifierTest = ScriptTest;

// Looks a name up from C++ without evaluating a script. A missing name, or a missing "Identifier"
// object, ends as -1, so the caller's comparison fails with a visible number.
int identifier(QScriptEngine& engine, const QString& name)
{
    const QScriptValue value = engine.globalObject().property(QStringLiteral("Identifier")).property(name);
    // The type is tested first because toInt32() turns undefined into 0, which would hide that the
    // name is missing.
    return value.isNumber() ? value.toInt32() : -1;
}
} // namespace

// These numbers are written out by hand, so they can catch a wrong row in the table. The
// row-by-row test below takes its expectation from the same table and would agree with the
// mistake.
TEST_F(IdentifierTest, KnownNodes)
{
    const struct
    {
        const char* name;
        int value;
    } cases[] = {
        {"Boolean", 1},
        {"BaseDataType", 24},
        {"ProgramDiagnosticType", 2380},
        {"OpcUa_BinarySchema_DoubleComplexNumberType", 12186},
        {"Server", 2253},
        {"Server_NamespaceArray", 2255},
        {"Server_ServerStatus", 2256},
        {"Server_ServerStatus_State", 2259},
        {"RootFolder", 84},
        {"ObjectsFolder", 85},
        {"HierarchicalReferences", 33},
        {"Organizes", 35},
        {"HasComponent", 47},
        {"DefaultBinary", 3062},
        {"DefaultXml", 3063},
        {"ReadRequest_Encoding_DefaultBinary", 631},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QStringLiteral("Identifier.%1").arg(QLatin1String(c.name))), QString::number(c.value)) << c.name;
}

// Enumerating the object gives the table's names in its order with their
// numbers, and nothing else.
TEST_F(IdentifierTest, EveryRowOfTheTableInOrder)
{
    const NamedValues table = identifierTable();
    QStringList expected;
    for (const auto& row : table)
        expected << row.first + QLatin1Char('=') + QString::number(row.second);
    // A value that is no number is written as its type, so a stray function would show up as
    // "name=function". The loop also visits inherited enumerable properties, so those would be
    // noticed as well.
    const QString seen = text(QStringLiteral("var rows = [];"
                                             "for (var name in Identifier)"
                                             "  rows.push(name + '=' + (typeof Identifier[name] == 'number' ?"
                                             "                          Identifier[name] : typeof Identifier[name]));"
                                             "rows.join(',')"));
    EXPECT_EQ(seen.split(QLatin1Char(',')), expected);
    // Both sides above come from the one table and would shrink together if rows were lost. This
    // count has to change with each row added or removed.
    EXPECT_EQ(table.size(), 2019);
}

// The stack's type descriptions and "Identifier" agree on the number of
// each type and of its two encodings.
TEST_F(IdentifierTest, AgreesWithTheStacksTypes)
{
    int types = 0;
    // The array ends with a null pointer, which is what stops the loop.
    for (OpcUa_EncodeableType** type = OpcUa_KnownEncodeableTypes; *type; ++type, ++types)
    {
        const QString name = QLatin1String((*type)->TypeName);
        EXPECT_EQ(identifier(engine(), name), static_cast<int>((*type)->TypeId)) << (*type)->TypeName;
        // For the type ReadRequest this looks up "ReadRequest_Encoding_DefaultBinary", which is
        // 631 in the known nodes above.
        EXPECT_EQ(identifier(engine(), name + QLatin1String("_Encoding_DefaultBinary")),
                  static_cast<int>((*type)->BinaryEncodingTypeId))
            << (*type)->TypeName;
        EXPECT_EQ(identifier(engine(), name + QLatin1String("_Encoding_DefaultXml")),
                  static_cast<int>((*type)->XmlEncodingTypeId))
            << (*type)->TypeName;
    }
    // With an empty list the loop would compare nothing and the test would pass, hence the count.
    EXPECT_GT(types, 0);
}

TEST_F(IdentifierTest, ReadOnlyButDeletable)
{
    EXPECT_TRUE(eval(QStringLiteral("Identifier.NoSuchNode")).isUndefined());
    // The assignment is dropped without an exception, otherwise the second expression would not be
    // reached.
    EXPECT_EQ(text(QStringLiteral("Identifier.Server = 1; Identifier.Server")), "2253");
    EXPECT_EQ(text(QStringLiteral("Identifier.Server_ServerStatus")), "2256");
    // Deleting comes last, since the checks before it need the property. The next line asks again
    // in a separate evaluation to show that it stays gone.
    EXPECT_EQ(text(QStringLiteral("delete Identifier.Server; typeof Identifier.Server")), "undefined");
    EXPECT_EQ(text(QStringLiteral("typeof Identifier.Server")), "undefined");
}

// The global itself: assignments leave the one object in place, and it is
// enumerable and deletable like any read-only property.
TEST_F(IdentifierTest, ReadOnlyGlobal)
{
    // The && gives the number only if the object is still the same one, and false otherwise. The
    // third form assigns from inside a function, where the name is found through the scope chain.
    for (const char* assignment : {"Identifier = 1", "this.Identifier = 1", "(function () { Identifier = {} })()"})
        EXPECT_EQ(text(QStringLiteral("var before = Identifier; %1; Identifier === before && Identifier.Server")
                           .arg(QLatin1String(assignment))),
                  "2253")
            << assignment;
    EXPECT_TRUE(isTrue(QStringLiteral("var found = false; for (var name in this) found = found || name == 'Identifier';"
                                      "found")));
    EXPECT_EQ(text(QStringLiteral("delete Identifier; typeof Identifier")), "undefined");
}

// A deletion in the fixture's engine must not reach a second one. That engine is made here without
// the fixture, so it needs its own call of registerIdentifiers().
TEST_F(IdentifierTest, FreshForEachEngine)
{
    eval(QStringLiteral("delete Identifier.Server"));
    QScriptEngine next;
    UaDefinesClass::registerIdentifiers(&next);
    EXPECT_EQ(next.evaluate(QStringLiteral("Identifier.Server")).toInt32(), 2253);
}
