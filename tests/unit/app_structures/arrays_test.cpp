// The arrays of structures: instances of the script array template over a
// structure element, one per element type that stands in an array.
#include "structtest.h"
#include "uastructpayload.h"
#include "uastructures.h"

namespace
{
class StructureArrayTest : public StructTest
{
};

TEST_F(StructureArrayTest, EveryArrayIndexesSizesAndRefusesAsTheTemplateSays)
{
    const QList<UaArrayScriptClassEntry> arrays = uaGeneratedStructureArrayScriptClasses();
    ASSERT_FALSE(arrays.isEmpty());
    for (const UaArrayScriptClassEntry& entry : arrays)
    {
        const QString name = entry.arrayName;
        // The names are tied by pattern: an array UaThings would hold UaThing, whose class is
        // UaThingClass and whose spec is looked up as Thing, without the two-letter prefix.
        const QString element = name.left(name.size() - 1);
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(entry.elementClassName, element + QStringLiteral("Class"));
        const UaStructSpec* elementSpec = spec(element.mid(2));
        ASSERT_NE(elementSpec, nullptr);
        // A default element made straight from the spec gives the text that elements made by
        // scripts must match.
        HeldPayload fresh = hold(elementSpec->create());

        eval(QStringLiteral("var a = new %1()").arg(name));
        // A new array is null, not empty: its text gives size -1 while length reports 0.
        EXPECT_EQ(text(QStringLiteral("a.toString()")), QStringLiteral("Size: -1 "));
        EXPECT_EQ(eval(QStringLiteral("a.length")).toInt32(), 0);
        EXPECT_EQ(text(QStringLiteral("%1(2).toString()").arg(name)),
                  QStringLiteral("Size: 2 [0] = %1|[1] = %1").arg(fresh->toString()));

        // Reading past the end grows the array with default elements of the
        // element's own script type.
        EXPECT_EQ(text(QStringLiteral("a[1].toString()")), fresh->toString());
        // The array had length 0, so reading index 1 made it 1 + 1 = 2 long, with a[0] created on
        // the way.
        EXPECT_EQ(eval(QStringLiteral("a.size")).toInt32(), 2);
        EXPECT_EQ(eval(QStringLiteral("a[0]")).toQObject()->metaObject()->className(),
                  (element + QStringLiteral("Class")).toStdString());

        // A written element is shared; anything else is dropped.
        eval(QStringLiteral("var e = new %1(); a[0] = e").arg(element));
        // Equal payload pointers mean that the slot and e refer to one structure, not to two equal
        // copies.
        EXPECT_EQ(payload(QStringLiteral("a[0]")), payload(QStringLiteral("e")));
        eval(QStringLiteral("a[1] = new UaNodeId()"));
        EXPECT_EQ(text(QStringLiteral("a[1].toString()")), fresh->toString());

        EXPECT_EQ(error(QStringLiteral("a[-1]")),
                  QStringLiteral("RangeError: %1: Trying to access element -1. Can't access index < 0.").arg(name));
        EXPECT_EQ(error(QStringLiteral("a.size = -2")),
                  QStringLiteral("RangeError: %1: Trying to resize array to size -2. Size can't be negative.").arg(name));
        // The limit counts the elements added: from size 2, 1003 would add 1001 and is refused,
        // while 1002 adds exactly 1000 and passes at the end of the round.
        EXPECT_EQ(error(QStringLiteral("a.length = 1003")),
                  QStringLiteral("RangeError: %1: Trying to resize array to size 1003. Increase size by more than 1000 "
                                 "elements not allowed in one step.")
                      .arg(name));
        // Index 1002 needs size 1003, so a read meets the same limit as a resize.
        EXPECT_EQ(error(QStringLiteral("a[1002]")),
                  QStringLiteral("RangeError: %1: Trying to access element 1002. This would require the array to resize "
                                 "to 1003 elements. Increase size by more than 1000 elements not allowed in one step.")
                      .arg(name));
        // None of the four refusals may have changed the size.
        EXPECT_EQ(eval(QStringLiteral("a.size")).toInt32(), 2);
        EXPECT_TRUE(isTrue(QStringLiteral("a.size = 1002; a.length == 1002")));
    }
}
} // namespace
