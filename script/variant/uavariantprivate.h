#ifndef UAVARIANTPRIVATE_H
#define UAVARIANTPRIVATE_H

#include <QSet>
#include <QString>

#include "opcua_builtintypes.h"
#include "qvoserializeuaobject.h"
#include "uasharedpayload.h"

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
//
// Until the ExtensionObject wrapper exists, a Variant keeps only the type of
// an ExtensionObject value (scalar, array or matrix) and hands the stack a
// Null Variant for it.
class UaVariantPrivate : public QvoSerializeUaObject, public UaSharedPayload
{
public:
    UaVariantPrivate() = default;
    UaVariantPrivate(const UaVariantPrivate& other);
    explicit UaVariantPrivate(const OpcUa_Variant& value);
    ~UaVariantPrivate() override;
    UaVariantPrivate& operator=(const UaVariantPrivate&) = delete;

    int addRef(UaVariantClass* handle = nullptr) const;
    int release(UaVariantClass* handle = nullptr) const;
    const QSet<UaVariantClass*>& wrappers() const { return m_wrappers; }

    quint8 dataType() const { return m_uDataType; }
    quint8 arrayType() const { return m_uArrayType; }
    bool isEmpty() const { return m_uDataType == OpcUaType_Null; }
    // The element count of an array (0 for a null array); -1 for anything
    // else.
    qint32 arraySize() const;

    // Releases the value; the payload becomes a Null scalar. Its handles are
    // not told.
    void clear();

    // Writes into a C value that holds nothing (initialised or cleared). On
    // failure the C value is cleared again.
    OpcUa_StatusCode copyTo(OpcUa_Variant& target) const;
    // Takes the C value's content and leaves it empty.
    void attach(OpcUa_Variant& source);

    bool operator==(const UaVariantPrivate& other) const;
    bool operator!=(const UaVariantPrivate& other) const { return !(*this == other); }

    // "Null", the number, the string, the nested value's text, an array's
    // "Size: ..." text or "Matrix [2][3]".
    QString toString() const;

    // Type and array type as one byte each, then the value; there is no
    // layout for Variants or DiagnosticInfos (and, for now,
    // ExtensionObjects): false after the two bytes.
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
    mutable QSet<UaVariantClass*> m_wrappers;
};

#endif // UAVARIANTPRIVATE_H
