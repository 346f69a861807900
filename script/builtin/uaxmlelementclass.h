/*
 * Gives scripts a handle over an XML element's bytes, with the calls passed on to the payload d,
 * which holds the data.
 */
#ifndef UAXMLELEMENTCLASS_H
#define UAXMLELEMENTCLASS_H

#include "uawrapper.h"
#include "uaxmlelementprivate.h"

// The script value "UaXmlElement".
class UaXmlElementClass : public UaWrapper<UaXmlElementClass, UaXmlElementPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(qint32 length READ getLength WRITE setLength)

public:
    using UaWrapper::UaWrapper;
    UaXmlElementClass() = default;

    // Null and zero-length elements both read as 0, because the payload lifts its negative null
    // length; isEmpty tells them apart.
    qint32 getLength() const { return d->length(); }
    void setLength(qint32 length) { d->resize(length); }
    void resize(int length) { d->resize(length); }

    static void registerObjectType(QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    UaXmlElementClass* clone() const { return new UaXmlElementClass(*this); }
    // A null argument gives false before it would be dereferenced.
    bool equals(const UaXmlElementClass* pOther) const { return pOther && *this == *pOther; }
    // True only for null: an element that has length 0 without being null gives false.
    bool isEmpty() const { return d->isNull(); }
    void setString(QString sData) { d->setString(sData); }
};

UA_DECLARE_WRAPPER_METATYPES(UaXmlElementClass, UaXmlElementPrivate)

#endif // UAXMLELEMENTCLASS_H
