#ifndef UAVARIANTCLASS_H
#define UAVARIANTCLASS_H

#include <QObject>
#include <QScriptValue>

#include "qvoserializeuaobject.h"
#include "uavariantprivate.h"

class QScriptContext;
class QScriptEngine;

// The script value "UaVariant": a handle over a shared Variant payload, in
// whose set of handles it stands while it holds it. A copy (copy
// constructor, operator=, clone(), the script constructor) gets a payload of
// its own that shares the nested value with the source.
class UaVariantClass : public QObject, public QvoSerializeUaObject
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)

public:
    using Private = UaVariantPrivate;

    UaVariantClass();
    explicit UaVariantClass(const UaVariantPrivate* payload);
    UaVariantClass(const UaVariantClass& other);
    ~UaVariantClass() override;
    UaVariantClass& operator=(const UaVariantClass& other);

    // dst shares src's payload; returns its reference count.
    static int flatCopy(UaVariantClass& dst, const UaVariantClass& src);

    operator UaVariantPrivate*() const { return d; }

    bool operator==(const UaVariantClass& other) const;
    bool operator!=(const UaVariantClass& other) const { return !(*this == other); }

    OpcUa_StatusCode copyTo(OpcUa_Variant& target) const { return d->copyTo(target); }
    void attach(OpcUa_Variant& source) { d->attach(source); }
    // Empties the payload and drops this handle's dynamic properties.
    void clear();

    bool load(QDataStream& stream, int version) override { return d->load(stream, version); }
    bool save(QDataStream& stream) const override { return d->save(stream); }

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue pointerToScriptValue(QScriptEngine* engine, UaVariantClass* const& handle);
    static void pointerFromScriptValue(const QScriptValue& value, UaVariantClass*& handle);

public slots:
    QString toString() const { return d->toString(); }
    UaVariantClass* clone() const { return new UaVariantClass(*this); }
    bool equals(const UaVariantClass* pOther) const { return pOther && *this == *pOther; }

private:
    void repoint(UaVariantPrivate* payload);

    UaVariantPrivate* d = nullptr;
};

Q_DECLARE_METATYPE(const UaVariantClass*)
Q_DECLARE_METATYPE(UaVariantPrivate*)

#endif // UAVARIANTCLASS_H
