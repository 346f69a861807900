// The type map: a creation function for every wrapper pointer type the
// registry installs, and what the functions of each kind build.
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>

#include <gtest/gtest.h>

#include "detailstest.h"
#include "uaextensionobjectbody.h"
#include "uanodeidclass.h"
#include "uareadrequestclass.h"
#include "uascriptregistry.h"
#include "uastatuscodeclass.h"
#include "uatranslatebrowsepathstonodeidsrequestclass.h"

namespace
{
// The name is resolved to a meta-type id and the id to its function. An unregistered name gives id
// 0, which ends in null just like a registered type without an entry, so a result that is called
// unchecked relies on the type being mapped.
QvoDetailsCreateFunction creatorOf(const char* metaTypeName)
{
    return QvoDetailsNode::ms_mapMetaTypeIds.value(QMetaType::type(metaTypeName), nullptr);
}

// Wrappers are the value types a script can clone; the registry's other
// classes (constants, services) hold no value a request or response carries.
bool isWrapper(int pointerType)
{
    // Qt knows a meta-object only for types such as pointers to QObject classes; for others this
    // is null and the type does not count as a wrapper. The slot search includes inherited slots.
    const QMetaObject* meta = QMetaType::metaObjectForType(pointerType);
    return meta && meta->indexOfSlot("clone()") >= 0;
}

QVariant nullPointer(int type)
{
    // QVariant copies the pointer stored at the given address, so the result is a valid variant of
    // the given type that holds null, not an invalid variant. The type must be a pointer type for
    // the sizes to agree.
    void* null = nullptr;
    return QVariant(type, &null);
}
} // namespace

class TypeMap : public DetailsTest
{
};

TEST_F(TypeMap, EveryRegisteredWrapperPointerTypeHasACreationFunction)
{
    // The fixture's engine has every registry class installed, which
    // registers their pointer meta-types.
    QStringList names;
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        names << entry.className;
    // The array table stores the script name, so the class suffix is added: an entry UaUInt32s is
    // looked up as "UaUInt32sClass*".
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
        names << entry.arrayName + QStringLiteral("Class");
    // Names that lead to no wrapper are skipped, so without this count the loop could check
    // nothing and still pass.
    int wrappers = 0;
    for (const QString& name : names)
    {
        const int type = QMetaType::type((name + QLatin1Char('*')).toLatin1());
        if (!type || !isWrapper(type))
            continue;
        ++wrappers;
        EXPECT_TRUE(QvoDetailsNode::ms_mapMetaTypeIds.contains(type)) << name.toStdString();
    }
    EXPECT_GT(wrappers, 200) << "the registry's wrappers were found";

    // The payload types an ExtensionObject publishes as its body.
    QList<const UaExtensionObjectBody*> bodies = uaTypedBodies();
    // The binary and XML bodies are not part of the typed list but need a creation function as
    // well.
    bodies << &uaBinaryBody() << &uaXmlBody();
    for (const UaExtensionObjectBody* body : bodies)
        EXPECT_NE(creatorOf(body->metaTypeName), nullptr) << body->metaTypeName;
}

TEST_F(TypeMap, FillingTwiceChangesNothingAndIdsAreTheWrappersOwn)
{
    // The copy keeps the state from the fixture's set-up. Comparing whole maps covers the function
    // pointers as well as the ids.
    const QMap<int, QvoDetailsCreateFunction> filled = QvoDetailsNode::ms_mapMetaTypeIds;
    QvoDetailsNode::fillMetaTypeIdMap();
    EXPECT_EQ(QvoDetailsNode::ms_mapMetaTypeIds, filled);
    EXPECT_TRUE(filled.contains(qMetaTypeId<UaNodeIdClass*>()));
    // Looking a type up by name must give the id that C++ code uses for it, because creatorOf goes
    // by name while values made with fromValue carry the compile-time id.
    EXPECT_EQ(QMetaType::type("UaNodeIdClass*"), qMetaTypeId<UaNodeIdClass*>());
    EXPECT_TRUE(filled.contains(qMetaTypeId<UaNodeIdPrivate*>()));
    EXPECT_NE(creatorOf("QString*"), nullptr);
    for (const char* none : {"UaDiagnosticInfoPrivate*", "UaVariantPrivate*"})
        EXPECT_FALSE(filled.contains(QMetaType::type(none))) << none << ": no value carries it";
}

TEST_F(TypeMap, NullPointersOfEveryTypeGiveEmptyNodes)
{
    // Walking the map itself means a newly added type is tested here without a change to this
    // test.
    for (auto it = QvoDetailsNode::ms_mapMetaTypeIds.cbegin(); it != QvoDetailsNode::ms_mapMetaTypeIds.cend(); ++it)
    {
        const QString type = QLatin1String(QMetaType::typeName(it.key()));
        // A creation function returns a new node that belongs to the caller, hence the unique_ptr.
        const std::unique_ptr<QvoDetailsNode> node(it.value()(nullPointer(it.key()), QStringLiteral("Prop")));
        ASSERT_NE(node, nullptr) << type.toStdString();
        EXPECT_EQ(node->numChildren(), 0) << type.toStdString();
        const QString value = node->value().toString();
        // Array types report their element count even for null; the other types leave the value
        // invalid.
        EXPECT_TRUE(!node->value().isValid() || value == QLatin1String("Size: 0")) << type.toStdString();
    }
    // The status code node has its fixed name even when there is no status code to show.
    const std::unique_ptr<QvoDetailsNode> status(creatorOf("UaStatusCodeClass*")(nullPointer(QMetaType::type("UaStatusCodeClass*")), QString()));
    EXPECT_EQ(status->name(), QStringLiteral("StatusCode"));
}

TEST_F(TypeMap, KindsOfSingleValues)
{
    // 2150891520 is 0x80340000, which is the number that appears in the status text further down.
    eval("var id = UaNodeId.fromString('ns=4;s=Valve'); var sc = new UaStatusCode(2150891520);"
         "var t = new UaTranslateBrowsePathsToNodeIdsRequest(); var r = new UaReadRequest();");
    auto* nodeId = qobject_cast<UaNodeIdClass*>(eval("id").toQObject());
    ASSERT_NE(nodeId, nullptr);

    // The name argument has no effect; the handle stays the caller's.
    for (const QString& name : {QString(), QStringLiteral("Anything")})
    {
        const std::unique_ptr<QvoDetailsNode> node(creatorOf("UaNodeIdClass*")(QVariant::fromValue(nodeId), name));
        EXPECT_EQ(node->name(), QStringLiteral("UaNodeIdClass"));
        EXPECT_EQ(node->value(), QVariant(QStringLiteral("ns=4;s=Valve")));
        EXPECT_EQ(childNames(node.get()), QStringList({"IdentifierType", "NamespaceIndex"}));
    }
    // Both nodes are gone by now, so reading the id through the script shows that they did not
    // delete the handle.
    EXPECT_EQ(text("id.toString()"), QStringLiteral("ns=4;s=Valve"));

    // Over the payload: a temporary handle, the payload's references as before.
    UaNodeIdPrivate* payload = *nodeId;
    // The count is compared after the inner scope, when the node is destroyed too, so a reference
    // kept or dropped at either point would show.
    const int references = payload->refCount();
    {
        const std::unique_ptr<QvoDetailsNode> node(creatorOf("UaNodeIdPrivate*")(QVariant::fromValue(payload), QString()));
        EXPECT_EQ(node->value(), QVariant(QStringLiteral("ns=4;s=Valve")));
        EXPECT_EQ(node->numChildren(), 2);
    }
    EXPECT_EQ(payload->refCount(), references);

    // The status code leaf: text only, named "StatusCode" until the reflection renames it.
    auto* status = qobject_cast<UaStatusCodeClass*>(eval("sc").toQObject());
    // The same leaf has to come out whether the variant carries the script handle or the payload
    // behind it.
    for (const char* type : {"UaStatusCodeClass*", "UaStatusCodePrivate*"})
    {
        const QVariant value = QLatin1String(type) == QLatin1String("UaStatusCodeClass*")
                                   ? QVariant::fromValue(status)
                                   : QVariant::fromValue(static_cast<UaStatusCodePrivate*>(*status));
        // The name passed in is ignored here, which is why the node is not called "ServiceResult".
        const std::unique_ptr<QvoDetailsNode> node(creatorOf(type)(value, QStringLiteral("ServiceResult")));
        EXPECT_EQ(node->name(), QStringLiteral("StatusCode")) << type;
        EXPECT_EQ(node->value(), QVariant(QStringLiteral("BadNodeIdUnknown (0x80340000)"))) << type;
        EXPECT_EQ(node->numChildren(), 0) << type;
    }

    // The two TranslateBrowsePaths messages show their text; other requests do not.
    const std::unique_ptr<QvoDetailsNode> translate(creatorOf("UaTranslateBrowsePathsToNodeIdsRequestClass*")(
        QVariant::fromValue(qobject_cast<UaTranslateBrowsePathsToNodeIdsRequestClass*>(eval("t").toQObject())), QString()));
    // The expected text is taken from the script's own toString, so the test does not depend on
    // its layout.
    EXPECT_EQ(translate->value(), QVariant(text("t.toString()")));
    EXPECT_TRUE(childNames(translate.get()).contains(QStringLiteral("RequestHeader")));
    const std::unique_ptr<QvoDetailsNode> read(creatorOf("UaReadRequestClass*")(
        QVariant::fromValue(qobject_cast<UaReadRequestClass*>(eval("r").toQObject())), QString()));
    EXPECT_FALSE(read->value().isValid());
    EXPECT_EQ(read->name(), QStringLiteral("UaReadRequestClass"));

    // A string given by address.
    QString textValue = QStringLiteral("text");
    QString empty = QStringLiteral("");
    // The variant holds the address of the local string, which therefore must exist while the node
    // is created.
    const std::unique_ptr<QvoDetailsNode> string(creatorOf("QString*")(QVariant::fromValue(&textValue), QString()));
    EXPECT_EQ(string->value(), QVariant(QStringLiteral("text")));
    EXPECT_TRUE(string->name().isNull());
    const std::unique_ptr<QvoDetailsNode> emptyString(creatorOf("QString*")(QVariant::fromValue(&empty), QString()));
    EXPECT_EQ(emptyString->value(), QVariant(QString(""))) << "an empty text is still a value";
}

TEST_F(TypeMap, NumberArrayElementsKeepTheirTypes)
{
    struct Case
    {
        const char* script;
        const char* property;
        QVariant first;
    };
    // Booleans and integers of up to 16 bits arrive as int, so true becomes 1 and the unsigned
    // 65535 must not turn into -1. The wider types keep their own: 4000000000 exceeds the largest
    // int and needs unsigned, and a float does not become a double. The untouched first string is
    // an empty text rather than no value.
    const Case cases[] = {
        {"var a = new UaBooleans(2); a[0] = true; a", "UaBooleansClass*", QVariant(1)},
        {"var a = new UaSBytes(1); a[0] = -1; a", "UaSBytesClass*", QVariant(-1)},
        {"var a = new UaBytes(1); a[0] = 255; a", "UaBytesClass*", QVariant(255)},
        {"var a = new UaInt16s(1); a[0] = -1; a", "UaInt16sClass*", QVariant(-1)},
        {"var a = new UaUInt16s(1); a[0] = 65535; a", "UaUInt16sClass*", QVariant(65535)},
        {"var a = new UaInt32s(1); a[0] = -2; a", "UaInt32sClass*", QVariant(-2)},
        {"var a = new UaUInt32s(1); a[0] = 4000000000; a", "UaUInt32sClass*", QVariant(4000000000u)},
        {"var a = new UaInt64s(1); a[0] = -3; a", "UaInt64sClass*", QVariant(qlonglong(-3))},
        {"var a = new UaUInt64s(1); a[0] = 3; a", "UaUInt64sClass*", QVariant(qulonglong(3))},
        {"var a = new UaFloats(1); a[0] = 0.5; a", "UaFloatsClass*", QVariant::fromValue(0.5f)},
        {"var a = new UaDoubles(1); a[0] = 0.1; a", "UaDoublesClass*", QVariant(0.1)},
        {"var a = new UaStrings(2); a[1] = 'x'; a", "UaStringsClass*", QVariant(QString(""))},
    };
    for (const Case& c : cases)
    {
        // Script arrays are objects of their script class over the handle.
        QObject* array = eval(QLatin1String(c.script)).data().toQObject();
        ASSERT_NE(array, nullptr) << c.script;
        const int type = QMetaType::type(c.property);
        // The variant gets the concrete pointer type by id although the variable is a QObject
        // pointer. This works because the QObject part lies at the start of the handle, so both
        // pointers have the same address.
        QVariant value(type, &array);
        const std::unique_ptr<QvoDetailsNode> node(creatorOf(c.property)(value, QStringLiteral("Array")));
        EXPECT_EQ(node->name(), QStringLiteral("Array")) << c.property;
        // Fatal, because at(0) is null for an empty array and is dereferenced next.
        ASSERT_GE(node->numChildren(), 1) << c.property;
        EXPECT_EQ(node->at(0)->name(), QStringLiteral("[0]"));
        EXPECT_EQ(node->at(0)->value(), c.first) << c.property;
        // Equal numbers of different types compare equal in QVariant, so the type is compared
        // separately.
        EXPECT_EQ(node->at(0)->value().userType(), c.first.userType()) << c.property;
    }
}
