/*
 * Exposes a DataValue's four parts to scripts as properties and to native code as payload
 * pointers. Reads wrap the nested payload in a new handle, and writes go through setters that
 * replace the nested reference, so a part assigned from a script stays shared with the handle it
 * came from. The same class doubles as a value type for Qt's meta-type system.
 */
#ifndef UADATAVALUECLASS_H
#define UADATAVALUECLASS_H

#include "uadatavalueprivate.h"
#include "uadatetimeclass.h"
#include "uastatuscodeclass.h"
#include "uavariantclass.h"
#include "uawrapper.h"

// The script value "UaDataValue"; also a value meta-type for native code.
// Every property read hands out a new handle on the nested payload, every
// write makes the DataValue share the argument's payload.
class UaDataValueClass : public UaWrapper<UaDataValueClass, UaDataValuePrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaVariantClass* Value READ getValue WRITE setValue)
    Q_PROPERTY(UaStatusCodeClass* StatusCode READ getStatusCode WRITE setStatusCode)
    Q_PROPERTY(UaDateTimeClass* SourceTimestamp READ getSourceTimestamp WRITE setSourceTimestamp)
    Q_PROPERTY(UaDateTimeClass* ServerTimestamp READ getServerTimestamp WRITE setServerTimestamp)

public:
    using UaWrapper::UaWrapper;
    // Qt's meta-type system needs a public default constructor for a type it holds by value.
    UaDataValueClass() = default;

    // The DataValue keeps no pointer to the handle, so whoever calls the getter has to see to its
    // deletion.
    UaVariantClass* getValue() const { return new UaVariantClass(d->value()); }
    void setValue(const UaVariantClass* pValue);
    UaStatusCodeClass* getStatusCode() const { return new UaStatusCodeClass(d->statusCode()); }
    void setStatusCode(const UaStatusCodeClass* pStatusCode);
    UaDateTimeClass* getSourceTimestamp() const { return new UaDateTimeClass(d->sourceTimestamp()); }
    void setSourceTimestamp(const UaDateTimeClass* pTimestamp);
    UaDateTimeClass* getServerTimestamp() const { return new UaDateTimeClass(d->serverTimestamp()); }
    void setServerTimestamp(const UaDateTimeClass* pTimestamp);

    // These four return the nested payload itself, with no handle around it. It belongs to the
    // DataValue, and a later setter may release it, so code that keeps the pointer needs a
    // reference of its own.
    UaVariantPrivate* getValuePrivate() const { return d->value(); }
    UaStatusCodePrivate* getStatusCodePrivate() const { return d->statusCode(); }
    UaDateTimePrivate* getSourceTimestampPrivate() const { return d->sourceTimestamp(); }
    UaDateTimePrivate* getServerTimestampPrivate() const { return d->serverTimestamp(); }

    static void registerObjectType(QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaDataValueClass* clone() const { return new UaDataValueClass(*this); }
    // A null argument compares as unequal instead of being dereferenced.
    bool equals(const UaDataValueClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaDataValueClass, UaDataValuePrivate)
Q_DECLARE_METATYPE(UaDataValueClass)

#endif // UADATAVALUECLASS_H
