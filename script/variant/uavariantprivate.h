#ifndef UAVARIANTPRIVATE_H
#define UAVARIANTPRIVATE_H

#include <QSet>
#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uatrackedpayload.h"

class UaInt32sPrivate;
class UaVariantClass;

// The payload of a Variant: a built-in type and an array type (scalar, array
// or matrix) with the value. Numbers lie in place, a String is an owned
// QString, every other value a nested payload (a built-in payload, an array
// payload, or a matrix's dimensions and elements) on which the Variant holds
// one reference. Copies share the nested payloads.
//
// The payload knows the handles that share it (wrappers()), so that a change
// made through one can be told to all; holders without a handle (enclosing
// payloads, arrays) pass none to addRef and release.
class UaVariantPrivate : public QvoSerializeUaObject, public UaTrackedPayload<UaVariantClass>
{
public:
    UaVariantPrivate() = default;
    UaVariantPrivate(const UaVariantPrivate& other);
    explicit UaVariantPrivate(const OpcUa_Variant& value);
    ~UaVariantPrivate() override;
    UaVariantPrivate& operator=(const UaVariantPrivate&) = delete;

    quint8 dataType() const { return m_uDataType; }
    quint8 arrayType() const { return m_uArrayType; }
    // What the accessors compare: the data type plus 256 times the array
    // type (the empty variant is 0, which no accessor has).
    quint16 typeKey() const { return static_cast<quint16>(m_uDataType + 256 * m_uArrayType); }
    bool isEmpty() const { return m_uDataType == OpcUaType_Null; }
    // The element count of an array (0 for a null array); -1 for anything
    // else.
    qint32 arraySize() const;

    // A number's bits, zero-extended from its width.
    quint64 bits() const { return m_uBits; }
    // A String's text.
    QString string() const { return m_pString ? *m_pString : QString(); }
    // The nested scalar payload, the array payload or a matrix's elements;
    // null when there is none.
    UaSharedPayload* value() const { return m_pValue; }
    // A matrix's dimensions; null for anything else.
    UaInt32sPrivate* dimensions() const { return m_pDimensions; }

    // Releases the value; the payload becomes a Null scalar. Its handles are
    // not told.
    void clear();

    // What the setters store into a cleared payload: a number's bits in its
    // width, a text, or a shared scalar value or array on which the payload
    // takes a reference of its own.
    void storeNumber(quint8 dataType, quint64 bits);
    void storeString(const QString& text);
    void storeShared(quint8 dataType, quint8 arrayType, const UaSharedPayload* value);
    void storeMatrix(quint8 dataType, const UaInt32sPrivate* dimensions, const UaSharedPayload* elements);

    // Writes into a C value that holds nothing (initialised or cleared). On
    // failure the C value is cleared again.
    OpcUa_StatusCode copyTo(OpcUa_Variant& target) const;
    // Takes the C value's content and leaves it empty; the handles rebuild
    // their dynamic properties.
    void attach(OpcUa_Variant& source);

    bool operator==(const UaVariantPrivate& other) const;
    bool operator!=(const UaVariantPrivate& other) const { return !(*this == other); }

    // "Null", the number, the string, the nested value's text, an array's
    // "Size: ..." text or "Matrix [2][3]".
    QString toString() const;
    // Roughly the heap the value holds: its text, or the nested value,
    // array or matrix with what they hold (uaPayloadWeight).
    qint64 weight() const;

    // Type and array type as one byte each, then the value; there is no
    // layout for Variant scalars, arrays and matrices or DiagnosticInfos:
    // false after the two bytes. A load makes the handles
    // rebuild their dynamic properties.
    bool load(QDataStream& stream, int version) override;
    bool save(QDataStream& stream) const override;

private:
    // What follows the two type bytes in a trace.
    enum class ValueLayout
    {
        Nothing,    // a Null array or matrix
        NullNumber, // a Null scalar: a qint64 0
        Typed,      // by the type, refused when it has no layout
        Refused     // an array type above 2, an array or matrix of Variants
    };
    ValueLayout valueLayout() const;
    void takeFrom(const OpcUa_Variant& value);
    OpcUa_StatusCode writeTo(OpcUa_Variant& target) const;
    bool loadContent(QDataStream& stream, int version);
    bool loadValue(QDataStream& stream, int version);
    bool saveValue(QDataStream& stream) const;

    quint8 m_uDataType = OpcUaType_Null;
    quint8 m_uArrayType = OpcUa_VariantArrayType_Scalar;
    // A number's bits, zero-extended from its width.
    quint64 m_uBits = 0;
    QString* m_pString = nullptr;
    // The nested scalar payload, the array payload, or a matrix's elements.
    UaSharedPayload* m_pValue = nullptr;
    UaInt32sPrivate* m_pDimensions = nullptr;
};

#endif // UAVARIANTPRIVATE_H
