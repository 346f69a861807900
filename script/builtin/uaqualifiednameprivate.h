#ifndef UAQUALIFIEDNAMEPRIVATE_H
#define UAQUALIFIEDNAMEPRIVATE_H

#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"
#include "uastacktext.h"

// The payload of a QualifiedName. The namespace index keeps any 32-bit value;
// only the way to the stack cuts it to 16 bits.
class UaQualifiedNamePrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaQualifiedNamePrivate() = default;
    UaQualifiedNamePrivate(const UaQualifiedNamePrivate& other) = default;
    explicit UaQualifiedNamePrivate(const OpcUa_QualifiedName& value);

    qint32 namespaceIndex() const { return m_iNamespaceIndex; }
    void setNamespaceIndex(qint32 namespaceIndex) { m_iNamespaceIndex = namespaceIndex; }
    const QString& name() const { return m_strName; }
    void setName(const QString& name) { m_strName = uaNullWhenEmpty(name); }

    // "NamespaceIndex: 2, Name: Pump".
    QString toString() const;

    OpcUa_StatusCode copyTo(OpcUa_QualifiedName& target) const;
    void attach(OpcUa_QualifiedName& source);

    bool operator==(const UaQualifiedNamePrivate& other) const;
    bool operator!=(const UaQualifiedNamePrivate& other) const { return !(*this == other); }

    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    qint32 m_iNamespaceIndex = 0;
    QString m_strName;
};

#endif // UAQUALIFIEDNAMEPRIVATE_H
