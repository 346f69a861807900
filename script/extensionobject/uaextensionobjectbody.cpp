/*
 * Builds the descriptors through which an ExtensionObject handles its body without knowing the
 * body's type. The decoded kinds come from one list of rows and are kept in name order, with a
 * second index by DataType id that uaTypedBody searches. The two encoded kinds stand apart, each
 * behind its own function. All of them are built on first use and then stay in place, so a kind
 * can be told by its address.
 */
#include "uaextensionobjectbody.h"

#include <algorithm>
#include <vector>

#include "opcua_encodeabletype.h"
#include "uabytestringclass.h"
#include "uaextensionobjectbodyclasses.h"
#include "uaextensionobjectrows.h"
#include "uaxmlelementclass.h"

namespace
{
// Each row becomes one initialiser of byName, including the trailing comma that separates it from
// the next.
#define UA_EXTENSIONOBJECT_TYPED_BODY(Name, DataTypeId, BinaryEncodingId)                               \
    UaExtensionObjectBodyOf<Ua##Name##Class, OpcUa_##Name>::body(#Name, "Ua" #Name "Private*", DataTypeId, \
                                                                  BinaryEncodingId),

// The decoded kinds in byte order of their names, and the same sorted by
// DataType id for the lookup.
struct TypedBodies
{
    std::vector<UaExtensionObjectBody> byName{UA_EXTENSIONOBJECT_BODY_ROWS(UA_EXTENSIONOBJECT_TYPED_BODY)};
    // These point into byName, so byName must not grow or be reordered after construction, nor the
    // struct be copied.
    std::vector<const UaExtensionObjectBody*> byId;

    TypedBodies()
    {
        for (const UaExtensionObjectBody& body : byName)
            byId.push_back(&body);
        std::sort(byId.begin(), byId.end(), [](const UaExtensionObjectBody* a, const UaExtensionObjectBody* b) {
            return a->dataTypeId < b->dataTypeId;
        });
    }
};

#undef UA_EXTENSIONOBJECT_TYPED_BODY

const TypedBodies& typedBodies()
{
    static const TypedBodies bodies;
    return bodies;
}
} // namespace

const UaExtensionObjectBody& uaBinaryBody()
{
    static const UaExtensionObjectBody body =
        UaExtensionObjectBodyOf<UaByteStringClass, OpcUa_ByteString>::body("Binary", "UaByteStringPrivate*", 0, 0);
    return body;
}

const UaExtensionObjectBody& uaXmlBody()
{
    // The C type is the same as for Binary; the payload class makes the difference.
    static const UaExtensionObjectBody body =
        UaExtensionObjectBodyOf<UaXmlElementClass, OpcUa_ByteString>::body("Xml", "UaXmlElementPrivate*", 0, 0);
    return body;
}

const UaExtensionObjectBody* uaTypedBody(quint32 dataTypeId)
{
    const std::vector<const UaExtensionObjectBody*>& byId = typedBodies().byId;
    // The search stops at the first id that is not smaller, so an absent id must be ruled out
    // afterwards: with ids 3 and 7, looking for 5 lands on 7 and gives null.
    const auto found = std::lower_bound(byId.begin(), byId.end(), dataTypeId,
                                        [](const UaExtensionObjectBody* body, quint32 id) { return body->dataTypeId < id; });
    return found != byId.end() && (*found)->dataTypeId == dataTypeId ? *found : nullptr;
}

const UaExtensionObjectBody* uaTypedBodyOf(const OpcUa_ExtensionObject& value)
{
    const OpcUa_EncodeableType* type = value.Body.EncodeableObject.Type;
    if (value.Encoding != OpcUa_ExtensionObjectEncoding_EncodeableObject || !type || type->NamespaceUri
        || !value.Body.EncodeableObject.Object)
        return nullptr;
    return uaTypedBody(type->TypeId);
}

QList<const UaExtensionObjectBody*> uaTypedBodies()
{
    QList<const UaExtensionObjectBody*> bodies;
    for (const UaExtensionObjectBody& body : typedBodies().byName)
        bodies.append(&body);
    return bodies;
}

QString uaIndent(int indent)
{
    // A negative indent counts as 0; an indent of 2 gives eight blanks.
    return QString(4 * std::max(indent, 0), QLatin1Char(' '));
}
