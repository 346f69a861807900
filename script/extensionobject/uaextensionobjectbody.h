#ifndef UAEXTENSIONOBJECTBODY_H
#define UAEXTENSIONOBJECTBODY_H

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <QVariant>

#include <type_traits>
#include <utility>

#include "opcua_builtintypes.h"
#include "uaref.h"
#include "uasharedpayload.h"

// What an ExtensionObject does with a body of one kind: encoded bytes
// (Binary), XML text (Xml) or one of the structure types it carries decoded.
// Every operation of the ExtensionObject that depends on the body's type goes
// through the kind of its body, so that the body types are one table.
//
// A body is the shared payload of its wrapper; the C value is the stack's
// ByteString of an encoded body or the object of a decoded one.
struct UaExtensionObjectBody
{
    // The name of the handle's dynamic property and of the body in texts.
    const char* name;
    // The pointer meta-type of the body payload, "Ua<name>Private*".
    const char* metaTypeName;
    // DataType and DefaultBinary ids of a decoded body's type; 0 for the
    // encoded kinds.
    quint32 dataTypeId;
    quint32 binaryEncodingId;

    UaSharedPayload* (*makeDefault)();
    UaSharedPayload* (*copy)(const UaSharedPayload& body);
    UaSharedPayload* (*fromC)(const void* value);
    // Writes a deep copy into a C value the stack has initialised.
    OpcUa_StatusCode (*toC)(const UaSharedPayload& body, void* value);
    bool (*equal)(const UaSharedPayload& a, const UaSharedPayload& b);
    QString (*text)(const UaSharedPayload& body);
    // The indented text of a C value, four blanks a level.
    QString (*indentedText)(const void* value, int indent);
    bool (*save)(const UaSharedPayload& body, QDataStream& stream);
    bool (*load)(UaSharedPayload& body, QDataStream& stream, int version);
    // The payload pointer as a QVariant of the meta-type, no reference.
    QVariant (*pointer)(UaSharedPayload* body, const char* metaTypeName);
    // Roughly the heap the body holds (uaPayloadWeight).
    qint64 (*weight)(const UaSharedPayload& body);
};

// The encoded kinds.
const UaExtensionObjectBody& uaBinaryBody();
const UaExtensionObjectBody& uaXmlBody();
// The decoded kind of a DataType id; null for a type the ExtensionObject does
// not carry.
const UaExtensionObjectBody* uaTypedBody(quint32 dataTypeId);
// The decoded kind of a C ExtensionObject's object, known by the descriptor
// that comes with it (one of another namespace is none of the table's,
// whatever its number); null without an object.
const UaExtensionObjectBody* uaTypedBodyOf(const OpcUa_ExtensionObject& value);
// Every decoded kind, in byte order of the names.
QList<const UaExtensionObjectBody*> uaTypedBodies();

// Four blanks a level.
QString uaIndent(int indent);

// The operations of a body whose payload is Handle::Private and whose C value
// is CValue.
template <class Handle, class CValue>
struct UaExtensionObjectBodyOf
{
    using Payload = typename Handle::Private;

    static const Payload& of(const UaSharedPayload& body) { return static_cast<const Payload&>(body); }
    static const CValue& of(const void* value) { return *static_cast<const CValue*>(value); }

    static UaSharedPayload* makeDefault() { return new Payload(); }
    static UaSharedPayload* copy(const UaSharedPayload& body) { return new Payload(of(body)); }
    static UaSharedPayload* fromC(const void* value) { return new Payload(of(value)); }
    static OpcUa_StatusCode toC(const UaSharedPayload& body, void* value)
    {
        CValue& target = *static_cast<CValue*>(value);
        if constexpr (std::is_void_v<decltype(of(body).copyTo(target))>)
        {
            of(body).copyTo(target);
            return OpcUa_Good;
        }
        else
        {
            return of(body).copyTo(target);
        }
    }
    static bool equal(const UaSharedPayload& a, const UaSharedPayload& b) { return of(a) == of(b); }
    static QString text(const UaSharedPayload& body) { return of(body).toString(); }
    static bool save(const UaSharedPayload& body, QDataStream& stream) { return of(body).save(stream); }
    static bool load(UaSharedPayload& body, QDataStream& stream, int version)
    {
        return static_cast<Payload&>(body).load(stream, version);
    }
    static qint64 weight(const UaSharedPayload& body) { return uaPayloadWeight(of(body)); }
    static QVariant pointer(UaSharedPayload* body, const char* metaTypeName)
    {
        static const int type = qRegisterMetaType<Payload*>(metaTypeName);
        Payload* payload = body ? static_cast<Payload*>(body) : nullptr;
        return QVariant(type, &payload);
    }

    // The wrapper's own indented text of a C value where it has one, else
    // the one-line text of the value on a line of its own.
    template <class H>
    static auto wrapperText(const CValue& value, int indent, int) -> decltype(H::toString(value, indent))
    {
        return H::toString(value, indent);
    }
    template <class H>
    static QString wrapperText(const CValue& value, int indent, long)
    {
        const UaRef<Payload> payload(new Payload(value));
        return uaIndent(indent) + payload->toString() + QLatin1Char('\n');
    }
    static QString indentedText(const void* value, int indent) { return wrapperText<Handle>(of(value), indent, 0); }

    static UaExtensionObjectBody body(const char* name, const char* metaTypeName, quint32 dataTypeId,
                                      quint32 binaryEncodingId)
    {
        return {name,   metaTypeName, dataTypeId, binaryEncodingId, &makeDefault, &copy, &fromC, &toC, &equal,
                &text,  &indentedText, &save,     &load,            &pointer,      &weight};
    }
};

#endif // UAEXTENSIONOBJECTBODY_H
