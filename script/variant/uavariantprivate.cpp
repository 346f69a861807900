/*
 * Holds the content of one Variant and moves it to and from the stack's C structure, a data stream
 * and text. A type id and an array type decide which storage is in use: raw bits for numbers, an
 * owned string, or a counted value payload, with a second payload for a matrix's dimensions. Most
 * operations hand the type id to uaVisitVariantType, whose callback gets a type tag and picks its
 * branch at compile time. The store functions expect an emptied payload, while takeFrom and
 * loadContent call clear themselves. Replacing content through attach or load ends by notifying
 * the handles, but clear and the store functions leave that to their caller.
 */
#include "uavariantprivate.h"

#include <QDataStream>

#include <cmath>
#include <cstring>

#include "uadatavalueprivate.h"
#include "uascriptsupport.h"
#include "uastacktext.h"
#include "uavariantclass.h"
#include "uavarianttypes.h"

namespace
{
using Scalar = UaVariantScalar;

// Each pointer put into m_pValue or m_pDimensions passes through here, new payloads included, so
// that one release in clear balances it. Returning the argument with its own type lets it be used
// inside initialisers.
template <class Payload>
Payload* referenced(Payload* payload)
{
    payload->addRef();
    return payload;
}

// Taking the pointer by reference lets it null the member itself, so a second call does nothing.
void releaseIfAny(UaSharedPayload*& payload)
{
    if (payload)
        payload->release();
    payload = nullptr;
}

// The element count of a C matrix, as the stack itself counts it when it
// frees one: the product of the dimensions, 0 without dimensions or with a
// negative one. Reading exactly that many elements never reads past the
// stack's block.
int matrixElementCount(const OpcUa_VariantMatrixValue& matrix)
{
    // For dimensions [2][3] this gives 6. The call's status is not looked at; count starts at 0
    // for that reason.
    OpcUa_Int32 count = 0;
    OpcUa_VariantMatrix_GetElementCount(&matrix, &count);
    return count;
}

// Only the bytes of the type's own width take part, so whatever the rest of the 64-bit words holds
// cannot make equal numbers differ.
template <class Type>
bool numbersEqual(quint64 a, quint64 b)
{
    typename Type::CValue x;
    typename Type::CValue y;
    std::memcpy(&x, &a, sizeof(x));
    std::memcpy(&y, &b, sizeof(y));
    // Floating values compare as numbers: NaN is unequal to all, +0 == -0.
    return x == y;
}

// Floating values are shortened to six significant digits, so 1234567.0 reads 1.23457e+06 and the
// text cannot be used to restore the number. Integers are printed in full, and a Boolean as 1 or
// 0.
template <class Type>
QString numberText(quint64 bits)
{
    typename Type::CValue value;
    std::memcpy(&value, &bits, sizeof(value));
    if constexpr (std::is_floating_point_v<typename Type::CValue>)
        return QString::number(static_cast<double>(value), 'g', 6);
    else
        return QString::number(value);
}
} // namespace

// The string is duplicated, but the value and dimension payloads are shared with one more
// reference each. Storing something new in either Variant only swaps its own pointers; a change
// made inside a shared payload shows in both.
UaVariantPrivate::UaVariantPrivate(const UaVariantPrivate& other)
    : QvoSerializeUaObject()
    , UaTrackedPayload(other)
    , m_uDataType(other.m_uDataType)
    , m_uArrayType(other.m_uArrayType)
    , m_uBits(other.m_uBits)
    , m_pString(other.m_pString ? new QString(*other.m_pString) : nullptr)
    , m_pValue(other.m_pValue ? referenced(other.m_pValue) : nullptr)
    , m_pDimensions(other.m_pDimensions ? referenced(other.m_pDimensions) : nullptr)
{
}

// takeFrom begins with clear, which deletes and releases what the members point to, so they must
// already have their defaults when this body runs.
UaVariantPrivate::UaVariantPrivate(const OpcUa_Variant& value)
{
    takeFrom(value);
}

UaVariantPrivate::~UaVariantPrivate()
{
    clear();
}

// The result is -1 for anything that is not a one-dimensional array, matrices included, so that an
// empty array can still answer 0.
qint32 UaVariantPrivate::arraySize() const
{
    if (m_uArrayType != OpcUa_VariantArrayType_Array || !m_pValue)
        return -1;
    return uaVisitVariantType(m_uDataType, [this](auto type) -> qint32 {
        using Type = decltype(type);
        if constexpr (Type::hasArray)
            return static_cast<const typename Type::Array*>(m_pValue)->size();
        else
            return -1;
    });
}

// Leaves a scalar Null with no pointers set, the state the store functions build on, and can be
// repeated without harm. m_pDimensions is released by hand because its type does not bind to the
// reference releaseIfAny takes.
void UaVariantPrivate::clear()
{
    delete m_pString;
    m_pString = nullptr;
    releaseIfAny(m_pValue);
    if (m_pDimensions)
        m_pDimensions->release();
    m_pDimensions = nullptr;
    m_uBits = 0;
    m_uDataType = OpcUaType_Null;
    m_uArrayType = OpcUa_VariantArrayType_Scalar;
}

// The array type is not set here: it must still be the scalar that clear left, or the bits would
// be taken for an array. storeString relies on the same.
void UaVariantPrivate::storeNumber(quint8 dataType, quint64 bits)
{
    m_uDataType = dataType;
    m_uBits = bits;
}

void UaVariantPrivate::storeString(const QString& text)
{
    m_uDataType = OpcUaType_String;
    // A String scalar must have a string object even for empty text, as writeTo, toString and
    // saveValue dereference it unchecked.
    m_pString = new QString(uaEmptyWhenNull(text));
}

// The const is cast away because counting a reference changes the payload; the value itself is not
// modified here.
void UaVariantPrivate::storeShared(quint8 dataType, quint8 arrayType, const UaSharedPayload* value)
{
    m_uDataType = dataType;
    m_uArrayType = arrayType;
    m_pValue = referenced(const_cast<UaSharedPayload*>(value));
}

// A matrix needs both payloads: writeTo, operator==, toString and save use the dimensions without
// a null test.
void UaVariantPrivate::storeMatrix(quint8 dataType, const UaInt32sPrivate* dimensions, const UaSharedPayload* elements)
{
    storeShared(dataType, OpcUa_VariantArrayType_Matrix, elements);
    m_pDimensions = referenced(const_cast<UaInt32sPrivate*>(dimensions));
}

// Builds payloads of its own from the C value and leaves that value unchanged, so the caller still
// has to clear it. An array type beyond Matrix yields an empty Variant.
void UaVariantPrivate::takeFrom(const OpcUa_Variant& value)
{
    clear();
    if (value.ArrayType > OpcUa_VariantArrayType_Matrix)
        return;
    m_uDataType = value.Datatype;
    m_uArrayType = value.ArrayType;
    // The type tags' accessors want a modifiable union, but they are only read through here.
    OpcUa_VariantUnion& u = const_cast<OpcUa_VariantUnion&>(value.Value);
    uaVisitVariantType(m_uDataType, [&](auto type) {
        using Type = decltype(type);
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            // clear has zeroed m_uBits, so a type narrower than 64 bits leaves the remaining bytes
            // 0. For types the union holds by pointer, a null pointer becomes a default payload,
            // which lets later code use m_pValue unchecked.
            if constexpr (Type::scalar == Scalar::Number)
                std::memcpy(&m_uBits, &Type::value(u), sizeof(typename Type::CValue));
            else if constexpr (Type::scalar == Scalar::String)
                m_pString = new QString(uaStringFromUa(u.String));
            else if constexpr (Type::scalar == Scalar::InPlace)
                m_pValue = referenced(new typename Type::Payload(Type::value(u)));
            else if constexpr (Type::scalar == Scalar::Pointer)
                m_pValue = referenced(Type::value(u) ? new typename Type::Payload(*Type::value(u))
                                                     : new typename Type::Payload());
        }
        else if constexpr (Type::hasArray)
        {
            using Array = typename Type::Array;
            if (m_uArrayType == OpcUa_VariantArrayType_Array)
            {
                m_pValue = referenced(new Array(u.Array.Length, Type::elements(u.Array.Value)));
            }
            else
            {
                // A C matrix carries no element count, so it is derived from the dimensions:
                // [2][3] reads 6 elements, [2][0] none.
                m_pValue = referenced(new Array(matrixElementCount(u.Matrix), Type::elements(u.Matrix.Value)));
            }
        }
    });
    // This stands outside the visitor so that a matrix gets its dimensions whatever its type id,
    // even one for which no elements are read.
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix)
        m_pDimensions = referenced(new UaInt32sPrivate(value.Value.Matrix.NoOfDimensions, value.Value.Matrix.Dimensions));
}

// Adds up this object, its string, its dimensions and the nested value. The dimensions are counted
// before the walk is asked, so they are included even when it stops the descent.
qint64 UaVariantPrivate::weight() const
{
    qint64 bytes = qint64(sizeof(*this));
    if (m_pString)
        bytes += qint64(sizeof(QString)) + uaTextWeight(*m_pString);
    if (m_pDimensions)
        bytes += uaPayloadWeight(*m_pDimensions);
    // The walk object has to live until the nested weight is computed, since a nested payload may
    // lead to another Variant and back into this function.
    const UaWeightWalk walk;
    if (!m_pValue || walk.stops())
        return bytes;
    return bytes + uaVisitVariantType(m_uDataType, [this](auto type) -> qint64 {
        using Type = decltype(type);
        if constexpr (Type::hasArray)
        {
            if (m_uArrayType != OpcUa_VariantArrayType_Scalar)
                return uaPayloadWeight(*static_cast<const typename Type::Array*>(m_pValue));
        }
        if constexpr (Type::scalar == Scalar::InPlace || Type::scalar == Scalar::Pointer)
            return uaPayloadWeight(*static_cast<const typename Type::Payload*>(m_pValue));
        else
            return 0;
    });
}

// The target must come in initialised and empty: writeTo overwrites its pointers without freeing
// them, and a bad status clears it even when nothing was written. The caller gets either a
// complete value or an empty one, and a Variant nested too deeply is refused before any writing.
OpcUa_StatusCode UaVariantPrivate::copyTo(OpcUa_Variant& target) const
{
    const UaNestingDepth depth;
    const OpcUa_StatusCode status = depth.tooDeep() ? OpcUa_BadEncodingLimitsExceeded : writeTo(target);
    if (OpcUa_IsBad(status))
        OpcUa_Variant_Clear(&target);
    return status;
}

OpcUa_StatusCode UaVariantPrivate::writeTo(OpcUa_Variant& target) const
{
    OpcUa_VariantUnion& u = target.Value;
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix)
    {
        // Type and array type are set before anything is allocated, because OpcUa_Variant_Clear
        // goes by them to find what to free if a later step fails.
        target.Datatype = m_uDataType;
        target.ArrayType = m_uArrayType;
        // The dimensions go first since the element count below is computed from the C matrix, not
        // from the payload.
        u.Matrix.NoOfDimensions = m_pDimensions->size();
        const OpcUa_StatusCode status = m_pDimensions->copyTo(&u.Matrix.Dimensions);
        if (OpcUa_IsBad(status))
            return status;
    }
    return uaVisitVariantType(m_uDataType, [&](auto type) -> OpcUa_StatusCode {
        using Type = decltype(type);
        target.Datatype = m_uDataType;
        target.ArrayType = m_uArrayType;
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == Scalar::Number)
            {
                std::memcpy(&Type::value(u), &m_uBits, sizeof(typename Type::CValue));
            }
            else if constexpr (Type::scalar == Scalar::String)
            {
                // The union may still hold bytes of another member, so the string is initialised
                // before it is filled.
                OpcUa_String_Initialize(&u.String);
                return uaStringToUa(*m_pString, u.String);
            }
            else if constexpr (Type::scalar == Scalar::InPlace)
            {
                return static_cast<const typename Type::Payload*>(m_pValue)->copyTo(Type::value(u));
            }
            else if constexpr (Type::scalar == Scalar::Pointer)
            {
                auto* value = static_cast<typename Type::CValue*>(OpcUa_Memory_Alloc(sizeof(typename Type::CValue)));
                if (!value)
                    return OpcUa_BadOutOfMemory;
                Type::initialize(value);
                // The block is hooked into the target before its content is copied. If that copy
                // fails, the clear in copyTo reaches the block and frees it.
                Type::value(u) = value;
                return static_cast<const typename Type::Payload*>(m_pValue)->copyTo(*value);
            }
            return OpcUa_Good;
        }
        if constexpr (Type::hasArray)
        {
            using Array = typename Type::Array;
            const auto* array = static_cast<const Array*>(m_pValue);
            if (m_uArrayType == OpcUa_VariantArrayType_Array)
            {
                u.Array.Length = array->size();
                return array->copyTo(&Type::elements(u.Array.Value));
            }
            // The stack reads as many elements as the dimensions multiply
            // to: a matrix holding other than that many is padded with
            // default elements or cut to it.
            const int count = matrixElementCount(u.Matrix);
            if (count == array->size())
                return array->copyTo(&Type::elements(u.Matrix.Value));
            // The resizing is done on a local copy, so the Variant keeps the elements it was
            // given. With dimensions [2][3], 4 elements gain 2 default ones and 8 are cut to 6.
            Array fitted(*array);
            switch (fitted.tryResize(count, true))
            {
            case UaResize::Done:
                return fitted.copyTo(&Type::elements(u.Matrix.Value));
            case UaResize::NoMemory:
                return OpcUa_BadOutOfMemory;
            default:
                return OpcUa_BadInvalidArgument;
            }
        }
        // Reached by arrays and matrices of types without an array form: the type and array type
        // are written, but no elements.
        return OpcUa_Good;
    });
}

// takeFrom has made its own copies by the time the source is cleared, so nothing kept here points
// into the source. The caller's C value is left empty.
void UaVariantPrivate::attach(OpcUa_Variant& source)
{
    takeFrom(source);
    OpcUa_Variant_Clear(&source);
    // The handles' properties named what was released.
    notifyWrappers();
}

// Type and array type must match exactly; numbers of different types are unequal even at the same
// value. Beyond the nesting limit the answer is false, so two very deep values count as different.
bool UaVariantPrivate::operator==(const UaVariantPrivate& other) const
{
    const UaNestingDepth depth;
    if (depth.tooDeep() || m_uDataType != other.m_uDataType || m_uArrayType != other.m_uArrayType)
        return false;
    // Copies share their payloads, so comparing the pointers first often saves the comparison of
    // the content.
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix && m_pDimensions != other.m_pDimensions
        && *m_pDimensions != *other.m_pDimensions)
        return false;
    // Nulls have no value to compare: with the same array type, and the same dimensions for a
    // matrix, they are equal.
    if (m_uDataType == OpcUaType_Null)
        return true;
    return uaVisitVariantType(m_uDataType, [&](auto type) -> bool {
        using Type = decltype(type);
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == Scalar::Number)
                return numbersEqual<Type>(m_uBits, other.m_uBits);
            else if constexpr (Type::scalar == Scalar::String)
                return *m_pString == *other.m_pString;
            else if constexpr (Type::scalar == Scalar::InPlace || Type::scalar == Scalar::Pointer)
                return m_pValue == other.m_pValue
                       || *static_cast<const typename Type::Payload*>(m_pValue)
                              == *static_cast<const typename Type::Payload*>(other.m_pValue);
            else
                return false;
        }
        if constexpr (Type::hasArray)
        {
            using Array = typename Type::Array;
            return m_pValue == other.m_pValue
                   || *static_cast<const Array*>(m_pValue) == *static_cast<const Array*>(other.m_pValue);
        }
        return false;
    });
}

// A matrix shows only its dimensions, such as "Matrix [2][3]", never its elements. The depth guard
// ends the text with "..." where nested Variants go beyond the limit.
QString UaVariantPrivate::toString() const
{
    const UaNestingDepth depth;
    if (depth.tooDeep())
        return QStringLiteral("...");
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix)
    {
        QString text = QStringLiteral("Matrix ");
        for (int i = 0; i < m_pDimensions->size(); ++i)
            text += QStringLiteral("[%1]").arg(m_pDimensions->at(i));
        return text;
    }
    if (m_uDataType == OpcUaType_Null && m_uArrayType <= OpcUa_VariantArrayType_Array)
        return QStringLiteral("Null");
    return uaVisitVariantType(m_uDataType, [this](auto type) -> QString {
        using Type = decltype(type);
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == Scalar::Number)
                return numberText<Type>(m_uBits);
            else if constexpr (Type::scalar == Scalar::String)
                return *m_pString;
            else if constexpr (Type::scalar == Scalar::InPlace || Type::scalar == Scalar::Pointer)
                return static_cast<const typename Type::Payload*>(m_pValue)->toString();
            else
                return QString();
        }
        if constexpr (Type::hasArray)
            return static_cast<const typename Type::Array*>(m_pValue)->toString();
        return QString();
    });
}

// The layout is one byte for the type, one for the array type, the dimensions if it is a matrix,
// then the value. loadContent reads in this order, so a change here needs the same change there.
// The two leading bytes are written even when the nesting limit makes the call fail.
bool UaVariantPrivate::save(QDataStream& stream) const
{
    const UaNestingDepth depth;
    stream << static_cast<qint8>(m_uDataType) << static_cast<qint8>(m_uArrayType);
    if (depth.tooDeep())
        return false;
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix && !m_pDimensions->save(stream))
        return false;
    return saveValue(stream);
}

// saveValue and loadValue both decide by this function, which keeps what is written and what is
// read in step. A scalar Null occupies a 64-bit placeholder, while a Null array or matrix has no
// value bytes at all.
UaVariantPrivate::ValueLayout UaVariantPrivate::valueLayout() const
{
    if (m_uArrayType > OpcUa_VariantArrayType_Matrix)
        return ValueLayout::Refused;
    if (m_uDataType == OpcUaType_Null)
        return m_uArrayType == OpcUa_VariantArrayType_Scalar ? ValueLayout::NullNumber : ValueLayout::Nothing;
    // Arrays of Variants have no layout.
    if (m_uArrayType != OpcUa_VariantArrayType_Scalar && m_uDataType == OpcUaType_Variant)
        return ValueLayout::Refused;
    return ValueLayout::Typed;
}

bool UaVariantPrivate::saveValue(QDataStream& stream) const
{
    switch (valueLayout())
    {
    case ValueLayout::Refused:
        return false;
    case ValueLayout::Nothing:
        return true;
    case ValueLayout::NullNumber:
        // Eight zero bytes stand in for the missing number; loadValue consumes them to stay in
        // position.
        stream << static_cast<qint64>(0);
        return true;
    case ValueLayout::Typed:
        break;
    }
    return uaVisitVariantType(m_uDataType, [&](auto type) -> bool {
        using Type = decltype(type);
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == Scalar::Number)
            {
                // Every number takes 64 bits in the stream whatever its own width, so a Byte also
                // uses eight bytes.
                stream << static_cast<qint64>(m_uBits);
                return true;
            }
            else if constexpr (Type::scalar == Scalar::String)
            {
                stream << *m_pString;
                return true;
            }
            else if constexpr (Type::scalar == Scalar::InPlace || Type::scalar == Scalar::Pointer)
            {
                return static_cast<const typename Type::Payload*>(m_pValue)->save(stream);
            }
            return false;
        }
        if constexpr (Type::hasArray)
            return static_cast<const typename Type::Array*>(m_pValue)->save(stream);
        return false;
    });
}

// The handles are told after a failed load as well, since loadContent has dropped the old content
// before it reads anything.
bool UaVariantPrivate::load(QDataStream& stream, int version)
{
    const bool loaded = loadContent(stream, version);
    // The handles' properties named what was released.
    notifyWrappers();
    return loaded;
}

bool UaVariantPrivate::loadContent(QDataStream& stream, int version)
{
    // A DataValue inside a Variant holds a Variant again: a damaged trace
    // must not nest without end.
    const UaNestingDepth depth;
    clear();
    qint8 dataType = 0;
    qint8 arrayType = 0;
    stream >> dataType >> arrayType;
    if (depth.tooDeep())
        return false;
    // The ids were saved as signed bytes, and the cast back restores the upper half: 200 is stored
    // as -56 and becomes 200 again. A negative array type turns into a number above 127 and is
    // refused below.
    m_uDataType = static_cast<quint8>(dataType);
    m_uArrayType = static_cast<quint8>(arrayType);
    if (m_uArrayType > OpcUa_VariantArrayType_Matrix)
    {
        clear();
        return false;
    }
    if (m_uArrayType == OpcUa_VariantArrayType_Matrix)
    {
        m_pDimensions = referenced(new UaInt32sPrivate());
        if (!m_pDimensions->load(stream, version))
            return false;
    }
    if (!loadValue(stream, version))
    {
        // Keep the payload whole: a matrix or array without its elements
        // payload is made empty again.
        if (m_uArrayType != OpcUa_VariantArrayType_Scalar && !m_pValue)
            clear();
        return false;
    }
    return true;
}

// Mirrors saveValue branch by branch. valueLayout works on the type and array type, so loadContent
// must have set both before this call.
bool UaVariantPrivate::loadValue(QDataStream& stream, int version)
{
    switch (valueLayout())
    {
    case ValueLayout::Refused:
        return false;
    case ValueLayout::Nothing:
        return true;
    case ValueLayout::NullNumber:
    {
        qint64 bits = 0;
        // The placeholder is read only to move the stream past it; its value is dropped and
        // m_uBits stays 0.
        stream >> bits;
        return true;
    }
    case ValueLayout::Typed:
        break;
    }
    return uaVisitVariantType(m_uDataType, [&](auto type) -> bool {
        using Type = decltype(type);
        if (m_uArrayType == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == Scalar::Number)
            {
                qint64 bits = 0;
                stream >> bits;
                m_uBits = static_cast<quint64>(bits);
                return true;
            }
            else if constexpr (Type::scalar == Scalar::String)
            {
                // The string object exists before the read, so the member is set for every String
                // scalar, whatever the stream delivers.
                m_pString = new QString();
                stream >> *m_pString;
                return true;
            }
            else if constexpr (Type::scalar == Scalar::InPlace || Type::scalar == Scalar::Pointer)
            {
                // The payload is stored and referenced before it loads, so if loading fails the
                // Variant already owns it and a later clear releases it.
                auto* payload = referenced(new typename Type::Payload());
                m_pValue = payload;
                return payload->load(stream, version);
            }
            return false;
        }
        if constexpr (Type::hasArray)
        {
            // As the array is stored first, a failed element load leaves m_pValue set, and
            // loadContent then keeps the partly loaded array instead of emptying the Variant.
            auto* array = referenced(new typename Type::Array());
            m_pValue = array;
            return array->load(stream, version);
        }
        return false;
    });
}
