/*
 * Keeps the TypeId, Encoding and body of an ExtensionObject and moves them between the stack's C
 * structure, a data stream and text. The body is opaque here: setBody stores it together with its
 * kind, and copying, comparing, printing and streaming go through that kind's functions. Since a
 * body can itself contain ExtensionObjects, the recursive operations open a nesting guard and give
 * up beyond its limit. Operations that replace the content clear the old body first, and attach
 * and load then notify the handles.
 */
#include "uaextensionobjectprivate.h"

#include <QDataStream>

#include "opcua_encodeableobject.h"
#include "opcua_encodeabletype.h"
#include "stackruntime.h"
#include "uaextensionobjectbody.h"
#include "uaextensionobjectclass.h"
#include "uascriptsupport.h"

namespace
{
// An unknown number gives an empty text, which toString takes as the sign to print the TypeId
// only.
QString encodingText(qint32 encoding)
{
    switch (encoding)
    {
    case OpcUa_ExtensionObjectEncoding_None:
        return QStringLiteral("OpcUa_ExtensionObjectEncoding_None");
    case OpcUa_ExtensionObjectEncoding_Binary:
        return QStringLiteral("OpcUa_ExtensionObjectEncoding_Binary");
    case OpcUa_ExtensionObjectEncoding_Xml:
        return QStringLiteral("OpcUa_ExtensionObjectEncoding_Xml");
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        return QStringLiteral("OpcUa_ExtensionObjectEncoding_EncodeableObject");
    default:
        return QString();
    }
}

// Where the C value of an encoded body lies.
const void* encodedBody(const OpcUa_ExtensionObject& value)
{
    // Anything but Xml yields the Binary member, so callers must have ruled out a decoded body
    // first.
    return value.Encoding == OpcUa_ExtensionObjectEncoding_Xml ? &value.Body.Xml : &value.Body.Binary;
}
} // namespace

UaExtensionObjectPrivate::UaExtensionObjectPrivate()
    : m_typeId(new UaExpandedNodeIdPrivate())
{
}

UaExtensionObjectPrivate::UaExtensionObjectPrivate(const UaExtensionObjectPrivate& other)
    : QvoSerializeUaObject()
    , UaTrackedPayload(other)
    , m_typeId(new UaExpandedNodeIdPrivate(*other.m_typeId))
    , m_iEncoding(other.m_iEncoding)
    , m_uDataTypeId(other.m_uDataTypeId)
{
    // A body that holds, through its fields, the ExtensionObject it stands
    // in is copied down to the nesting limit only.
    const UaNestingDepth depth;
    // Beyond the limit the copy keeps TypeId, Encoding and DataType id but has no body.
    if (other.bodyKind() && !depth.tooDeep())
        setBody(other.m_pBodyKind, other.m_pBodyKind->copy(*other.m_pBody));
}

UaExtensionObjectPrivate::UaExtensionObjectPrivate(const OpcUa_ExtensionObject& value)
    : m_typeId(new UaExpandedNodeIdPrivate(value.TypeId))
{
    takeBody(value);
}

UaExtensionObjectPrivate::~UaExtensionObjectPrivate()
{
    clear();
}

void UaExtensionObjectPrivate::clear()
{
    setBody(nullptr, nullptr);
    m_iEncoding = OpcUa_ExtensionObjectEncoding_None;
}

// The single place where the body changes, so that pointer, kind and reference count stay in step.
// A null kind or a null body stores neither. Callers pass a newly made body straight in and do not
// release it themselves.
void UaExtensionObjectPrivate::setBody(const UaExtensionObjectBody* kind, UaSharedPayload* body)
{
    // The new reference first: the new body may be the old one.
    UaSharedPayload* old = m_pBody;
    m_pBody = kind ? body : nullptr;
    m_pBodyKind = m_pBody ? kind : nullptr;
    if (m_pBody)
        m_pBody->addRef();
    if (old)
        old->release();
}

// The DataType id matters only for a decoded body, which is why takeBody can pass 0 for bytes and
// XML.
const UaExtensionObjectBody* UaExtensionObjectPrivate::kindOf(qint32 encoding, quint32 dataTypeId) const
{
    switch (encoding)
    {
    case OpcUa_ExtensionObjectEncoding_Binary:
        return &uaBinaryBody();
    case OpcUa_ExtensionObjectEncoding_Xml:
        return &uaXmlBody();
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        return uaTypedBody(dataTypeId);
    default:
        return nullptr;
    }
}

void UaExtensionObjectPrivate::storeBody(const UaExtensionObjectBody& kind, quint32 typeId, const UaSharedPayload* body)
{
    // A new TypeId payload replaces the old one instead of being changed in place, so TypeId
    // handles given out earlier keep showing the old id.
    m_typeId.reset(new UaExpandedNodeIdPrivate(typeId, 0));
    if (kind.dataTypeId)
    {
        m_iEncoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
        m_uDataTypeId = kind.dataTypeId;
    }
    else
    {
        // Both encoded kinds have DataType id 0, so only the address of the kind tells them apart.
        m_iEncoding = &kind == &uaXmlBody() ? OpcUa_ExtensionObjectEncoding_Xml : OpcUa_ExtensionObjectEncoding_Binary;
    }
    // The const is dropped because holding the body changes its reference count.
    setBody(&kind, const_cast<UaSharedPayload*>(body));
}

void UaExtensionObjectPrivate::takeBody(const OpcUa_ExtensionObject& value)
{
    m_iEncoding = value.Encoding;
    const UaExtensionObjectBody* kind = nullptr;
    const void* source = nullptr;
    if (m_iEncoding == OpcUa_ExtensionObjectEncoding_EncodeableObject)
    {
        const OpcUa_EncodeableType* type = value.Body.EncodeableObject.Type;
        // The id is recorded even when the type is not in the table, so the payload still knows
        // what it could not keep.
        m_uDataTypeId = type ? type->TypeId : 0;
        kind = uaTypedBodyOf(value);
        source = value.Body.EncodeableObject.Object;
    }
    else if (m_iEncoding == OpcUa_ExtensionObjectEncoding_Binary || m_iEncoding == OpcUa_ExtensionObjectEncoding_Xml)
    {
        kind = kindOf(m_iEncoding, 0);
        source = encodedBody(value);
    }
    // Without a kind nothing is stored, so callers must come with no body set: the constructor
    // starts empty and attach clears first.
    if (kind)
    {
        UaSharedPayload* body = kind->fromC(source);
        setBody(kind, body);
    }
}

OpcUa_StatusCode UaExtensionObjectPrivate::copyTo(OpcUa_ExtensionObject& target) const
{
    OpcUa_ExtensionObject_Clear(&target);
    const UaNestingDepth depth;
    if (depth.tooDeep())
        return OpcUa_BadEncodingLimitsExceeded;
    // Set before the body is written, because encodedBody chooses the target member by this
    // Encoding.
    target.Encoding = m_iEncoding;
    OpcUa_StatusCode status = OpcUa_Good;
    if (m_iEncoding == OpcUa_ExtensionObjectEncoding_EncodeableObject && bodyKind())
    {
        OpcUa_EncodeableType* type = nullptr;
        if (OpcUa_EncodeableTypeTable_Find(&g_typeTable, m_uDataTypeId, nullptr, &type) != OpcUa_Good || !type)
            return OpcUa_Good;
        void* object = nullptr;
        // The new object is created inside target, so toC fills it in place and clearing target on
        // failure frees it too.
        status = OpcUa_EncodeableObject_CreateExtension(type, &target, &object);
        if (OpcUa_IsGood(status))
            status = m_pBodyKind->toC(*m_pBody, object);
    }
    else if (m_iEncoding >= OpcUa_ExtensionObjectEncoding_None
             && m_iEncoding <= OpcUa_ExtensionObjectEncoding_EncodeableObject)
    {
        // Besides None, bytes and XML, this also serves Encoding 3 whose body was not kept: it
        // sends out the TypeId without an object. An Encoding such as 7 skips this branch and
        // leaves target with just that number.
        status = m_typeId->copyTo(target.TypeId);
        if (OpcUa_IsGood(status) && bodyKind())
            status = m_pBodyKind->toC(*m_pBody, const_cast<void*>(encodedBody(target)));
    }
    // A failure halfway may have filled the TypeId or part of the body, which must not reach the
    // caller.
    if (OpcUa_IsBad(status))
        OpcUa_ExtensionObject_Clear(&target);
    return status;
}

void UaExtensionObjectPrivate::attach(OpcUa_ExtensionObject& source)
{
    clear();
    // The TypeId can be taken over before the body is read because takeBody looks only at Encoding
    // and Body. The source must not be cleared before that, as takeBody copies from it.
    m_typeId->attach(source.TypeId);
    takeBody(source);
    OpcUa_ExtensionObject_Clear(&source);
    // The handles' properties named the released body.
    notifyWrappers();
}

bool UaExtensionObjectPrivate::operator==(const UaExtensionObjectPrivate& other) const
{
    const UaNestingDepth depth;
    // Values nested beyond the limit count as different, so one that contains itself is unequal
    // even to itself.
    if (depth.tooDeep() || *m_typeId != *other.m_typeId || m_iEncoding != other.m_iEncoding)
        return false;
    switch (m_iEncoding)
    {
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        break;
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        // A body of a type that is not kept equals nothing.
        if (m_uDataTypeId != other.m_uDataTypeId || !bodyKind())
            return false;
        break;
    default:
        // None and unknown Encodings carry no body, so equal TypeIds and Encodings decide.
        return true;
    }
    // Two values without a body are equal, since both kinds are null; if just one has a body, they
    // differ.
    if (!bodyKind() || !other.bodyKind())
        return bodyKind() == other.bodyKind();
    return m_pBodyKind->equal(*m_pBody, *other.m_pBody);
}

qint64 UaExtensionObjectPrivate::weight() const
{
    const qint64 bytes = qint64(sizeof(*this)) + uaPayloadWeight(*m_typeId);
    const UaWeightWalk walk;
    // When the walk stops, the body is left out and only this object and its TypeId are counted.
    return m_pBody && !walk.stops() ? bytes + m_pBodyKind->weight(*m_pBody) : bytes;
}

QString UaExtensionObjectPrivate::toString() const
{
    const UaNestingDepth depth;
    // The dots end the text of a value that contains itself, which would otherwise recurse without
    // end.
    if (depth.tooDeep())
        return QStringLiteral("...");
    QString text = QStringLiteral("TypeId: ") + m_typeId->toString();
    const QString encoding = encodingText(m_iEncoding);
    if (encoding.isEmpty())
        return text;
    text += QStringLiteral(", Encoding: ") + encoding;
    if (bodyKind())
        text += QStringLiteral(", %1: ").arg(QLatin1String(m_pBodyKind->name)) + m_pBodyKind->text(*m_pBody);
    return text;
}

bool UaExtensionObjectPrivate::save(QDataStream& stream) const
{
    const UaNestingDepth depth;
    if (depth.tooDeep())
        return false;
    m_typeId->save(stream);
    // The order and widths of these fields must match what loadContent reads, and the DataType id
    // is present only with Encoding 3.
    stream << static_cast<qint32>(m_iEncoding);
    if (m_iEncoding == OpcUa_ExtensionObjectEncoding_EncodeableObject)
        stream << static_cast<qint32>(m_uDataTypeId);
    return bodyKind() ? m_pBodyKind->save(*m_pBody, stream) : true;
}

bool UaExtensionObjectPrivate::load(QDataStream& stream, int version)
{
    // The handles are told even after a failed load, because loadContent has already dropped the
    // old body by then.
    const bool loaded = loadContent(stream, version);
    // The handles' properties named the released body.
    notifyWrappers();
    return loaded;
}

bool UaExtensionObjectPrivate::loadContent(QDataStream& stream, int version)
{
    const UaNestingDepth depth;
    // Clearing comes before the depth check, so a refused load leaves no old body behind.
    clear();
    if (depth.tooDeep())
        return false;
    m_typeId->load(stream, version);
    qint32 encoding = 0;
    stream >> encoding;
    m_iEncoding = encoding;
    if (m_iEncoding == OpcUa_ExtensionObjectEncoding_EncodeableObject)
    {
        qint32 dataTypeId = 0;
        stream >> dataTypeId;
        // The cast undoes the one in save, so an id above the qint32 range survives: 4294967295 is
        // written as -1 and read back as 4294967295.
        m_uDataTypeId = static_cast<quint32>(dataTypeId);
    }
    const UaExtensionObjectBody* kind = kindOf(m_iEncoding, m_uDataTypeId);
    // With no kind for the Encoding and id there is no body record to read, and the load counts as
    // successful.
    if (!kind)
        return true;
    // The default body is stored before it is filled, so the payload already owns it if the load
    // fails partway.
    setBody(kind, kind->makeDefault());
    return kind->load(*m_pBody, stream, version);
}
