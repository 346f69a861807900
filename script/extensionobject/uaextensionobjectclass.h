#ifndef UAEXTENSIONOBJECTCLASS_H
#define UAEXTENSIONOBJECTCLASS_H

#include <QObject>
#include <QScriptValue>

#include "uaexpandednodeidclass.h"
#include "uaextensionobjectencoding.h"
#include "uaextensionobjectprivate.h"
#include "uaextensionobjectrows.h"
#include "uatrackedwrapper.h"

class QScriptContext;
class QScriptEngine;
class UaByteStringClass;
class UaXmlElementClass;

#define UA_EXTENSIONOBJECT_DECLARE_BODY_CLASS(Name, DataTypeId, BinaryEncodingId) class Ua##Name##Class;
UA_EXTENSIONOBJECT_BODY_ROWS(UA_EXTENSIONOBJECT_DECLARE_BODY_CLASS)
#undef UA_EXTENSIONOBJECT_DECLARE_BODY_CLASS

// The reader and the setter of one body type.
#define UA_EXTENSIONOBJECT_BODY_SLOTS(Name, DataTypeId, BinaryEncodingId) \
    Ua##Name##Class* to##Name() const;                                   \
    void set##Name(const Ua##Name##Class* p##Name);

// The script value "UaExtensionObject": a handle over a shared ExtensionObject
// payload, in whose set of handles it stands while it holds it. Copies
// (copy constructor, operator=, clone(), the script constructor) are deep.
//
// The body is read and set by reference: a reader hands out a new handle
// over the body payload (null when the body is of another kind), a setter
// shares its argument's payload and gives the ExtensionObject a new TypeId
// (the type's DefaultBinary id, or the null NodeId for XML and encoded
// bytes); a null argument changes nothing.
//
// The handle shows its body as one dynamic property, named after the body
// type, "Binary" or "Xml", holding the body payload's pointer; every setter
// makes every handle of the payload rebuild it.
class UaExtensionObjectClass : public UaTrackedWrapper<UaExtensionObjectClass, UaExtensionObjectPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaExpandedNodeIdClass* TypeId READ getTypeId)
    Q_PROPERTY(UaExtensionObjectEncoding::ExtensionObjectEncoding Encoding READ getEncoding)

public:
    UaExtensionObjectClass();
    explicit UaExtensionObjectClass(const UaExtensionObjectPrivate* payload);
    UaExtensionObjectClass(const UaExtensionObjectClass& other);
    UaExtensionObjectClass& operator=(const UaExtensionObjectClass& other);

    // A new handle over the TypeId, shared.
    UaExpandedNodeIdClass* getTypeId() const { return new UaExpandedNodeIdClass(d->typeId()); }
    UaExtensionObjectEncoding::ExtensionObjectEncoding getEncoding() const
    {
        return static_cast<UaExtensionObjectEncoding::ExtensionObjectEncoding>(d->encoding());
    }

    // Adds the dynamic property of the body.
    void createDynamicProperty();

    // The indented text of a C ExtensionObject, four blanks a level.
    static QString toString(const OpcUa_ExtensionObject& value, int indent);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaExtensionObjectClass* clone() const { return new UaExtensionObjectClass(*this); }
    bool equals(const UaExtensionObjectClass* pOther) const { return pOther && *this == *pOther; }
    UaByteStringClass* toBinary() const;
    void setBinary(const UaByteStringClass* pBinary);
    UaXmlElementClass* toXml() const;
    void setXml(const UaXmlElementClass* pXml);
    UA_EXTENSIONOBJECT_BODY_ROWS(UA_EXTENSIONOBJECT_BODY_SLOTS)

private:
    // A setter: the body of kind under the new TypeId, told to every handle.
    void setBody(const UaExtensionObjectBody& kind, quint32 typeId, const UaSharedPayload* body);
    // The body payload when it is of kind, else null.
    UaSharedPayload* bodyOf(const UaExtensionObjectBody& kind) const;
};

#undef UA_EXTENSIONOBJECT_BODY_SLOTS

Q_DECLARE_METATYPE(const UaExtensionObjectClass*)
Q_DECLARE_METATYPE(UaExtensionObjectPrivate*)

#endif // UAEXTENSIONOBJECTCLASS_H
