#ifndef UANODEIDCLASS_H
#define UANODEIDCLASS_H

#include "uabytestringclass.h"
#include "uaguidclass.h"
#include "uaidentifiertype.h"
#include "uanodeidprivate.h"
#include "uastatuscodeclass.h"
#include "uawrapper.h"

class QScriptContext;

// The identifier arguments of the NodeId constructors: a number, a text, or
// the payload of a Guid or ByteString handle (null for none).
inline unsigned int uaIdentifierArgument(unsigned int numeric)
{
    return numeric;
}
inline const QString& uaIdentifierArgument(const QString& text)
{
    return text;
}
inline const UaGuidPrivate* uaIdentifierArgument(const UaGuidClass* guid)
{
    return guid ? static_cast<UaGuidPrivate*>(*guid) : nullptr;
}
inline const UaByteStringPrivate* uaIdentifierArgument(const UaByteStringClass* opaque)
{
    return opaque ? static_cast<UaByteStringPrivate*>(*opaque) : nullptr;
}

// The script value "UaNodeId".
class UaNodeIdClass : public UaWrapper<UaNodeIdClass, UaNodeIdPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaIdentifierType::IdentifierType IdentifierType READ getIdentifierType)
    Q_PROPERTY(quint16 NamespaceIndex READ getNamespaceIndex WRITE setNamespaceIndex)

public:
    using UaWrapper::UaWrapper;
    UaNodeIdClass() = default;
    // Numeric, String, Guid or Opaque by the identifier given (a number, a
    // text, a UaGuidClass* or a UaByteStringClass*, copied).
    template <class Identifier>
    UaNodeIdClass(const Identifier& identifier, unsigned short namespaceIndex)
        : UaWrapper(new UaNodeIdPrivate(uaIdentifierArgument(identifier), namespaceIndex))
    {
    }

    UaIdentifierType::IdentifierType getIdentifierType() const
    {
        return static_cast<UaIdentifierType::IdentifierType>(d->identifierType());
    }
    quint16 getNamespaceIndex() const { return d->namespaceIndex(); }
    void setNamespaceIndex(quint16 namespaceIndex) { d->setNamespaceIndex(namespaceIndex); }

    // The NodeId of the text form, or null (with the fault when asked) for a
    // text the parser cannot read whole. The caller owns it.
    static UaNodeIdClass* fromString(const QString& text, UaNodeIdTextFault* fault = nullptr);

    bool operator<(const UaNodeIdClass& other) const { return *d < *other.d; }

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaNodeIdClass* clone() const { return new UaNodeIdClass(*this); }
    bool equals(const UaNodeIdClass* pOther) const { return pOther && *this == *pOther; }
    // Each getter reports Good or Bad (0x80000000) in ok when one is given;
    // a Guid or ByteString it hands out shares the NodeId's identifier.
    uint getIdentifierNumeric(UaStatusCodeClass* ok) const;
    uint getIdentifierNumeric() const { return getIdentifierNumeric(nullptr); }
    QString getIdentifierString(UaStatusCodeClass* ok) const;
    QString getIdentifierString() const { return getIdentifierString(nullptr); }
    UaGuidClass* getIdentifierGuid(UaStatusCodeClass* ok) const;
    UaGuidClass* getIdentifierGuid() const { return getIdentifierGuid(nullptr); }
    UaByteStringClass* getIdentifierOpaque(UaStatusCodeClass* ok) const;
    UaByteStringClass* getIdentifierOpaque() const { return getIdentifierOpaque(nullptr); }
    void setIdentifierNumeric(quint32 numeric) { d->setNumeric(numeric); }
    void setIdentifierString(QString string) { d->setString(string); }
    // These two share their argument; null leaves the NodeId unchanged.
    void setIdentifierGuid(const UaGuidClass* pGuid);
    void setIdentifierOpaque(const UaByteStringClass* pByteString);
};

UA_DECLARE_WRAPPER_METATYPES(UaNodeIdClass, UaNodeIdPrivate)

#endif // UANODEIDCLASS_H
