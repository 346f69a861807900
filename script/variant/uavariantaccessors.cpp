// The typed value accessors of UaVariantClass, one set per row of
// uavariantrows.h.
#include <cmath>
#include <cstring>
#include <limits>

#include "uavariantclass.h"
#include "uavarianttypes.h"

namespace
{
// Severity sits in the top bits of an OPC UA status code, so 0x80000000 is the plain Bad code
// without further detail.
constexpr unsigned int StatusGood = 0x00000000u;
constexpr unsigned int StatusBad = 0x80000000u;

// A number in its type's width; a Float takes the nearest single value
// (beyond the single range: an infinity of the same sign).
template <int Type, class Number>
auto narrowed(Number number)
{
    using CValue = typename UaVariantType<Type>::CValue;
    // Any non-zero number counts as true; a plain cast to a byte-wide Boolean would turn 256 into
    // 0.
    if constexpr (Type == OpcUaType_Boolean)
    {
        return static_cast<CValue>(number ? 1 : 0);
    }
    else if constexpr (std::is_floating_point_v<CValue>)
    {
        const double value = static_cast<double>(number);
        // Converting a finite double beyond the target's range is undefined in C++, so it is
        // caught first: 1e39 as Float gives infinity, -1e39 minus infinity. NaN and real
        // infinities skip this branch and pass through the cast.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<CValue>::max())
            return value > 0 ? std::numeric_limits<CValue>::infinity() : -std::numeric_limits<CValue>::infinity();
        return static_cast<CValue>(value);
    }
    else
    {
        // There is no range check for integers: 300 put into an unsigned 8-bit type keeps its low
        // byte, 44.
        return static_cast<CValue>(number);
    }
}
} // namespace

// The order matters: the payload's store functions assign their fields without releasing old ones,
// so the Variant must be emptied first, and the handles may rebuild their properties only when the
// new content is in. A fill that does nothing, as the setters' fills do for a null argument,
// leaves an empty Variant, and the handles are still told.
template <class Store>
void UaVariantClass::store(Store&& fill)
{
    clear();
    fill(*d);
    d->notifyWrappers();
}

// The key is the type id plus 256 times the array type, so a Double array (type 11, array type 1)
// has key 267. Keys from 256 up also need a value payload; a scalar matches on its key alone.
bool UaVariantClass::holds(int key, UaStatusCodeClass* ok) const
{
    const bool match = d->typeKey() == key && (key < 256 * OpcUa_VariantArrayType_Array || d->value());
    if (ok)
        ok->setStatusCode(static_cast<int>(match ? StatusGood : StatusBad));
    return match;
}

// The value's bytes are copied into a zeroed 64-bit word, so the bytes a narrower type does not
// use stay 0. toNumber copies the same width back from the same end, which makes the round trip
// independent of byte order.
template <int Type, class Number>
void UaVariantClass::setNumber(Number val)
{
    const auto value = narrowed<Type>(val);
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(value));
    store([bits](UaVariantPrivate& payload) { payload.storeNumber(Type, bits); });
}

// On a mismatch the result is Number's zero value, which a caller can tell from a stored 0 only
// through ok.
template <int Type, class Number>
Number UaVariantClass::toNumber(UaStatusCodeClass* ok) const
{
    if (!holds(Type, ok))
        return Number();
    typename UaVariantType<Type>::CValue value;
    const quint64 bits = d->bits();
    std::memcpy(&value, &bits, sizeof(value));
    if constexpr (std::is_same_v<Number, bool>)
        return value != 0;
    else
        return static_cast<Number>(value);
}

// The handle converts to its payload pointer, and the Variant takes a reference on that payload
// rather than a copy of its content.
template <int Type, int ArrayType, class Handle>
void UaVariantClass::setShared(const Handle* val)
{
    store([val](UaVariantPrivate& payload) {
        if (val)
            payload.storeShared(Type, ArrayType, static_cast<typename Handle::Private*>(*val));
    });
}

// Each successful call allocates another handle over the same payload, so two calls return
// different objects showing the same value.
template <int Type, int ArrayType, class Handle>
Handle* UaVariantClass::toShared(UaStatusCodeClass* ok) const
{
    if (!holds(Type + 256 * ArrayType, ok) || !d->value())
        return nullptr;
    return new Handle(static_cast<typename Handle::Private*>(d->value()));
}

// If either argument is null the Variant ends up empty. The dimensions are not compared with the
// element count here; UaVariantPrivate::writeTo pads or cuts the elements when it fills the C
// structure.
template <int Type, class Array>
void UaVariantClass::setMatrix(UaInt32sClass* dimensions, Array* val)
{
    store([dimensions, val](UaVariantPrivate& payload) {
        if (dimensions && val)
            payload.storeMatrix(Type, *dimensions, static_cast<typename Array::Private*>(*val));
    });
}

template <int Type, class Array>
UaStatusCodeClass* UaVariantClass::toMatrix(UaInt32sClass* dimensions, Array* val) const
{
    // The answer starts as Bad and turns Good only after all checks, so on failure both arguments
    // are left untouched. The status travels in this new object, which is why holds gets no status
    // object.
    auto* result = new UaStatusCodeClass(StatusBad);
    if (!dimensions || !val || !holds(Type + 256 * OpcUa_VariantArrayType_Matrix, nullptr) || !d->dimensions())
        return result;
    result->setStatusCode(static_cast<int>(StatusGood));
    UaInt32sClass::flatCopy(*dimensions, UaInt32sClass(d->dimensions()));
    Array::flatCopy(*val, Array(static_cast<typename Array::Private*>(d->value())));
    return result;
}

void UaVariantClass::setString(const QString& val)
{
    // Capturing by reference is enough, since store runs the lambda before it returns.
    store([&val](UaVariantPrivate& payload) { payload.storeString(val); });
}

// Name is pasted into both the method names and the OpcUaType_ constant, so a row must spell its
// type as the stack does.
#define UA_VARIANT_NUMBER_DEFINITIONS(Name, Type)                                 \
    void UaVariantClass::set##Name(Type val)                                      \
    {                                                                             \
        setNumber<OpcUaType_##Name>(val);                                         \
    }                                                                             \
    Type UaVariantClass::to##Name(UaStatusCodeClass* ok) const                    \
    {                                                                             \
        return toNumber<OpcUaType_##Name, Type>(ok);                              \
    }
#define UA_VARIANT_VALUE_DEFINITIONS(Name)                                                  \
    void UaVariantClass::set##Name(const Ua##Name##Class* val)                              \
    {                                                                                       \
        setShared<OpcUaType_##Name, OpcUa_VariantArrayType_Scalar>(val);                    \
    }                                                                                       \
    Ua##Name##Class* UaVariantClass::to##Name(UaStatusCodeClass* ok) const                  \
    {                                                                                       \
        return toShared<OpcUaType_##Name, OpcUa_VariantArrayType_Scalar, Ua##Name##Class>(ok); \
    }
#define UA_VARIANT_ARRAY_DEFINITIONS(Name)                                                   \
    void UaVariantClass::set##Name##Array(Ua##Name##sClass* val)                             \
    {                                                                                        \
        setShared<OpcUaType_##Name, OpcUa_VariantArrayType_Array>(val);                      \
    }                                                                                        \
    Ua##Name##sClass* UaVariantClass::to##Name##Array(UaStatusCodeClass* ok) const           \
    {                                                                                        \
        return toShared<OpcUaType_##Name, OpcUa_VariantArrayType_Array, Ua##Name##sClass>(ok); \
    }
#define UA_VARIANT_MATRIX_DEFINITIONS(Name)                                                                     \
    void UaVariantClass::set##Name##Matrix(UaInt32sClass* dimensions, Ua##Name##sClass* val)                    \
    {                                                                                                           \
        setMatrix<OpcUaType_##Name>(dimensions, val);                                                           \
    }                                                                                                           \
    UaStatusCodeClass* UaVariantClass::to##Name##Matrix(UaInt32sClass* dimensions, Ua##Name##sClass* val) const \
    {                                                                                                           \
        return toMatrix<OpcUaType_##Name>(dimensions, val);                                                     \
    }

// These expansions must match the slot lists in the class declaration row for row, or a declared
// slot has no definition. DateTime is written out because the value rows do not contain it; String
// scalars have their own functions, while arrays and matrices come from the element rows.
UA_VARIANT_NUMBER_ROWS(UA_VARIANT_NUMBER_DEFINITIONS)
UA_VARIANT_VALUE_DEFINITIONS(DateTime)
UA_VARIANT_VALUE_ROWS(UA_VARIANT_VALUE_DEFINITIONS)
UA_VARIANT_ELEMENT_ROWS(UA_VARIANT_ARRAY_DEFINITIONS)
UA_VARIANT_ELEMENT_ROWS(UA_VARIANT_MATRIX_DEFINITIONS)
