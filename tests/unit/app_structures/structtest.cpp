/*
 * Drives OPC UA structure wrappers through scripts and checks what comes back. A script value
 * leads to its payload through its class name and the matching spec; the payload can then be saved
 * to a byte trace, loaded from one, or copied into a C structure and attached again. Scripts reach
 * these steps as global functions installed by the set-up, C++ tests mostly as fixture methods.
 * Filling walks an object's properties through the meta-object system and assigns by script, going
 * down into nested structures. Table rows are checked by evaluating their script in the engine of
 * the running test.
 */
#include "structtest.h"

#include <QDataStream>
#include <QMetaProperty>
#include <QStringList>

#include <cstring>

#include "uastructpayload.h"
#include "uastructures.h"

void ReleasePayload::operator()(UaStructPayload* payload) const
{
    payload->release();
}

// Adds a reference before wrapping the pointer, so that the release at the end of the scope is
// balanced and leaves other holders' references alone. The payload must not be null.
HeldPayload hold(UaStructPayload* payload)
{
    payload->addRef();
    return HeldPayload(payload);
}

namespace
{
QScriptValue newObject(QScriptEngine* engine, UaStructPayload* payload)
{
    // With script ownership the engine deletes the handle once scripts no longer refer to it, so
    // C++ code must not.
    return engine->newQObject(payload->spec().createHandle(payload), QScriptEngine::ScriptOwnership);
}

QScriptValue reloadFunction(QScriptContext* context, QScriptEngine* engine)
{
    UaStructPayload* source = StructTest::payloadOfValue(context->argument(0));
    if (!source)
        return context->throwError(QStringLiteral("reload: no structure"));
    UaStructPayload* loaded = source->spec().create();
    const QByteArray bytes = StructTest::savedBytes(*source);
    QDataStream in(bytes);
    traceStream(in);
    // The result of load is dropped, so a script gets the new object even after a failed load.
    loaded->load(in, 0);
    return newObject(engine, loaded);
}

QScriptValue savedHexFunction(QScriptContext* context, QScriptEngine*)
{
    UaStructPayload* source = StructTest::payloadOfValue(context->argument(0));
    if (!source)
        return context->throwError(QStringLiteral("savedHex: no structure"));
    return QString::fromLatin1(StructTest::savedBytes(*source).toHex());
}

QScriptValue loadHexFunction(QScriptContext* context, QScriptEngine*)
{
    UaStructPayload* target = StructTest::payloadOfValue(context->argument(0));
    if (!target)
        return context->throwError(QStringLiteral("loadHex: no structure"));
    const QByteArray bytes = QByteArray::fromHex(context->argument(1).toString().toLatin1());
    QDataStream in(bytes);
    traceStream(in);
    return target->load(in, 0);
}

QScriptValue viaStackFunction(QScriptContext* context, QScriptEngine* engine)
{
    UaStructPayload* source = StructTest::payloadOfValue(context->argument(0));
    if (!source)
        return context->throwError(QStringLiteral("viaStack: no structure"));
    CValue c(source->spec());
    if (source->copyToC(c.data()) != OpcUa_Good)
        return context->throwError(QStringLiteral("viaStack: copyTo failed"));
    UaStructPayload* attached = source->spec().create();
    // The handle is made before the attach, so the payload already belongs to a script object if
    // the check below throws.
    const QScriptValue result = newObject(engine, attached);
    attached->attachC(c.data());
    if (!c.isEmpty())
        return context->throwError(QStringLiteral("viaStack: the C structure is not empty after attach"));
    return result;
}
} // namespace

void StructTest::SetUp()
{
    ScriptTest::SetUp();
    QScriptValue global = engine().globalObject();
    global.setProperty(QStringLiteral("reload"), engine().newFunction(reloadFunction));
    global.setProperty(QStringLiteral("savedHex"), engine().newFunction(savedHexFunction));
    global.setProperty(QStringLiteral("loadHex"), engine().newFunction(loadHexFunction));
    global.setProperty(QStringLiteral("viaStack"), engine().newFunction(viaStackFunction));
}

UaStructPayload* StructTest::payloadOfValue(const QScriptValue& value)
{
    QObject* object = value.toQObject();
    if (!object)
        return nullptr;
    const QString className = QLatin1String(object->metaObject()->className());
    // Strips "Ua" in front and "Class" behind, seven characters together: "UaArgumentClass" has
    // 15, so 8 are taken from position 2 and give "Argument". A class without a spec of that name
    // yields null.
    const UaStructSpec* found = spec(className.mid(2, className.size() - 7));
    return found ? found->payloadOf(object) : nullptr;
}

QList<const UaStructSpec*> StructTest::specs()
{
    return uaGeneratedStructureSpecs();
}

const UaStructSpec* StructTest::spec(const QString& name)
{
    for (const UaStructSpec* spec : specs())
    {
        if (name == QLatin1String(spec->name))
            return spec;
    }
    return nullptr;
}

UaStructPayload* StructTest::payload(const QString& expression)
{
    return payloadOfValue(eval(expression));
}

// Picks each value by the property's type. The last case, 200, serves the remaining number types:
// it fits in an unsigned byte and has no fraction, so a 32-bit whole number in the trace keeps it.
// If path gives no object, ASSERT_NE ends only this call, not the calling test.
void StructTest::fill(const QString& path)
{
    QObject* object = eval(path).toQObject();
    ASSERT_NE(object, nullptr) << path.toStdString();
    const QMetaObject* meta = object->metaObject();
    // Starting at propertyOffset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
    {
        const QMetaProperty property = meta->property(i);
        const QString at = path + QLatin1Char('.') + QLatin1String(property.name());
        const QString type = QLatin1String(property.typeName());
        if (property.isEnumType())
            eval(at + QStringLiteral(" = 3"));
        else if (type == QLatin1String("bool"))
            eval(at + QStringLiteral(" = true"));
        else if (type == QLatin1String("QString"))
            eval(QStringLiteral("%1 = '%2'").arg(at, QLatin1String(property.name())));
        else if (type == QLatin1String("int") || type == QLatin1String("short"))
            eval(at + QStringLiteral(" = -7"));
        else if (type.endsWith(QLatin1Char('*')))
            fillNested(at, type);
        else
            eval(at + QStringLiteral(" = 200"));
    }
}

// Goes by type name, structures first, because a structure's name may itself end in s. Arrays
// without a case of their own recurse into one element: "UaNodeIdsClass*" becomes "UaNodeIds" and
// gets size 1, then the call for path[0] with "UaNodeIdClass*" sets the numeric identifier 77.
void StructTest::fillNested(const QString& path, const QString& handleType)
{
    // "UaNodeIdClass*" -> "UaNodeId".
    const QString name = handleType.left(handleType.size() - 6);
    if (spec(name.mid(2)))
        return fill(path);
    static const QStringList numbers = {QStringLiteral("UaBooleans"), QStringLiteral("UaSBytes"), QStringLiteral("UaBytes"),
                                        QStringLiteral("UaInt16s"),   QStringLiteral("UaUInt16s"), QStringLiteral("UaInt32s"),
                                        QStringLiteral("UaUInt32s"),  QStringLiteral("UaInt64s"), QStringLiteral("UaUInt64s"),
                                        QStringLiteral("UaFloats"),   QStringLiteral("UaDoubles")};
    // The scripts below set the size before they use this element, because a default array has
    // size -1 and no element 0.
    const QString element = path + QStringLiteral("[0]");
    if (numbers.contains(name))
        eval(QStringLiteral("%1.size = 1; %2 = 7").arg(path, element));
    else if (name == QLatin1String("UaStrings"))
        eval(QStringLiteral("%1.size = 1; %2 = 'e'").arg(path, element));
    else if (isArrayName(name) && name != QLatin1String("UaDiagnosticInfos"))
    {
        eval(path + QStringLiteral(".size = 1"));
        fillNested(element, name.left(name.size() - 1) + QStringLiteral("Class*"));
    }
    else if (name == QLatin1String("UaDiagnosticInfos"))
        eval(path + QStringLiteral(".size = 1"));
    else if (name == QLatin1String("UaByteString"))
        eval(path + QStringLiteral(".setUtf8FromString('b')"));
    else if (name == QLatin1String("UaLocalizedText"))
        eval(QStringLiteral("%1.Locale = 'en'; %1.Text = 't'").arg(path));
    else if (name == QLatin1String("UaQualifiedName"))
        eval(QStringLiteral("%1.NamespaceIndex = 2; %1.Name = 'q'").arg(path));
    else if (name == QLatin1String("UaNodeId"))
        eval(QStringLiteral("%1.setIdentifierNumeric(77); %1.NamespaceIndex = 3").arg(path));
    else if (name == QLatin1String("UaExpandedNodeId"))
        eval(QStringLiteral("%1.NamespaceUri = 'urn:e'; %1.ServerIndex = 4").arg(path));
    else if (name == QLatin1String("UaDateTime"))
        eval(path + QStringLiteral(".addSeconds(5)"));
    else if (name == QLatin1String("UaStatusCode"))
        eval(path + QStringLiteral(".StatusCode = -2147418112"));
    else if (name == QLatin1String("UaDiagnosticInfo"))
        eval(QStringLiteral("%1.SymbolicId = 1; %1.AdditionalInfo = 'd'").arg(path));
    // Variants, DataValues and Guids keep their defaults.
}

QByteArray StructTest::savedBytes(const UaStructPayload& payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    traceStream(out);
    payload.save(out);
    return bytes;
}

// Unlike savedBytes, this records a test failure when save reports one, but still returns the
// bytes written so far.
QByteArray StructTest::saved(const UaStructPayload& payload)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    traceStream(out);
    EXPECT_TRUE(payload.save(out));
    return bytes;
}

bool StructTest::load(const QString& expression, const QByteArray& bytes)
{
    QDataStream in(bytes);
    traceStream(in);
    return payload(expression)->load(in, 0);
}

// The source pointer outlives the eval because the variable from still holds its object, so to
// must be a different name.
void StructTest::reload(const QString& from, const QString& to)
{
    const UaStructPayload* source = payload(from);
    ASSERT_NE(source, nullptr);
    eval(QStringLiteral("var %1 = new %2()").arg(to, scriptName(&source->spec())));
    EXPECT_TRUE(load(to, saved(*source)));
}

// Zeroing comes before initializeC so that bytes it may leave alone, such as padding, are equal in
// every such structure and isEmpty can compare raw memory. The spec is kept by reference and must
// outlive this object.
CValue::CValue(const UaStructSpec& spec)
    : m_spec(spec)
    , m_bytes(static_cast<int>(spec.cSize), '\0')
{
    spec.initializeC(m_bytes.data());
}

CValue::~CValue()
{
    m_spec.clearC(m_bytes.data());
}

// Compares pointers and not what they point to, so an allocated array without content still counts
// as not empty.
bool CValue::isEmpty() const
{
    QByteArray empty(static_cast<int>(m_spec.cSize), '\0');
    m_spec.initializeC(empty.data());
    return std::memcmp(empty.constData(), m_bytes.constData(), m_spec.cSize) == 0;
}

// Markers are replaced by what their scripts give in this test's engine. These scripts run before
// the row's own script, even for a row without markers.
void StructTest::checkRow(const ScriptRow& row)
{
    const struct
    {
        const char* marker;
        const char* script;
    } defaults[] = {
        {"{rh}", "new UaRequestHeader().toString()"},
        {"{resp}", "new UaResponseHeader().toString()"},
        {"{ad}", "new UaApplicationDescription().toString()"},
        {"{dt}", "new UaDateTime().toString()"},
        {"{sc}", "new UaStatusCode().toString()"},
        {"{di}", "new UaDiagnosticInfo().toString()"},
        {"{eo}", "new UaExtensionObject().toString()"},
    };
    SCOPED_TRACE(row.script);
    QString want = QString::fromUtf8(row.expected);
    for (const auto& d : defaults)
        want.replace(QLatin1String(d.marker), text(QLatin1String(d.script)));
    const QString script = QString::fromUtf8(row.script);
    // Only the bare text "TypeError:" is compared by prefix, with the error cut to those 10
    // characters. A longer TypeError text would reach the last case and be compared with the
    // script's normal result.
    if (want == QLatin1String("TypeError:"))
        EXPECT_EQ(error(script).left(want.size()), want);
    else if (want.startsWith(QLatin1String("RangeError:")))
        EXPECT_EQ(error(script), want);
    else
        EXPECT_EQ(text(script), want);
}

void StructTest::checkPropertyType(const PropertyTypeRow& row)
{
    SCOPED_TRACE(QStringLiteral("%1.%2").arg(QLatin1String(row.type), QLatin1String(row.property)).toStdString());
    QObject* object = eval(QStringLiteral("new %1()").arg(QLatin1String(row.type))).toQObject();
    ASSERT_NE(object, nullptr);
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(row.property);
    ASSERT_GE(index, 0);
    const QMetaProperty property = meta->property(index);
    EXPECT_STREQ(property.typeName(), row.propertyType);
    EXPECT_TRUE(property.isReadable() && property.isWritable() && property.isDesignable() && property.isScriptable()
                && property.isStored() && !property.isUser() && !property.isConstant() && !property.isFinal()
                && !property.hasNotifySignal());
}
