#ifndef UAHANDLEELEMENTS_H
#define UAHANDLEELEMENTS_H

#include <QDataStream>
#include <QScriptEngine>

#include "opcua_guid.h"
#include "uaarraypayload.h"
#include "uaarraysupport.h"
#include "uascriptsupport.h"

// The C element of an array of wrapped values, and how the stack prepares
// and frees one. Specialised per element handle class.
template <class Element>
struct UaArrayCElement;

#define UA_ARRAY_C_ELEMENT(ElementClass, CType, InitializeFunction, ClearFunction) \
    template <>                                                                   \
    struct UaArrayCElement<ElementClass>                                          \
    {                                                                             \
        using CValue = CType;                                                     \
        static void initialize(CValue& value) { InitializeFunction(&value); }     \
        static void clear(CValue& value) { ClearFunction(&value); }               \
    };

// The C elements that the stack keeps as plain values: prepared and freed
// alike, by storing the empty value.
inline void uaDateTimeReset(OpcUa_DateTime* value)
{
    value->dwLowDateTime = 0;
    value->dwHighDateTime = 0;
}
inline void uaGuidReset(OpcUa_Guid* value)
{
    *value = OpcUa_Guid_Null;
}
inline void uaStatusCodeReset(OpcUa_StatusCode* value)
{
    *value = 0;
}

// Elements of an array of wrapped values: one handle per element, sharing
// its element payload with every other holder of that value. A script writes
// an element by giving a wrapper of exactly the element's class; anything
// else is ignored.
template <class Element>
struct UaHandleElements
{
    static constexpr qint64 s_qObjectPrivateBytes = 120;
    using Stored = Element*;
    using ElementPrivate = typename Element::Private;
    using CValue = typename UaArrayCElement<Element>::CValue;
    using PayloadBase = UaNoPayloadBase;
    static constexpr bool HandleSerializable = true;
    static constexpr int MaxCount = UaArrayLimits::MaxHandles;
    static constexpr bool ReadGrows = true;

    static ElementPrivate* payloadOf(const Element* element) { return *element; }

    static Stored makeDefault() { return new Element(); }
    static void destroy(Stored element) { delete element; }
    static Stored copy(Stored element) { return new Element(payloadOf(element)); }
    static bool equal(Stored a, Stored b) { return !(*a != *b); }
    static QString text(Stored element) { return element->toString(); }
    static bool save(QDataStream& stream, Stored element) { return element->save(stream); }
    static bool load(QDataStream& stream, Stored element, int version) { return element->load(stream, version); }

    static Stored fromC(const CValue& value) { return new Element(new ElementPrivate(value)); }
    static OpcUa_StatusCode toC(Stored element, CValue& value)
    {
        UaArrayCElement<Element>::initialize(value);
        return element->copyTo(value);
    }
    static void clearC(CValue& value) { UaArrayCElement<Element>::clear(value); }

    template <class Payload>
    static Element* get(const Payload& payload, int i)
    {
        return payload.contains(i) ? new Element(payloadOf(payload.at(i))) : nullptr;
    }
    static void replace(Stored& element, const Element* value)
    {
        Stored shared = new Element(payloadOf(value));
        delete element;
        element = shared;
    }

    // The element's handle with the private part every QObject allocates,
    // and its payload.
    static qint64 weight(Stored element)
    {
        return qint64(sizeof(Element)) + s_qObjectPrivateBytes + uaPayloadWeight(*payloadOf(element));
    }

    static QScriptValue toScript(QScriptEngine* engine, Stored element)
    {
        return uaNewScriptObject(engine, new Element(payloadOf(element)));
    }
    static bool fromScript(Stored& element, const QScriptValue& value)
    {
        const Element* written = qobject_cast<const Element*>(value.toQObject());
        if (!written)
            return false;
        replace(element, written);
        return true;
    }
};

#endif // UAHANDLEELEMENTS_H
