#ifndef UAEXPANDEDNODEIDCLASS_H
#define UAEXPANDEDNODEIDCLASS_H

#include "uaexpandednodeidprivate.h"
#include "uanodeidclass.h"
#include "uawrapper.h"

class QScriptContext;

// The script value "UaExpandedNodeId". Its NodeId property shares the nested
// NodeId both ways.
class UaExpandedNodeIdClass : public UaWrapper<UaExpandedNodeIdClass, UaExpandedNodeIdPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(UaNodeIdClass* NodeId READ getNodeId WRITE setNodeId)
    Q_PROPERTY(QString NamespaceUri READ getNamespaceUri WRITE setNamespaceUri)
    Q_PROPERTY(quint32 ServerIndex READ getServerIndex WRITE setServerIndex)

public:
    using UaWrapper::UaWrapper;
    UaExpandedNodeIdClass() = default;
    // A new NodeId as the NodeId constructor of the same arguments makes it.
    template <class Identifier>
    UaExpandedNodeIdClass(const Identifier& identifier, unsigned short namespaceIndex)
        : UaWrapper(new UaExpandedNodeIdPrivate(uaIdentifierArgument(identifier), namespaceIndex))
    {
    }

    UaNodeIdClass* getNodeId() const;
    void setNodeId(const UaNodeIdClass* pNodeId);
    UaNodeIdPrivate* getNodeIdPrivate() const { return d->nodeId(); }
    QString getNamespaceUri() const { return d->namespaceUri(); }
    void setNamespaceUri(const QString& namespaceUri) { d->setNamespaceUri(namespaceUri); }
    quint32 getServerIndex() const { return d->serverIndex(); }
    void setServerIndex(quint32 serverIndex) { d->setServerIndex(serverIndex); }

    // The NodeId text form; null when it does not parse. The caller owns it.
    static UaExpandedNodeIdClass* fromString(const QString& text);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaExpandedNodeIdClass* clone() const { return new UaExpandedNodeIdClass(*this); }
    bool equals(const UaExpandedNodeIdClass* pOther) const { return pOther && *this == *pOther; }
};

UA_DECLARE_WRAPPER_METATYPES(UaExpandedNodeIdClass, UaExpandedNodeIdPrivate)

#endif // UAEXPANDEDNODEIDCLASS_H
