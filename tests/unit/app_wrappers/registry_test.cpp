// The registry lists every wrapper and array, and installing them gives an
// engine its global constructors.
#include "qvoserializeuaobject.h"
#include "scripttest.h"
#include "uaint32s.h"
#include "uanodeids.h"
#include "uanodeidclass.h"
#include "uascriptregistry.h"
#include "uastrings.h"
#include "ualocalizedtextclass.h"

namespace
{
using RegistryTest = ScriptTest;
} // namespace

TEST_F(RegistryTest, EveryTypeHasItsGlobalConstructor)
{
    QStringList classes;
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        classes << entry.className;
    for (const char* name : {"UaByteStringClass", "UaDataValueClass", "UaDateTimeClass", "UaDiagnosticInfoClass",
                             "UaExpandedNodeIdClass", "UaGuidClass", "UaLocalizedTextClass", "UaNodeIdClass",
                             "UaQualifiedNameClass", "UaStatusCodeClass", "UaVariantClass", "UaXmlElementClass"})
    {
        EXPECT_TRUE(classes.contains(QLatin1String(name))) << name;
        const QString global = QString::fromLatin1(name).chopped(5);
        EXPECT_EQ(text(QStringLiteral("typeof %1").arg(global)), "function") << name;
    }

    QStringList arrays;
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
    {
        arrays << entry.arrayName;
        EXPECT_EQ(text(QStringLiteral("typeof %1").arg(entry.arrayName)), "function") << entry.arrayName.toStdString();
        EXPECT_EQ(text(QStringLiteral("new %1(1).length").arg(entry.arrayName)), "1") << entry.arrayName.toStdString();
    }
    // The numeric and string arrays first, in their fixed order; the others
    // by their element class.
    EXPECT_EQ(arrays.mid(0, 12).join(QLatin1Char(',')),
              "UaBooleans,UaSBytes,UaBytes,UaInt16s,UaUInt16s,UaInt32s,UaUInt32s,UaInt64s,UaUInt64s,UaFloats,UaDoubles,"
              "UaStrings");
    const QStringList others = arrays.mid(12);
    for (const char* name : {"UaByteStrings", "UaDataValues", "UaDateTimes", "UaDiagnosticInfos", "UaExpandedNodeIds",
                             "UaGuids", "UaLocalizedTexts", "UaNodeIds", "UaQualifiedNames", "UaStatusCodes", "UaVariants",
                             "UaXmlElements"})
        EXPECT_TRUE(others.contains(QLatin1String(name))) << name;
    QStringList sorted = others;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.chopped(1) + "Class" < b.chopped(1) + "Class"; });
    EXPECT_EQ(others, sorted);
}

// The persistence interface answers a cast by name on the wrappers, the arrays
// of wrapped values and the string array; the numeric arrays are no part of it.
TEST_F(RegistryTest, PersistenceInterfaceByName)
{
    UaNodeIdClass nodeId;
    UaNodeIdsClass nodeIds;
    UaStringsClass strings;
    UaInt32sClass numbers;
    EXPECT_NE(nodeId.qt_metacast("QvoSerializeUaObject"), nullptr);
    EXPECT_NE(nodeIds.qt_metacast("QvoSerializeUaObject"), nullptr);
    EXPECT_NE(strings.qt_metacast("QvoSerializeUaObject"), nullptr);
    EXPECT_EQ(numbers.qt_metacast("QvoSerializeUaObject"), nullptr);
    EXPECT_NE(nodeId.qt_metacast("UaNodeIdClass"), nullptr);
    EXPECT_EQ(QMetaType::type("UaNodeIdClass*") != QMetaType::UnknownType, true);
}

// DataValue, LocalizedText and QualifiedName are also value meta-types for
// native code: a QVariant holds a copy of its own, made by meta-type id from
// another value or from nothing.
TEST_F(RegistryTest, ValueMetaTypesCopyDeeply)
{
    UaLocalizedTextClass text;
    text.setText(QStringLiteral("Pump"));
    const QVariant held = QVariant::fromValue(text);
    const UaLocalizedTextClass back = held.value<UaLocalizedTextClass>();
    EXPECT_TRUE(back == text);
    EXPECT_NE(static_cast<UaLocalizedTextPrivate*>(back), static_cast<UaLocalizedTextPrivate*>(text));

    for (const char* name : {"UaDataValueClass", "UaLocalizedTextClass", "UaQualifiedNameClass"})
    {
        const int id = QMetaType::type(name);
        ASSERT_NE(id, QMetaType::UnknownType) << name;
        void* made = QMetaType::create(id);
        EXPECT_EQ(static_cast<QObject*>(made)->metaObject()->className(), QByteArray(name));
        QMetaType::destroy(id, made);
    }
}
