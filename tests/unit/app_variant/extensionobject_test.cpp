// The ExtensionObject wrapper with its encoded bodies (XML and bytes) and
// bodies of types it does not keep: texts, sharing, copies, equality, the
// stack's C value, the trace and the dynamic property.
#include <QDataStream>
#include <QPointer>

#include "opcua_encodeableobject.h"
#include "typetablefixture.h"
#include "uabytestringclass.h"
#include "uaextensionobjectclass.h"
#include "uaextensionobjects.h"
#include "uavariantclass.h"
#include "uaxmlelementclass.h"

namespace
{
// The one-line text of a default TypeId. Tests append the Encoding part to it, so a change to the
// TypeId's text format has to be made here as well as in the literals that spell it out.
const char* const kNullTypeId = "TypeId: NodeId: i=0, NamespaceUri: , ServerIndex: 0";

// Most tests build their objects by script and then use handle() to reach the C++ object behind a
// script variable, so one test can check both the script side and the payload. requestBody() and
// binaryBody() return C values that own heap memory: a test must either give them to attach(),
// which empties them, or clear them itself.
class ExtensionObjectTest : public TypeTableTest
{
protected:
    // The name is evaluated as script, and the cast gives the wrapped C++ object itself, not a
    // copy. Changes made through the pointer are therefore seen by the script. The cast gives null
    // if the variable holds something else.
    UaExtensionObjectClass* handle(const char* name)
    {
        return qscriptvalue_cast<UaExtensionObjectClass*>(eval(name));
    }

    // A C ExtensionObject with a new object of a type the wrapper does not
    // keep (a service request).
    static OpcUa_ExtensionObject requestBody()
    {
        OpcUa_ExtensionObject value;
        OpcUa_ExtensionObject_Initialize(&value);
        void* object = nullptr;
        // The new object belongs to the extension's body, and the local pointer is just a second
        // way to reach it, so nothing is freed here. The check is an EXPECT because gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        EXPECT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_ReadRequest_EncodeableType, &value, &object),
                  OpcUa_Good);
        return value;
    }

    static OpcUa_ExtensionObject binaryBody(const char* bytes)
    {
        OpcUa_ExtensionObject value;
        OpcUa_ExtensionObject_Initialize(&value);
        // The body tests expect this same id after setRange(). With Encoding Binary it does not
        // lead to a Range: the attach test still finds plain bytes under the property Binary.
        // Being nonzero, it also shows whether a TypeId was carried over.
        value.TypeId.NodeId.Identifier.Numeric = 886;
        value.Encoding = OpcUa_ExtensionObjectEncoding_Binary;
        // The terminating zero is not counted, so "abc" gives a Length of 3. The text must hold no
        // zero byte, since the count would stop there.
        value.Body.Binary.Length = static_cast<OpcUa_Int32>(qstrlen(bytes));
        // The bytes must come from the stack's allocator, because OpcUa_ExtensionObject_Clear
        // gives them back to it.
        value.Body.Binary.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(value.Body.Binary.Length));
        memcpy(value.Body.Binary.Data, bytes, value.Body.Binary.Length);
        return value;
    }

    // Returns the raw trace record. Tests cut and extend it by hand, relying on its tail: the
    // Encoding as four big-endian bytes, followed for a decoded body by the DataType id in four
    // more.
    static QByteArray saved(const UaExtensionObjectPrivate& value)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        EXPECT_TRUE(value.save(traceStream(out)));
        return bytes;
    }
};
} // namespace

TEST_F(ExtensionObjectTest, NewExtensionObject)
{
    eval("var e = new UaExtensionObject();");
    UaExtensionObjectClass* e = handle("e");
    EXPECT_EQ(text("e.toString()"), QString(kNullTypeId) + ", Encoding: OpcUa_ExtensionObjectEncoding_None");
    EXPECT_EQ(eval("e.Encoding").toInt32(), 0);
    EXPECT_TRUE(eval("e.toBinary()").isNull());
    EXPECT_TRUE(eval("e.toXml()").isNull());
    EXPECT_TRUE(e->dynamicPropertyNames().isEmpty());

    OpcUa_ExtensionObject c;
    OpcUa_ExtensionObject_Initialize(&c);
    EXPECT_EQ(e->copyTo(c), OpcUa_Good);
    EXPECT_EQ(c.Encoding, OpcUa_ExtensionObjectEncoding_None);
    EXPECT_EQ(c.TypeId.NodeId.IdentifierType, OpcUa_IdentifierType_Numeric);
    EXPECT_EQ(c.TypeId.NodeId.Identifier.Numeric, 0u);
    OpcUa_ExtensionObject_Clear(&c);

    // A number, another wrapper, a call without new and a null each have to read as Encoding 0. In
    // "new UaExtensionObject(5).Encoding" the new binds together with its argument list first, so
    // the member is read from the finished object without extra parentheses.
    for (const char* script : {"new UaExtensionObject(5)", "new UaExtensionObject(new UaByteString())",
                               "UaExtensionObject()", "new UaExtensionObject(null)"})
        EXPECT_EQ(eval(QStringLiteral("%1.Encoding").arg(QLatin1String(script))).toInt32(), 0) << script;
}

// XML and bytes stay encoded: the body is the argument's own payload.
TEST_F(ExtensionObjectTest, EncodedBodiesAreShared)
{
    const struct
    {
        const char* make;
        const char* setter;
        const char* reader;
        const char* property;
        int encoding;
    } kinds[] = {
        {"UaByteString.fromHexString('0x0A1B')", "setBinary", "toBinary", "Binary", 1},
        {"(function () { var x = new UaXmlElement(); x.setString('<a/>'); return x })()", "setXml", "toXml", "Xml",
         2},
    };
    for (const auto& kind : kinds)
    {
        // The order matters: the id 9 is set and the TypeId read into early before the setter
        // runs. Afterwards e reads i=0 while early still reads i=9, which shows that the setter
        // puts a new TypeId in place instead of resetting the shared one.
        eval(QStringLiteral("var e = new UaExtensionObject(); e.TypeId.NodeId.setIdentifierNumeric(9);"
                            "var early = e.TypeId; var b = %1; e.%2(b); var shared = e.%3();")
                 .arg(QLatin1String(kind.make), QLatin1String(kind.setter), QLatin1String(kind.reader)));
        UaExtensionObjectClass* e = handle("e");
        EXPECT_EQ(eval("e.Encoding").toInt32(), kind.encoding);
        EXPECT_EQ(text("e.TypeId.toString()"), "NodeId: i=0, NamespaceUri: , ServerIndex: 0") << kind.setter;
        EXPECT_EQ(text("early.toString()"), "NodeId: i=9, NamespaceUri: , ServerIndex: 0")
            << "a TypeId read before the setter keeps its value";
        EXPECT_TRUE(isTrue("shared.equals(b)"));
        EXPECT_EQ(e->dynamicPropertyNames(), QList<QByteArray>{kind.property});
        const QVariant property = e->property(kind.property);
        // Encoding 1 gives "UaByteStringPrivate*" and 2 gives "UaXmlElementPrivate*": the property
        // carries the payload pointer, not a script handle.
        const QByteArray typeName = QByteArray("Ua") + (kind.encoding == 1 ? "ByteString" : "XmlElement") + "Private*";
        EXPECT_STREQ(property.typeName(), typeName.constData());
        // constData() points at the pointer stored in the QVariant, hence the extra dereference.
        // The dynamic_cast to void* gives the start of the complete object, so the addresses agree
        // even if body() returns a base class that lies at an offset inside it.
        EXPECT_EQ(*static_cast<void* const*>(property.constData()),
                  dynamic_cast<void*>(static_cast<UaExtensionObjectPrivate*>(*e)->body()));

        // A null argument, and a body of another kind asked for, change
        // nothing.
        e->setBinary(nullptr);
        e->setXml(nullptr);
        EXPECT_EQ(eval("e.Encoding").toInt32(), kind.encoding);
        EXPECT_TRUE(eval(kind.encoding == 1 ? "e.toXml()" : "e.toBinary()").isNull());
    }
    // Sharing has to work in both directions: first b is changed after it was set, then the body
    // is changed through the reader and b has to follow.
    eval("var e = new UaExtensionObject(); var b = UaByteString.fromHexString('0x01'); e.setBinary(b);"
         "b.setHexData('0x0203');");
    EXPECT_EQ(text("e.toBinary().toHexString()"), text("b.toHexString()"));
    eval("e.toBinary().setHexData('0x04');");
    EXPECT_EQ(text("b.toHexString()"), text("e.toBinary().toHexString()"));
    EXPECT_TRUE(text("e.toString()").endsWith(", Encoding: OpcUa_ExtensionObjectEncoding_Binary, Binary: size=1, data=0x04"));
}

TEST_F(ExtensionObjectTest, TypeIdIsSharedAndReadAnew)
{
    eval("var e = new UaExtensionObject(); var t1 = e.TypeId; var t2 = e.TypeId; t1.NamespaceUri = 'urn:x';");
    EXPECT_EQ(text("t2.NamespaceUri"), "urn:x");
    EXPECT_EQ(text("e.TypeId.NamespaceUri"), "urn:x");
    // Script identity compares the handles, so two reads of one TypeId differ under === although
    // they share their data. Scripts have to use equals() instead.
    EXPECT_FALSE(isTrue("t1 === t2")) << "every read is a handle of its own";
}

// Copies are deep; the handle equality adds the shared-payload test.
TEST_F(ExtensionObjectTest, CopiesAndEquality)
{
    // Three ways to copy: clone(), the constructor, and the constructor called without new. The
    // write to c's body further down must then leave both e and b as they were.
    eval("var e = new UaExtensionObject(); var b = UaByteString.fromHexString('0x01'); e.setBinary(b);"
         "var c = e.clone(); var k = new UaExtensionObject(e); var f = UaExtensionObject(e);");
    EXPECT_TRUE(isTrue("c.equals(e) && k.equals(e) && f.equals(e)"));
    eval("c.toBinary().setHexData('0x02');");
    EXPECT_EQ(text("e.toBinary().toHexString()"), text("b.toHexString()"));
    EXPECT_FALSE(isTrue("c.equals(e)"));
    EXPECT_EQ(handle("c")->dynamicPropertyNames(), QList<QByteArray>{"Binary"});

    // The third row compares two empty byte strings with separate payloads, so equality there is
    // by value. In the last row neither side has a body, and the ServerIndex alone makes them
    // differ.
    const struct
    {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"new UaExtensionObject()", "new UaExtensionObject()", true},
        {"new UaExtensionObject()", "e", false},
        {"(function () { var x = new UaExtensionObject(); x.setBinary(new UaByteString()); return x })()",
         "(function () { var x = new UaExtensionObject(); x.setBinary(new UaByteString()); return x })()", true},
        {"(function () { var x = new UaExtensionObject(); x.TypeId.ServerIndex = 1; return x })()",
         "new UaExtensionObject()", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTrue(QStringLiteral("(%1).equals(%2)").arg(QLatin1String(c.a), QLatin1String(c.b))), c.equal)
            << c.a << " ~ " << c.b;
}

TEST_F(ExtensionObjectTest, EncodedBodiesGoToTheStackAndBack)
{
    OpcUa_ExtensionObject c = binaryBody("abc");
    UaExtensionObjectClass e;
    e.attach(c);
    EXPECT_EQ(c.Encoding, OpcUa_ExtensionObjectEncoding_None) << "attach empties the C value";
    EXPECT_EQ(c.Body.Binary.Data, nullptr);
    EXPECT_EQ(e.toString(), "TypeId: NodeId: i=886, NamespaceUri: , ServerIndex: 0, Encoding: "
                            "OpcUa_ExtensionObjectEncoding_Binary, Binary: size=3, data=0x616263");
    EXPECT_EQ(e.dynamicPropertyNames(), QList<QByteArray>{"Binary"});

    // The target starts with a body of the same length, so the Length could not reveal bytes left
    // over from "old". The memcmp does.
    OpcUa_ExtensionObject out = binaryBody("old");
    ASSERT_EQ(e.copyTo(out), OpcUa_Good) << "copyTo clears what the C value held";
    EXPECT_EQ(out.Encoding, OpcUa_ExtensionObjectEncoding_Binary);
    EXPECT_EQ(out.TypeId.NodeId.Identifier.Numeric, 886u);
    ASSERT_EQ(out.Body.Binary.Length, 3);
    EXPECT_EQ(memcmp(out.Body.Binary.Data, "abc", 3), 0);
    // The right side has a payload of its own, so the shared-payload shortcut cannot apply and the
    // TypeId and bytes are really compared.
    EXPECT_TRUE(e == UaExtensionObjectClass(new UaExtensionObjectPrivate(out)));
    OpcUa_ExtensionObject_Clear(&out);
}

// A decoded body of a type the wrapper does not keep: only its DataType id
// stays; it equals nothing, not even itself, and goes back without a body.
TEST_F(ExtensionObjectTest, BodiesOfOtherTypesAreNotKept)
{
    OpcUa_ExtensionObject c = requestBody();
    auto* payload = new UaExtensionObjectPrivate();
    // The handle is made before the attach and keeps the payload alive, so the raw pointer stays
    // usable for the rest of the test.
    UaExtensionObjectClass e(payload);
    payload->attach(c);
    EXPECT_EQ(c.Encoding, OpcUa_ExtensionObjectEncoding_None);
    EXPECT_EQ(c.Body.EncodeableObject.Object, nullptr) << "the request object was freed";
    EXPECT_EQ(payload->encoding(), OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(payload->dataTypeId(), OpcUa_ReadRequest_EncodeableType.TypeId);
    EXPECT_EQ(payload->body(), nullptr);
    EXPECT_EQ(e.toString(), QString(kNullTypeId) + ", Encoding: OpcUa_ExtensionObjectEncoding_EncodeableObject");
    EXPECT_FALSE(*payload == *payload);
    EXPECT_TRUE(e == e) << "one payload is equal to itself through its handles";
    EXPECT_TRUE(e.dynamicPropertyNames().isEmpty());

    OpcUa_ExtensionObject out;
    OpcUa_ExtensionObject_Initialize(&out);
    // Losing the body is not an error: the copy reports Good and keeps the Encoding, with a null
    // Object. Code that reads such a C value must test Object before using it.
    EXPECT_EQ(e.copyTo(out), OpcUa_Good);
    EXPECT_EQ(out.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(out.Body.EncodeableObject.Object, nullptr);
    OpcUa_ExtensionObject_Clear(&out);

    // The trace keeps the id and no body; so does a record with an id the
    // table does not know.
    EXPECT_EQ(saved(*payload).right(8).toHex(), QByteArray("00000003") + QByteArray::number(
                                                    OpcUa_ReadRequest_EncodeableType.TypeId, 16).rightJustified(8, '0'));
    UaExtensionObjectPrivate loaded;
    // A record made by hand: the four bytes of Encoding 0 are chopped off a fresh one, and
    // Encoding 3 and DataType id 5 are put in their place.
    QByteArray record = saved(UaExtensionObjectPrivate());
    record.chop(4);
    QDataStream in(record + QByteArray::fromHex("0000000300000005"));
    EXPECT_TRUE(loaded.load(traceStream(in), 0));
    EXPECT_EQ(loaded.dataTypeId(), 5u);
    EXPECT_EQ(loaded.body(), nullptr);
}

TEST_F(ExtensionObjectTest, Trace)
{
    const UaExtensionObjectPrivate fresh;
    const QByteArray record = saved(fresh);
    EXPECT_TRUE(record.endsWith(QByteArray::fromHex("00000000"))) << "the TypeId, then Encoding 0";

    // Cut short before the Encoding: a None ExtensionObject.
    UaExtensionObjectPrivate loaded;
    // Dropping the last four bytes leaves just the TypeId. The load still succeeds, and the
    // Encoding reads 0.
    QDataStream cut(record.left(record.size() - 4));
    EXPECT_TRUE(loaded.load(traceStream(cut), 0));
    EXPECT_EQ(loaded.encoding(), 0);

    // ServerIndex is set after setXml() because a body setter replaces the TypeId. The other way
    // round, the 3 would be lost before the save.
    eval("var e = new UaExtensionObject(); e.setXml((function () { var x = new UaXmlElement(); x.setString('<a/>');"
         "return x })()); e.TypeId.ServerIndex = 3;");
    UaExtensionObjectClass copy;
    ASSERT_TRUE(saveAndLoad(*handle("e"), copy));
    EXPECT_TRUE(copy == *handle("e"));
    EXPECT_EQ(copy.dynamicPropertyNames(), QList<QByteArray>{"Xml"}) << "a load shows the new body";
}

TEST_F(ExtensionObjectTest, IndentedText)
{
    OpcUa_ExtensionObject c;
    OpcUa_ExtensionObject_Initialize(&c);
    EXPECT_EQ(UaExtensionObjectClass::toString(c, 0),
              "TypeId:\n    NodeId: i=0, NamespaceUri: , ServerIndex: 0\nEncoding: OpcUa_ExtensionObjectEncoding_None");
    // Level 2 means eight spaces, four for each level. Splitting gives no empty last line because
    // the text of a None value ends without a newline.
    const QStringList lines = UaExtensionObjectClass::toString(c, 2).split('\n');
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith("        ")) << line.toStdString();

    // For an Encoding without a known name the whole Encoding line is left out, and the text ends
    // after the TypeId.
    c.Encoding = 7;
    EXPECT_EQ(UaExtensionObjectClass::toString(c, 0), "TypeId:\n    NodeId: i=0, NamespaceUri: , ServerIndex: 0\n");
    OpcUa_ExtensionObject request = requestBody();
    EXPECT_TRUE(UaExtensionObjectClass::toString(request, 0).endsWith("Encoding: OpcUa_ExtensionObjectEncoding_EncodeableObject\n"));
    OpcUa_ExtensionObject_Clear(&request);
    // At level 1 the Encoding line is indented by four spaces and the body by eight. The byte 0x61
    // is the letter a.
    OpcUa_ExtensionObject binary = binaryBody("a");
    EXPECT_TRUE(UaExtensionObjectClass::toString(binary, 1).endsWith(
        "    Encoding: OpcUa_ExtensionObjectEncoding_Binary\n        size=1, data=0x61\n"));
    OpcUa_ExtensionObject_Clear(&binary);
}

// Every handle of a payload stands in its set: a setter through one gives
// all of them the new property, the array's own element handle included.
TEST_F(ExtensionObjectTest, SettersTellEveryHandle)
{
    // Three handles take part: element, the one behind the second read of a[0], and the array's
    // own, reached by at(0). After setXml() each checked list holds Xml alone, so the setter also
    // has to remove the old Binary property everywhere.
    eval("var a = new UaExtensionObjects(1); var element = a[0]; element.setBinary(new UaByteString());");
    auto* array = static_cast<UaExtensionObjectsPrivate*>(*qscriptvalue_cast<UaExtensionObjectsClass*>(eval("a")));
    EXPECT_EQ(array->at(0)->dynamicPropertyNames(), QList<QByteArray>{"Binary"});
    eval("a[0].setXml(new UaXmlElement());");
    EXPECT_EQ(array->at(0)->dynamicPropertyNames(), QList<QByteArray>{"Xml"});
    EXPECT_EQ(handle("element")->dynamicPropertyNames(), QList<QByteArray>{"Xml"});
}

TEST_F(ExtensionObjectTest, HandleLifecycle)
{
    auto* payload = new UaExtensionObjectPrivate();
    {
        UaExtensionObjectClass first(payload);
        {
            UaExtensionObjectClass second(payload);
            EXPECT_EQ(payload->wrappers().size(), 2);
        }
        // The destroyed handle must have left the set, since a setter goes through the set to
        // update properties and would otherwise reach a dead object.
        EXPECT_EQ(payload->wrappers(), QSet<UaExtensionObjectClass*>{&first});
        // A flat copy onto itself returns 1 and must leave the handle usable, as the setter that
        // follows goes through it.
        EXPECT_EQ(UaExtensionObjectClass::flatCopy(first, first), 1);

        // The temporary byte string handle is deleted at the end of this statement. The body lives
        // on because the ExtensionObject shares its payload.
        first.setBinary(QScopedPointer<UaByteStringClass>(new UaByteStringClass()).data());
        first = first;
        // The old payload may be gone after the assignment, since first was its last handle. Its
        // address is compared here, but it must not be dereferenced.
        EXPECT_NE(static_cast<UaExtensionObjectPrivate*>(first), payload) << "assignment copies, itself too";
        EXPECT_EQ(first.dynamicPropertyNames(), QList<QByteArray>{"Binary"});
        // From here the pointer means the new payload, and a count of 1 shows that first holds the
        // sole reference.
        payload = first;
        EXPECT_EQ(payload->refCount(), 1);
    }
}

// A Variant holds an ExtensionObject as a shared value, in every shape.
TEST_F(ExtensionObjectTest, InVariants)
{
    eval("var e = new UaExtensionObject(); e.setBinary(UaByteString.fromHexString('0x01'));"
         "var v = new UaVariant(); v.setExtensionObject(e);");
    EXPECT_TRUE(isTrue("v.toExtensionObject().equals(e)"));
    // The write goes through the Variant's reader and shows up in e, so setExtensionObject()
    // shares the payload and does not copy it.
    eval("v.toExtensionObject().TypeId.ServerIndex = 2;");
    EXPECT_EQ(eval("e.TypeId.ServerIndex").toInt32(), 2);
    EXPECT_TRUE(text("v.toString()").startsWith("TypeId: NodeId: i=0, NamespaceUri: , ServerIndex: 2"));
    UaVariantClass* v = qscriptvalue_cast<UaVariantClass*>(eval("v"));
    EXPECT_EQ(v->dynamicPropertyNames(), QList<QByteArray>{"ExtensionObject"});
    EXPECT_TRUE(handle("e")->property("Binary").isValid()) << "the Variant enters no handle in the set";

    OpcUa_Variant c;
    OpcUa_Variant_Initialize(&c);
    ASSERT_EQ(v->copyTo(c), OpcUa_Good);
    ASSERT_NE(c.Value.ExtensionObject, nullptr);
    EXPECT_EQ(c.Value.ExtensionObject->Encoding, OpcUa_ExtensionObjectEncoding_Binary);
    UaVariantClass back;
    // The content of c passes to back, so no clear of c follows.
    back.attach(c);
    EXPECT_TRUE(back == *v);
    UaVariantClass loaded;
    ASSERT_TRUE(saveAndLoad(*v, loaded));
    EXPECT_TRUE(loaded == *v);

    // The smallest matrix, with one dimension of length 1. Its single element shows up as the
    // property "[0]" and has to carry the element's own Binary property.
    eval("var d = new UaInt32s(1); d[0] = 1; var a = new UaExtensionObjects(1); a[0] = e; v.setExtensionObjectMatrix(d, a);");
    // QPointer becomes null if the handle is deleted, so the checks below do not touch a dead
    // object.
    QPointer<UaExtensionObjectClass> leaf = v->property("[0]").value<UaExtensionObjectClass*>();
    ASSERT_FALSE(leaf.isNull());
    EXPECT_EQ(leaf->dynamicPropertyNames(), QList<QByteArray>{"Binary"});
}

// A copy to the stack that runs out of memory anywhere reports it and leaves
// nothing behind.
TEST_F(ExtensionObjectTest, AllocationFailuresLeaveNothingBehind)
{
    // The namespace text is set after the body, because setBinary() would reset it. Text, bytes
    // and two elements give the copy several allocations, so a failure can also hit the second
    // element when the first is already complete.
    eval("var e = new UaExtensionObject(); e.setBinary(UaByteString.fromHexString('0x0A1B'));"
         "e.TypeId.NamespaceUri = 'urn:x'; var a = new UaExtensionObjects(2); a[0] = e; a[1] = e;"
         "var v = new UaVariant(); v.setExtensionObjectArray(a);");
    const UaVariantClass* v = qscriptvalue_cast<UaVariantClass*>(eval("v"));
    // Each round lets the failures begin one allocation later, until the copy gets through and the
    // loop ends. That way every allocation in the copy is the first to fail once.
    for (long n = 0;; ++n)
    {
        // Without this bound, a copy that kept failing would loop forever. Raise it if the copy
        // comes to need 100 allocations or more.
        ASSERT_LT(n, 100) << "the copy never succeeded";
        const long before = liveStackBlocks();
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        // Failures are switched on around copyTo() alone. They have to be off again before
        // anything else allocates, or the test's own work would fail too.
        failAllocationsFrom(n);
        const OpcUa_StatusCode status = v->copyTo(c);
        allowAllocations();
        if (status == OpcUa_Good)
        {
            EXPECT_EQ(c.Value.Array.Length, 2);
            OpcUa_Variant_Clear(&c);
            EXPECT_EQ(liveStackBlocks(), before);
            break;
        }
        // c is deliberately not cleared on this path: the Null type and the unchanged block count
        // show that copyTo() itself released whatever it had built.
        EXPECT_TRUE(OpcUa_IsBad(status)) << n;
        EXPECT_EQ(c.Datatype, OpcUaType_Null) << n;
        EXPECT_EQ(liveStackBlocks(), before) << "allocation " << n;
    }
}
