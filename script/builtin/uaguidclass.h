#ifndef UAGUIDCLASS_H
#define UAGUIDCLASS_H

#include "uaguidprivate.h"
#include "uawrapper.h"

class QScriptContext;

// The script value "UaGuid": no properties, only the common slots.
class UaGuidClass : public UaWrapper<UaGuidClass, UaGuidPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)

public:
    using UaWrapper::UaWrapper;
    UaGuidClass() = default;
    explicit UaGuidClass(const QString& text);

    // A new handle made from the text as the constructor makes it; never
    // null. The caller owns it.
    static UaGuidClass* fromString(const QString& text);

    bool operator<(const UaGuidClass& other) const { return *d < *other.d; }

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaGuidClass* clone() const { return new UaGuidClass(*this); }
    bool equals(const UaGuidClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaGuidClass, UaGuidPrivate)

#endif // UAGUIDCLASS_H
