#ifndef UAVARIANTCLASS_H
#define UAVARIANTCLASS_H

#include <QObject>
#include <QScriptValue>

#include "uabuiltintype.h"
#include "uatrackedwrapper.h"
#include "uavariantprivate.h"
#include "uavariantarraytype.h"
#include "uavariantrows.h"

class QScriptContext;
class QScriptEngine;
class UaStatusCodeClass;
class UaInt32sClass;

#define UA_VARIANT_DECLARE_CLASS(Name) class Ua##Name##Class;
#define UA_VARIANT_DECLARE_ARRAY(Name) class Ua##Name##sClass;
UA_VARIANT_DECLARE_CLASS(DateTime)
UA_VARIANT_VALUE_ROWS(UA_VARIANT_DECLARE_CLASS)
UA_VARIANT_ELEMENT_ROWS(UA_VARIANT_DECLARE_ARRAY)
#undef UA_VARIANT_DECLARE_CLASS
#undef UA_VARIANT_DECLARE_ARRAY

// The slots of one row of uavariantrows.h. Getters with a status object
// report Good or Bad in it; a matrix getter answers with a new status object
// and hands the matrix out through its two arguments.
#define UA_VARIANT_NUMBER_SLOTS(Name, Type) \
    void set##Name(Type val);               \
    Type to##Name(UaStatusCodeClass* ok = nullptr) const;
#define UA_VARIANT_VALUE_SLOTS(Name)                \
    void set##Name(const Ua##Name##Class* val);     \
    Ua##Name##Class* to##Name(UaStatusCodeClass* ok = nullptr) const;
#define UA_VARIANT_ARRAY_SLOTS(Name)               \
    void set##Name##Array(Ua##Name##sClass* val);  \
    Ua##Name##sClass* to##Name##Array(UaStatusCodeClass* ok = nullptr) const;
#define UA_VARIANT_MATRIX_SLOTS(Name)                                       \
    void set##Name##Matrix(UaInt32sClass* dimensions, Ua##Name##sClass* val); \
    UaStatusCodeClass* to##Name##Matrix(UaInt32sClass* dimensions, Ua##Name##sClass* val) const;

// The script value "UaVariant": a handle over a shared Variant payload, in
// whose set of handles it stands while it holds it. A copy (copy
// constructor, operator=, clone(), the script constructor) gets a payload of
// its own that shares the nested value with the source.
//
// The accessors never convert: a value is read in exactly the type and
// shape it was stored in, else the getter reports Bad. Values cross by
// reference: a setter shares its argument's payload, a getter hands out a
// new handle over the Variant's own.
//
// The handle shows its content as Qt dynamic properties (a property named
// after the type, "<Type>Array", or "<Type>Matrix" with one "[i]" property
// per index, nested objects for the outer dimensions); every setter makes
// every handle of the payload rebuild them.
class UaVariantClass : public UaTrackedWrapper<UaVariantClass, UaVariantPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaBuiltInType::BuiltInType DataType READ getDataType)
    Q_PROPERTY(UaVariantArrayType::VariantArrayType ArrayType READ getArrayType)

public:
    UaVariantClass();
    explicit UaVariantClass(const UaVariantPrivate* payload);
    UaVariantClass(const UaVariantClass& other);
    UaVariantClass& operator=(const UaVariantClass& other);

    UaBuiltInType::BuiltInType getDataType() const { return static_cast<UaBuiltInType::BuiltInType>(d->dataType()); }
    UaVariantArrayType::VariantArrayType getArrayType() const
    {
        return static_cast<UaVariantArrayType::VariantArrayType>(d->arrayType());
    }

    // Adds the dynamic properties of the payload's content.
    void createDynamicProperty();

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    UaVariantClass* clone() const { return new UaVariantClass(*this); }
    bool equals(const UaVariantClass* pOther) const { return pOther && *this == *pOther; }
    qint32 getArraySize() const { return d->arraySize(); }
    bool isEmpty() const { return d->isEmpty(); }

    UA_VARIANT_NUMBER_ROWS(UA_VARIANT_NUMBER_SLOTS)
    UA_VARIANT_VALUE_SLOTS(DateTime)
    void setString(const QString& val);
    QString toString() const { return d->toString(); }
    UA_VARIANT_VALUE_ROWS(UA_VARIANT_VALUE_SLOTS)
    UA_VARIANT_ELEMENT_ROWS(UA_VARIANT_ARRAY_SLOTS)
    UA_VARIANT_ELEMENT_ROWS(UA_VARIANT_MATRIX_SLOTS)

private:
    // The setters' frame: empty the Variant, let store fill the payload, tell
    // every handle of it.
    template <class Store>
    void store(Store&& fill);
    // The getters' check: whether the payload holds key, reported in ok.
    bool holds(int key, UaStatusCodeClass* ok) const;

    template <int Type, class Number>
    void setNumber(Number val);
    template <int Type, class Number>
    Number toNumber(UaStatusCodeClass* ok) const;
    template <int Type, int ArrayType, class Handle>
    void setShared(const Handle* val);
    template <int Type, int ArrayType, class Handle>
    Handle* toShared(UaStatusCodeClass* ok) const;
    template <int Type, class Array>
    void setMatrix(UaInt32sClass* dimensions, Array* val);
    template <int Type, class Array>
    UaStatusCodeClass* toMatrix(UaInt32sClass* dimensions, Array* val) const;
};

#undef UA_VARIANT_NUMBER_SLOTS
#undef UA_VARIANT_VALUE_SLOTS
#undef UA_VARIANT_ARRAY_SLOTS
#undef UA_VARIANT_MATRIX_SLOTS

Q_DECLARE_METATYPE(const UaVariantClass*)
Q_DECLARE_METATYPE(UaVariantPrivate*)

#endif // UAVARIANTCLASS_H
