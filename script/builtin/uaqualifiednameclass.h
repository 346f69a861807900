/*
 * Exposes a QualifiedName to scripts as two properties and a few slots that work on the payload
 * behind d. The namespace index is a signed 32-bit property, as the payload stores it, not the
 * quint16 a NodeId uses.
 */
#ifndef UAQUALIFIEDNAMECLASS_H
#define UAQUALIFIEDNAMECLASS_H

#include "uaqualifiednameprivate.h"
#include "uawrapper.h"

// The script value "UaQualifiedName"; also a value meta-type for native code.
class UaQualifiedNameClass : public UaWrapper<UaQualifiedNameClass, UaQualifiedNamePrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(qint32 NamespaceIndex READ getNamespaceIndex WRITE setNamespaceIndex)
    Q_PROPERTY(QString Name READ getName WRITE setName)

public:
    using UaWrapper::UaWrapper;
    UaQualifiedNameClass() = default;

    qint32 getNamespaceIndex() const { return d->namespaceIndex(); }
    void setNamespaceIndex(int namespaceIndex) { d->setNamespaceIndex(namespaceIndex); }
    QString getName() const { return d->name(); }
    void setName(const QString& name) { d->setName(name); }

    static void registerObjectType(QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    // Returns a new handle on each call, which the caller has to take over.
    UaQualifiedNameClass* clone() const { return new UaQualifiedNameClass(*this); }
    // A null argument compares unequal and is not dereferenced.
    bool equals(const UaQualifiedNameClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaQualifiedNameClass, UaQualifiedNamePrivate)
Q_DECLARE_METATYPE(UaQualifiedNameClass)

#endif // UAQUALIFIEDNAMECLASS_H
