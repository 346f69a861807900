/*
 * Gives scripts their handle on an ExtensionObject payload. Readers compare the payload's body
 * kind with the wanted one and wrap the shared body in a new handle. Setters run through setBody,
 * which swaps the body in the payload and then tells the other handles, so that their dynamic
 * properties follow. The text of a C value is built separately, straight from the stack's
 * structure and the body kind table.
 */
#include "uaextensionobjectclass.h"

#include <QScriptContext>
#include <QScriptEngine>

#include "uabytestringclass.h"
#include "uaextensionobjectbody.h"
#include "uaextensionobjectbodyclasses.h"
#include "uaxmlelementclass.h"

// A default payload has no body, so there is no dynamic property to create.
UaExtensionObjectClass::UaExtensionObjectClass()
    : UaTrackedWrapper(this)
{
}

UaExtensionObjectClass::UaExtensionObjectClass(const UaExtensionObjectPrivate* payload)
    : UaTrackedWrapper(this, payload)
{
    createDynamicProperty();
}

// The payload's copy constructor duplicates TypeId and body, so later setters on one handle do not
// reach the other.
UaExtensionObjectClass::UaExtensionObjectClass(const UaExtensionObjectClass& other)
    : UaTrackedWrapper(this, new UaExtensionObjectPrivate(*other.d))
{
    createDynamicProperty();
}

UaExtensionObjectClass& UaExtensionObjectClass::operator=(const UaExtensionObjectClass& other)
{
    // The copy is complete before repoint runs, so assigning a handle to itself still reads a live
    // payload.
    repoint(new UaExtensionObjectPrivate(*other.d));
    return *this;
}

void UaExtensionObjectClass::createDynamicProperty()
{
    // The property holds a bare pointer without a reference, so it is valid only while the payload
    // keeps this body; each change of body has to be followed by a rebuild.
    if (const UaExtensionObjectBody* kind = d->bodyKind())
        setProperty(kind->name, kind->pointer(d->body(), kind->metaTypeName));
}

void UaExtensionObjectClass::setBody(const UaExtensionObjectBody& kind, quint32 typeId, const UaSharedPayload* body)
{
    if (!body)
        return;
    // The body stays alive while the old one is let go, even when it is the
    // old one.
    const UaRef<UaSharedPayload> keep(body);
    // The handles are told last, once the payload is complete, because they rebuild their property
    // from its current kind and body.
    clear();
    d->storeBody(kind, typeId, body);
    d->notifyWrappers();
}

UaSharedPayload* UaExtensionObjectClass::bodyOf(const UaExtensionObjectBody& kind) const
{
    // Comparing addresses is enough because each kind exists as one static object. Without a body
    // the kind is null and matches nothing.
    return d->bodyKind() == &kind ? d->body() : nullptr;
}

UaByteStringClass* UaExtensionObjectClass::toBinary() const
{
    UaSharedPayload* body = bodyOf(uaBinaryBody());
    return body ? new UaByteStringClass(static_cast<UaByteStringPrivate*>(body)) : nullptr;
}

void UaExtensionObjectClass::setBinary(const UaByteStringClass* pBinary)
{
    // The id 0 gives the null NodeId. The pointer is tested first because the conversion to the
    // payload dereferences the handle.
    setBody(uaBinaryBody(), 0, pBinary ? static_cast<UaByteStringPrivate*>(*pBinary) : nullptr);
}

UaXmlElementClass* UaExtensionObjectClass::toXml() const
{
    UaSharedPayload* body = bodyOf(uaXmlBody());
    return body ? new UaXmlElementClass(static_cast<UaXmlElementPrivate*>(body)) : nullptr;
}

void UaExtensionObjectClass::setXml(const UaXmlElementClass* pXml)
{
    setBody(uaXmlBody(), 0, pXml ? static_cast<UaXmlElementPrivate*>(*pXml) : nullptr);
}

// The rows that produce these methods also fill the kind table, so uaTypedBody finds an entry for
// each DataTypeId used here and its result can be dereferenced. The reader compares the DataType
// id first to avoid the table search, but still needs bodyOf: the id outlives a cleared body and
// stays behind when bytes or XML replace a structure. The setter picks the kind by DataTypeId but
// stores BinaryEncodingId as the TypeId.
#define UA_EXTENSIONOBJECT_BODY_DEFINITIONS(Name, DataTypeId, BinaryEncodingId)                       \
    Ua##Name##Class* UaExtensionObjectClass::to##Name() const                                           \
    {                                                                                                   \
        UaSharedPayload* body = d->dataTypeId() == DataTypeId ? bodyOf(*uaTypedBody(DataTypeId)) : nullptr; \
        return body ? new Ua##Name##Class(static_cast<Ua##Name##Private*>(body)) : nullptr;           \
    }                                                                                                   \
    void UaExtensionObjectClass::set##Name(const Ua##Name##Class* p##Name)                              \
    {                                                                                                   \
        setBody(*uaTypedBody(DataTypeId), BinaryEncodingId,                                             \
                p##Name ? static_cast<Ua##Name##Private*>(*p##Name) : nullptr);                         \
    }
UA_EXTENSIONOBJECT_BODY_ROWS(UA_EXTENSIONOBJECT_BODY_DEFINITIONS)
#undef UA_EXTENSIONOBJECT_BODY_DEFINITIONS

QString UaExtensionObjectClass::toString(const OpcUa_ExtensionObject& value, int indent)
{
    const QString pad = uaIndent(indent);
    // The payload exists only to format the TypeId; the UaRef releases it on every return path.
    const UaRef<UaExpandedNodeIdPrivate> typeId(new UaExpandedNodeIdPrivate(value.TypeId));
    QString text = pad + QStringLiteral("TypeId:\n") + uaIndent(indent + 1) + typeId->toString() + QLatin1Char('\n');
    switch (value.Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_None:
        return text + pad + QStringLiteral("Encoding: OpcUa_ExtensionObjectEncoding_None");
    case OpcUa_ExtensionObjectEncoding_Binary:
        return text + pad + QStringLiteral("Encoding: OpcUa_ExtensionObjectEncoding_Binary\n")
               + uaBinaryBody().indentedText(&value.Body.Binary, indent + 1);
    case OpcUa_ExtensionObjectEncoding_Xml:
        return text + pad + QStringLiteral("Encoding: OpcUa_ExtensionObjectEncoding_Xml\n")
               + uaXmlBody().indentedText(&value.Body.Xml, indent + 1);
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
    {
        text += pad + QStringLiteral("Encoding: OpcUa_ExtensionObjectEncoding_EncodeableObject\n");
        // An object whose type is not in the table, or a missing object, leaves the text ending
        // after the Encoding line.
        if (const UaExtensionObjectBody* kind = uaTypedBodyOf(value))
            text += pad + QLatin1String(kind->name) + QStringLiteral(":\n")
                    + kind->indentedText(value.Body.EncodeableObject.Object, indent + 1);
        return text;
    }
    // An Encoding outside the four known ones is not printed; the text then holds the TypeId
    // alone.
    default:
        return text;
    }
}

void UaExtensionObjectClass::registerObjectType(QScriptEngine* engine)
{
    uaInstallConstructor<UaExtensionObjectClass>(engine, "UaExtensionObject", &construct);
    UaPointerConverters<UaExtensionObjectClass>::registerWith(engine);
}

QScriptValue UaExtensionObjectClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    return uaConstructCopyOrDefault<UaExtensionObjectClass>(context, engine);
}

// The slots take the handles of every body type: moc's code needs them
// complete.
#include "moc_uaextensionobjectclass.cpp"
