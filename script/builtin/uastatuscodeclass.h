#ifndef UASTATUSCODECLASS_H
#define UASTATUSCODECLASS_H

#include "uastatuscode.h"
#include "uastatuscodeprivate.h"
#include "uawrapper.h"

class QScriptContext;

// The script value "UaStatusCode". Its property StatusCode carries the code
// as a signed 32-bit number with the code's bits, the numbers the members of
// UaStatusCode::StatusCode carry, and takes a member's name as text.
class UaStatusCodeClass : public UaWrapper<UaStatusCodeClass, UaStatusCodePrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaStatusCode::StatusCode StatusCode READ getStatusCode WRITE setStatusCode)

public:
    using UaWrapper::UaWrapper;
    UaStatusCodeClass() = default;
    UaStatusCodeClass(const unsigned int& code);

    // Writes into the shared payload: every handle sharing it sees the code.
    UaStatusCodeClass& operator=(const unsigned int& code);
    UaStatusCodeClass& operator=(const UaStatusCodeClass& other) = default;
    operator unsigned int() const { return d->code(); }

    UaStatusCode::StatusCode getStatusCode() const { return static_cast<UaStatusCode::StatusCode>(d->code()); }
    void setStatusCode(int code) { d->setCode(static_cast<unsigned int>(code)); }

    // Hexadecimal text, optionally after "0x" and a minus sign; anything
    // else gives Good. The caller owns the new handle.
    static UaStatusCodeClass* fromString(const QString& text);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);
    // The value meta-type: a script always receives a copy of its own.
    static QScriptValue toScriptValue(QScriptEngine* engine, const UaStatusCodeClass& value);
    static void fromScriptValue(const QScriptValue& value, UaStatusCodeClass& out);

public slots:
    QString toString() const { return d->toString(); }
    UaStatusCodeClass* clone() const { return new UaStatusCodeClass(*this); }
    bool equals(const UaStatusCodeClass* pOther) const { return pOther && *this == *pOther; }
    bool isGood() const;
    bool isNotGood() const { return !isGood(); }
    bool isUncertain() const;
    bool isNotUncertain() const { return !isUncertain(); }
    bool isBad() const;
    bool isNotBad() const { return !isBad(); }
};

UA_DECLARE_WRAPPER_METATYPES(UaStatusCodeClass, UaStatusCodePrivate)
Q_DECLARE_METATYPE(UaStatusCodeClass)

#endif // UASTATUSCODECLASS_H
