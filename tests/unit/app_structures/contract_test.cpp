// The contract every generated structure wrapper keeps, run over all of them:
// construction from scripts, the default text, properties that read back what
// was written, clones that equal their source and own their values, the way
// into the stack's C structure and back, and save then load.
#include <QDataStream>
#include <QMetaProperty>

#include "structtest.h"
#include "uastructfields.h"
#include "uastructpayload.h"

namespace
{
class StructureContractTest : public StructTest
{
};

// Whether a type holds, anywhere below it, a field whose null and empty
// forms cannot both come back from the stack through a script property.
bool holdsUnscriptedArray(const UaStructSpec& spec)
{
    // Walks the fields depth first and stops at the first match. The kind is recognised by the
    // address of its descriptor. Nested specs must not lead back to themselves, or the recursion
    // would not end.
    for (int i = 0; i < spec.fieldCount; ++i)
    {
        const UaFieldSpec& field = spec.fields[i];
        if (field.kind == &uaPendingExtensionObjectArrayField)
            return true;
        // A nested structure, or the element of an array of structures.
        if (field.nested && holdsUnscriptedArray(*field.nested))
            return true;
    }
    return false;
}

TEST_F(StructureContractTest, ScriptConstructorsGiveDefaultsOrDeepCopies)
{
    for (const UaStructSpec* spec : specs())
    {
        const QString name = scriptName(spec);
        SCOPED_TRACE(name.toStdString());
        HeldPayload fresh = hold(spec->create());
        const QString defaultText = fresh->toString();
        EXPECT_EQ(text(QStringLiteral("new %1().toString()").arg(name)), defaultText);
        EXPECT_EQ(text(QStringLiteral("String(%1())").arg(name)), defaultText) << "called without new";
        // Arguments the constructor cannot copy from, a number or another type's wrapper, give a
        // default value.
        EXPECT_EQ(text(QStringLiteral("new %1(5).toString()").arg(name)), defaultText);
        EXPECT_EQ(text(QStringLiteral("new %1(new UaNodeId()).toString()").arg(name)), defaultText);
        EXPECT_EQ(eval(QStringLiteral("new %1()").arg(name)).toQObject()->metaObject()->className(),
                  (name + QStringLiteral("Class")).toStdString());

        eval(QStringLiteral("var v = new %1()").arg(name));
        fill(QStringLiteral("v"));
        const QString filledText = text(QStringLiteral("v.toString()"));
        EXPECT_EQ(text(QStringLiteral("new %1(v).toString()").arg(name)), filledText);
        EXPECT_TRUE(isTrue(QStringLiteral("new %1(v).equals(v)").arg(name)));
        // Equal text and equals() would also hold for a shared payload, so the pointers are
        // compared to show that the copy has its own.
        EXPECT_NE(payload(QStringLiteral("new %1(v)").arg(name)), payload(QStringLiteral("v")));
    }
}

TEST_F(StructureContractTest, TextListsEveryFieldInOrder)
{
    for (const UaStructSpec* spec : specs())
    {
        SCOPED_TRACE(spec->name);
        HeldPayload fresh = hold(spec->create());
        QStringList entries;
        // Builds the format the spec should have. For a first field A the pattern becomes "A: %%2"
        // after the name and "A: %1" after the number, so fields A and B give "A: %1, B: %2".
        for (int i = 0; i < spec->fieldCount; ++i)
            entries << QStringLiteral("%1: %%2").arg(QLatin1String(spec->fields[i].name)).arg(i + 1);
        EXPECT_EQ(QLatin1String(spec->format), entries.join(QStringLiteral(", ")));
        // Every property is a field, in field order, under the field's name.
        QObject* handle = spec->createHandle(fresh.get());
        const QMetaObject* meta = handle->metaObject();
        // Both lists are walked once, forwards. Fields without a property are stepped over: with
        // fields A, B, C and properties A, C, field goes from 0 past 1 to 2. A property that is
        // unknown or out of order finds no match in the rest, runs field up to fieldCount and
        // fails.
        int field = 0;
        // Starting at propertyOffset leaves out properties inherited from base classes, such as
        // QObject's objectName.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i, ++field)
        {
            while (field < spec->fieldCount && QLatin1String(spec->fields[field].name) != QLatin1String(meta->property(i).name()))
                ++field;
            EXPECT_LT(field, spec->fieldCount) << meta->property(i).name();
        }
        // The handle was created here and not by a script, so the test frees it itself, while
        // fresh still holds the payload.
        delete handle;
    }
}

TEST_F(StructureContractTest, PropertiesReadBackWhatWasWritten)
{
    // Per property type: the value written and what reads back.
    struct Case
    {
        const char* type;
        const char* written;
        const char* read;
    };
    // The written column is script source and the read column the resulting text, hence the quotes
    // on one side only. 4294967295 is the largest 32-bit unsigned value and would not survive a
    // passage through a signed int.
    const Case cases[] = {
        {"bool", "true", "true"},          {"uchar", "255", "255"},
        {"short", "-2", "-2"},             {"int", "-7", "-7"},
        {"uint", "4294967295", "4294967295"}, {"qlonglong", "-5", "-5"},
        {"double", "0.5", "0.5"},          {"QString", "'text'", "text"},
    };
    int checked = 0;
    for (const UaStructSpec* spec : specs())
    {
        const QString name = scriptName(spec);
        SCOPED_TRACE(name.toStdString());
        eval(QStringLiteral("var v = new %1()").arg(name));
        const QMetaObject* meta = eval(QStringLiteral("v")).toQObject()->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        {
            const QMetaProperty property = meta->property(i);
            const QString at = QStringLiteral("v.") + QLatin1String(property.name());
            SCOPED_TRACE(property.name());
            const QString type = QLatin1String(property.typeName());
            // Wrapper properties have pointer types. Cutting the six characters of "Class*" leaves
            // the script constructor's name: UaThingClass* becomes UaThing.
            if (type.endsWith(QLatin1Char('*')))
            {
                // A wrapper of the field's type is shared; a number is refused.
                const QString other = type.left(type.size() - 6);
                const QString before = text(at + QStringLiteral(".toString()"));
                EXPECT_EQ(error(at + QStringLiteral(" = 5")).left(10), QStringLiteral("TypeError:"));
                EXPECT_EQ(text(at + QStringLiteral(".toString()")), before);
                // For arrays, sharing is shown by changing n after the assignment: its growth to 3
                // must be visible through the property. Other types are compared with equals(),
                // and structures by payload pointer as well.
                eval(QStringLiteral("var n = new %1(); %2 = n").arg(other, at));
                if (isArrayName(other))
                    EXPECT_TRUE(isTrue(QStringLiteral("n.size = 3; %1.length == 3").arg(at))) << "the array is shared";
                else
                    EXPECT_TRUE(isTrue(QStringLiteral("%1.equals(n)").arg(at)));
                // The StructTest qualifier is needed because the loop variable spec hides the
                // function. A type without a structure spec gives null and skips the pointer
                // check.
                if (StructTest::spec(other.mid(2)))
                    EXPECT_EQ(payload(at), payload(QStringLiteral("n"))) << "the structure is shared";
                ++checked;
                continue;
            }
            // A property type without a row is passed over silently, so covering a new type takes
            // a row in cases.
            for (const Case& c : cases)
            {
                if (type != QLatin1String(c.type))
                    continue;
                eval(QStringLiteral("%1 = %2").arg(at, QLatin1String(c.written)));
                EXPECT_EQ(text(at), QLatin1String(c.read));
                ++checked;
            }
        }
    }
    // The loops would also pass if they reached no property at all; this makes that case fail.
    EXPECT_GT(checked, 0);
}

TEST_F(StructureContractTest, CloneOwnsItsValues)
{
    for (const UaStructSpec* spec : specs())
    {
        const QString name = scriptName(spec);
        SCOPED_TRACE(name.toStdString());
        eval(QStringLiteral("var v = new %1()").arg(name));
        fill(QStringLiteral("v"));
        const QString before = text(QStringLiteral("v.toString()"));
        eval(QStringLiteral("var c = v.clone()"));
        EXPECT_TRUE(isTrue(QStringLiteral("c.equals(v) && v.equals(c) && v.equals(v)")));
        EXPECT_NE(payload(QStringLiteral("c")), payload(QStringLiteral("v")));
        // Whatever the clone holds goes back to its default; the original
        // keeps its values.
        HeldPayload fresh = hold(spec->create());
        QObject* clone = eval(QStringLiteral("c")).toQObject();
        const QMetaObject* meta = clone->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        {
            const QMetaProperty property = meta->property(i);
            const QString type = QLatin1String(property.typeName());
            const QString at = QStringLiteral("c.") + QLatin1String(property.name());
            if (type.endsWith(QLatin1Char('*')))
            {
                // Emptying the clone's array in place, instead of assigning a new one, would empty
                // the original's too if the two shared it.
                const QString other = type.left(type.size() - 6);
                // A new default value, or an emptied array of its own.
                if (isArrayName(other))
                    eval(at + QStringLiteral(".size = 0"));
                else
                    eval(QStringLiteral("%1 = new %2()").arg(at, other));
            }
            else
            {
                // 0 serves the types other than strings: a bool takes it as false, a number as
                // zero.
                eval(QStringLiteral("%1 = %2").arg(at, type == QLatin1String("QString") ? QStringLiteral("''")
                                                                                           : QStringLiteral("0")));
            }
        }
        // The reset clone must differ from v only where fill had changed the text; a type still at
        // its default text may equal its clone.
        EXPECT_EQ(text(QStringLiteral("v.toString()")), before);
        if (before != fresh->toString())
            EXPECT_FALSE(isTrue(QStringLiteral("c.equals(v)")));
    }
}

TEST_F(StructureContractTest, StackStructureRoundTrip)
{
    for (const UaStructSpec* spec : specs())
    {
        const QString name = scriptName(spec);
        SCOPED_TRACE(name.toStdString());
        eval(QStringLiteral("var v = new %1()").arg(name));
        fill(QStringLiteral("v"));
        UaStructPayload* original = payload(QStringLiteral("v"));
        ASSERT_NE(original, nullptr);

        CValue c(*spec);
        ASSERT_EQ(original->copyToC(c.data()), OpcUa_Good);
        HeldPayload copied = hold(spec->createFromC(c.data()));
        // A default value may be empty in its C form as well, so only a changed one must show
        // content. Testing after createFromC also shows that reading leaves the C value filled.
        if (original->toString() != hold(spec->create())->toString())
            EXPECT_FALSE(c.isEmpty());
        // For the types left out, a null array and an empty one may not be told apart after the
        // round trip, so they are held to equal text only.
        if (!holdsUnscriptedArray(*spec))
            EXPECT_TRUE(copied->sameFields(*original));
        EXPECT_EQ(copied->toString(), original->toString());

        // attach takes the content over in place and leaves the C value
        // empty; a copyTo over a filled C value frees what it held.
        ASSERT_EQ(original->copyToC(c.data()), OpcUa_Good);
        HeldPayload attached = hold(spec->create());
        attached->attachC(c.data());
        EXPECT_TRUE(c.isEmpty());
        // The comparison is with copied, not original: both came through the C structure, so it
        // can be asked of the types exempted above too.
        EXPECT_TRUE(attached->sameFields(*copied));
    }
}

TEST_F(StructureContractTest, SaveThenLoadGivesAnEqualValue)
{
    for (const UaStructSpec* spec : specs())
    {
        const QString name = scriptName(spec);
        SCOPED_TRACE(name.toStdString());
        eval(QStringLiteral("var v = new %1()").arg(name));
        fill(QStringLiteral("v"));
        const UaStructPayload* original = payload(QStringLiteral("v"));
        const QByteArray bytes = saved(*original);
        HeldPayload loaded = hold(spec->create());
        QDataStream in(bytes);
        traceStream(in);
        EXPECT_TRUE(loaded->load(in, 0));
        // load must consume exactly what was saved; bytes left over would be taken for the start
        // of whatever follows in a longer stream.
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(loaded->toString(), original->toString());
        EXPECT_TRUE(loaded->sameFields(*original));
        // Saving again catches a difference in the stored form that neither the text nor the field
        // comparison shows.
        EXPECT_EQ(saved(*loaded), bytes);
    }
}
} // namespace
