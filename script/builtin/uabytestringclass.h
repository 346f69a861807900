/*
 * Declares the script side of a ByteString: a thin handle whose properties, slots and native
 * accessors forward to the payload d. Scripts work through the length property and the slots,
 * native code through the record and byte pointers, and both act on the same bytes. Null and
 * Length 0 are different values, though the length property reads 0 for both.
 */
#ifndef UABYTESTRINGCLASS_H
#define UABYTESTRINGCLASS_H

#include "uabytestringprivate.h"
#include "uawrapper.h"

class QScriptContext;

// The script value "UaByteString". Its script constructor ignores its
// arguments and gives a null ByteString; "fromStringData" and
// "fromHexString" fill one.
class UaByteStringClass : public UaWrapper<UaByteStringClass, UaByteStringPrivate>
{
    Q_OBJECT
    Q_INTERFACES(QvoSerializeUaObject)
    Q_PROPERTY(qint32 length READ getLength WRITE setLength)

public:
    using UaWrapper::UaWrapper;
    UaByteStringClass() = default;

    // The stack reads or fills the bytes in place through it.
    operator OpcUa_ByteString*() const { return d->record(); }
    // Null when the value has no storage; resizing or refilling the value can make an earlier
    // pointer stale.
    const OpcUa_Byte* constData() const { return d->constData(); }
    OpcUa_Byte* data() { return d->data(); }

    qint32 getLength() const { return d->length(); }
    // Growth adds zero bytes and shrinking cuts the end; setting 0 on a value with storage makes
    // it null, not empty.
    void setLength(qint32 length) { d->resize(length); }
    void resize(int length) { d->resize(length); }

    bool operator<(const UaByteStringClass& other) const { return *d < *other.d; }

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return d->toString(); }
    QString utf8ToString() const { return d->utf8ToString(); }
    QString toHexString() const { return d->toHexString(); }
    quint32 toUInt32() const { return d->toUInt32(); }
    UaByteStringClass* clone() const { return new UaByteStringClass(*this); }
    bool equals(const UaByteStringClass* pOther) const { return pOther && *this == *pOther; }
    // True for the null value alone: a ByteString of Length 0 gives false here although its length
    // also reads 0.
    bool isEmpty() const { return d->isNull(); }
    UaByteStringClass* getRange(uint startIndex, uint endIndex) const;
    void append(const UaByteStringClass* pOther);
    void setUtf8FromString(QString sData) { d->setUtf8FromString(sData); }
    void setHexData(QString sData) { d->setHexData(sData); }
    void setUInt32(quint32 number) { d->setUInt32(number); }
};

UA_DECLARE_WRAPPER_METATYPES(UaByteStringClass, UaByteStringPrivate)

#endif // UABYTESTRINGCLASS_H
