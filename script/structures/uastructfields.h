#ifndef UASTRUCTFIELDS_H
#define UASTRUCTFIELDS_H

#include <QDataStream>
#include <QString>

#include <cstring>
#include <type_traits>
#include <utility>

#include "opcua_platformdefs.h"
#include "uaarraysupport.h"
#include "uascalarelements.h"
#include "uasharedpayload.h"
#include "uastructspec.h"

// The kinds of fields a structure is made of. A generated field table names
// one kind per field: UaValueField<Member> for numbers, Booleans and
// enumerations, uaStringField, UaNestedField<Payload, CType> for built-in
// values (Variant included), uaNestedStructField for other structures and
// UaArrayField<ArrayPayload> for arrays.

namespace UaStructFieldDetail
{
template <class C>
const C& member(const char* cValue, std::size_t offset)
{
    return *reinterpret_cast<const C*>(cValue + offset);
}
template <class C>
C& member(char* cValue, std::size_t offset)
{
    return *reinterpret_cast<C*>(cValue + offset);
}

// Enclosing payloads hold Variants (and ExtensionObjects) without a handle:
// they pass none where the payload keeps a set of its handles.
struct Plain
{
};
struct PreferHandleless : Plain
{
};
template <class P>
auto addRef(const P* payload, PreferHandleless) -> decltype(payload->addRef(nullptr))
{
    return payload->addRef(nullptr);
}
template <class P>
auto addRef(const P* payload, Plain) -> decltype(payload->addRef())
{
    return payload->addRef();
}
template <class P>
auto release(const P* payload, PreferHandleless) -> decltype(payload->release(nullptr))
{
    return payload->release(nullptr);
}
template <class P>
auto release(const P* payload, Plain) -> decltype(payload->release())
{
    return payload->release();
}
template <class P>
void take(UaFieldSlot& slot, const P* payload)
{
    addRef(payload, PreferHandleless());
    slot.payload = const_cast<P*>(payload);
}
template <class P>
void drop(UaFieldSlot& slot)
{
    if (slot.payload)
        release(static_cast<const P*>(slot.payload), PreferHandleless());
    slot.payload = nullptr;
}
template <class P>
void share(UaFieldSlot& slot, void* payload)
{
    void* old = slot.payload;
    take(slot, static_cast<const P*>(payload));
    if (old)
        release(static_cast<const P*>(old), PreferHandleless());
}

inline QString blanks(int indent)
{
    return QString(4 * (indent > 0 ? indent : 0), QLatin1Char(' '));
}

// The indented text of a C value of the wrapper H at a level: H's own static
// form where it has one, else its payload's one-line text on a line.
template <class H, class C>
auto indentedValue(const C& value, int indent, int) -> decltype(H::toString(value, indent))
{
    return H::toString(value, indent);
}
template <class H, class C>
QString indentedValue(const C& value, int indent, long)
{
    const typename H::Private payload(value);
    return blanks(indent) + payload.toString() + QLatin1Char('\n');
}

template <class Kind, class = void>
struct HasIndentedArrayText : std::false_type
{
};
template <class Kind>
struct HasIndentedArrayText<Kind, std::void_t<decltype(&Kind::indentedText)>> : std::true_type
{
};
} // namespace UaStructFieldDetail

// A value in place: Member (a member of the numeric arrays) says how it
// prints and how it goes into a trace (one qint32). Booleans are their byte.
template <class Member>
struct UaValueField
{
    using Value = typename Member::Value;

    static Value get(const UaFieldSlot& slot)
    {
        Value value;
        std::memcpy(&value, &slot.bits, sizeof(Value));
        return value;
    }
    static void put(UaFieldSlot& slot, Value value)
    {
        slot.bits = 0;
        std::memcpy(&slot.bits, &value, sizeof(Value));
    }

    static void init(UaFieldSlot& slot, const UaFieldSpec& field) { put(slot, static_cast<Value>(field.defaultValue)); }
    static void copy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&) { slot.bits = other.bits; }
    static void fromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
    {
        put(slot, UaStructFieldDetail::member<Value>(cValue, field.offset));
    }
    static OpcUa_StatusCode toC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        UaStructFieldDetail::member<Value>(cValue, field.offset) = get(slot);
        return OpcUa_Good;
    }
    static void attach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue) { fromC(slot, field, cValue); }
    static void release(UaFieldSlot&) {}
    static bool equal(const UaFieldSlot& a, const UaFieldSlot& b) { return Member::equal(get(a), get(b)); }
    static QString text(const UaFieldSlot& slot) { return Member::text(get(slot)); }
    static bool save(const UaFieldSlot& slot, QDataStream& stream)
    {
        stream << Member::persist(get(slot));
        return true;
    }
    static bool load(UaFieldSlot& slot, QDataStream& stream, int)
    {
        qint32 stored = 0;
        stream >> stored;
        put(slot, Member::restore(stored));
        return true;
    }

    static QString indentedText(const UaFieldSpec& field, const char* cValue, int)
    {
        return Member::text(UaStructFieldDetail::member<Value>(cValue, field.offset));
    }

    static constexpr UaFieldKind kind = {init, copy, fromC, toC, attach, release, equal, text, save, load, nullptr,
                                         indentedText, nullptr};
};

// A Boolean that keeps 0 or 1 whatever byte it is given (from the stack or
// a trace): the byte of the setter, never another.
struct UaFlagMember : UaByteMember
{
    static Value restore(qint32 stored) { return (stored & 0xFF) != 0 ? 1 : 0; }
};
struct UaFlagField : UaValueField<UaFlagMember>
{
    static void fromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
    {
        put(slot, UaStructFieldDetail::member<Value>(cValue, field.offset) != 0 ? 1 : 0);
    }
    static void attach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue) { fromC(slot, field, cValue); }

    static constexpr UaFieldKind kind = {init, copy, fromC, toC, attach, release, equal, text, save, load, nullptr,
                                         indentedText, nullptr};
};

// A built-in value (or a Variant) of the wrapper H held as a shared payload
// of the C type C.
template <class H, class C>
struct UaNestedField
{
    using P = typename H::Private;

    static P* get(const UaFieldSlot& slot) { return static_cast<P*>(slot.payload); }

    static void init(UaFieldSlot& slot, const UaFieldSpec&) { UaStructFieldDetail::take(slot, new P()); }
    static void copy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&)
    {
        UaStructFieldDetail::take(slot, new P(*get(other)));
    }
    static void fromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
    {
        UaStructFieldDetail::take(slot, new P(UaStructFieldDetail::member<C>(cValue, field.offset)));
    }
    static OpcUa_StatusCode toC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        return get(slot)->copyTo(UaStructFieldDetail::member<C>(cValue, field.offset));
    }
    static void attach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        get(slot)->attach(UaStructFieldDetail::member<C>(cValue, field.offset));
    }
    static void release(UaFieldSlot& slot) { UaStructFieldDetail::drop<P>(slot); }
    static bool equal(const UaFieldSlot& a, const UaFieldSlot& b) { return !(*get(a) != *get(b)); }
    static QString text(const UaFieldSlot& slot) { return get(slot)->toString(); }
    static bool save(const UaFieldSlot& slot, QDataStream& stream) { return get(slot)->save(stream); }
    static bool load(UaFieldSlot& slot, QDataStream& stream, int version) { return get(slot)->load(stream, version); }
    static void share(UaFieldSlot& slot, void* payload) { UaStructFieldDetail::share<P>(slot, payload); }
    static QString indentedText(const UaFieldSpec& field, const char* cValue, int indent)
    {
        return UaStructFieldDetail::indentedValue<H>(UaStructFieldDetail::member<C>(cValue, field.offset), indent + 1, 0);
    }
    static qint64 weight(const UaFieldSlot& slot) { return uaPayloadWeight(*get(slot)); }

    static constexpr UaFieldKind kind = {init, copy, fromC, toC, attach, release, equal, text, save, load, share,
                                         indentedText, weight};
};

// An array field: the array payload A over the C count and element pointer.
// A null and an empty array both go to the stack as count 0 without
// elements; from the stack the count is kept (0 an empty array, -1 a null
// one).
template <class A>
struct UaArrayField
{
    using CValue = typename A::CValue;

    static A* get(const UaFieldSlot& slot) { return static_cast<A*>(slot.payload); }
    static OpcUa_Int32& count(char* cValue, const UaFieldSpec& field)
    {
        return UaStructFieldDetail::member<OpcUa_Int32>(cValue, field.countOffset);
    }
    static CValue*& elements(char* cValue, const UaFieldSpec& field)
    {
        return UaStructFieldDetail::member<CValue*>(cValue, field.offset);
    }

    static void init(UaFieldSlot& slot, const UaFieldSpec&) { UaStructFieldDetail::take(slot, new A()); }
    static void copy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&)
    {
        UaStructFieldDetail::take(slot, new A(*get(other)));
    }
    static void fromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
    {
        UaStructFieldDetail::take(slot, new A(UaStructFieldDetail::member<OpcUa_Int32>(cValue, field.countOffset),
                                              UaStructFieldDetail::member<CValue*>(cValue, field.offset)));
    }
    static OpcUa_StatusCode toC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        const int size = get(slot)->size();
        count(cValue, field) = 0;
        elements(cValue, field) = nullptr;
        if (size <= 0)
            return OpcUa_Good;
        const OpcUa_StatusCode status = get(slot)->copyTo(&elements(cValue, field));
        if (OpcUa_IsGood(status))
            count(cValue, field) = size;
        return status;
    }
    static void attach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        int& n = count(cValue, field);
        get(slot)->attach(n, elements(cValue, field));
    }
    static void release(UaFieldSlot& slot) { UaStructFieldDetail::drop<A>(slot); }
    static bool equal(const UaFieldSlot& a, const UaFieldSlot& b) { return !(*get(a) != *get(b)); }
    static QString text(const UaFieldSlot& slot) { return get(slot)->toString(); }
    static bool save(const UaFieldSlot& slot, QDataStream& stream) { return get(slot)->save(stream); }
    static bool load(UaFieldSlot& slot, QDataStream& stream, int version) { return get(slot)->load(stream, version); }
    static void share(UaFieldSlot& slot, void* payload) { UaStructFieldDetail::share<A>(slot, payload); }
    static QString indentedText(const UaFieldSpec& field, const char* cValue, int indent)
    {
        using Kind = typename A::Kind;
        const CValue* data = UaStructFieldDetail::member<CValue*>(cValue, field.offset);
        const int n = data ? UaStructFieldDetail::member<OpcUa_Int32>(cValue, field.countOffset) : 0;
        if constexpr (UaStructFieldDetail::HasIndentedArrayText<Kind>::value)
        {
            return Kind::indentedText(n, data, indent + 2);
        }
        else
        {
            // Elements of wrapped values: each element's own indented text.
            using Element = std::remove_pointer_t<typename Kind::Stored>;
            return uaIndentedArrayText(n, indent + 2, [data, indent](int i) {
                return QLatin1Char('\n') + UaStructFieldDetail::indentedValue<Element>(data[i], indent + 3, 0).chopped(1);
            });
        }
    }

    static qint64 weight(const UaFieldSlot& slot) { return get(slot)->weight(); }

    static constexpr UaFieldKind kind = {init, copy, fromC, toC, attach, release, equal, text, save, load, share,
                                         indentedText, weight};
};

// A string: null by default. A text a script sets empty is held null and
// leaves the C string null; one from the stack or a saved trace goes back
// as it came, null or empty.
extern const UaFieldKind uaStringField;

// Another structure type, field.nested, held as its shared payload.
extern const UaFieldKind uaNestedStructField;

// An ExtensionObject, or an array of them, while the ExtensionObject wrapper
// is not there: the C value is kept as the stack holds it (copied, compared
// and handed back deeply), it prints as nothing and takes no room in a
// trace, and no script property shows it.
extern const UaFieldKind uaPendingExtensionObjectField;
extern const UaFieldKind uaPendingExtensionObjectArrayField;

#endif // UASTRUCTFIELDS_H
