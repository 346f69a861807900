/*
 * Implements four field kinds as tables of plain functions that a structure payload calls field by
 * field: strings, nested structures, and ExtensionObjects, single or in arrays. A slot is first
 * filled by init, copy or fromC, may then be changed by attach, load or share, and is ended by
 * release. Strings live in the slot's text, the other kinds behind its untyped payload pointer, so
 * a slot must stay with the kind that filled it.
 */
#include "uastructfields.h"

#include "opcua_builtintypes.h"
#include "opcua_core.h"
#include "uascriptsupport.h"
#include "uastructpayload.h"

using UaStructFieldDetail::member;

namespace
{
// ---------------------------------------------------------------- strings

void stringInit(UaFieldSlot&, const UaFieldSpec&)
{
}

void stringCopy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&)
{
    slot.text = other.text;
}

void stringFromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
{
    slot.text = uaStringFromUa(member<OpcUa_String>(cValue, field.offset));
}

OpcUa_StatusCode stringToC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    return uaStringToUa(slot.text, member<OpcUa_String>(cValue, field.offset));
}

// Only copies the text; the C string stays with the structure, where the clearC at the end of
// attachC disposes of it.
void stringAttach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    stringFromC(slot, field, cValue);
}

void nothingToRelease(UaFieldSlot&)
{
}

// QString's == takes null and empty as equal, though copying and saving keep the two apart.
bool stringEqual(const UaFieldSlot& a, const UaFieldSlot& b)
{
    return a.text == b.text;
}

QString stringText(const UaFieldSlot& slot)
{
    return slot.text;
}

bool stringSave(const UaFieldSlot& slot, QDataStream& stream)
{
    stream << slot.text;
    return true;
}

bool stringLoad(UaFieldSlot& slot, QDataStream& stream, int)
{
    stream >> slot.text;
    return true;
}

QString stringIndentedText(const UaFieldSpec& field, const char* cValue, int)
{
    return uaStringFromUa(member<OpcUa_String>(cValue, field.offset));
}

qint64 stringWeight(const UaFieldSlot& slot)
{
    return uaTextWeight(slot.text);
}

// ------------------------------------------- pending ExtensionObject values

OpcUa_ExtensionObject* extensionObject(const UaFieldSlot& slot)
{
    return static_cast<OpcUa_ExtensionObject*>(slot.payload);
}

// new leaves the C structure's members unset, so Initialize has to run before a Clear or CopyTo
// touches them.
void extensionObjectInit(UaFieldSlot& slot, const UaFieldSpec&)
{
    slot.payload = new OpcUa_ExtensionObject;
    OpcUa_ExtensionObject_Initialize(extensionObject(slot));
}

// Expects a slot without a payload, as init overwrites the pointer. A failed copy is not reported;
// the slot then holds an empty object rather than a half-copied one.
void extensionObjectCopyFrom(UaFieldSlot& slot, const OpcUa_ExtensionObject& value)
{
    extensionObjectInit(slot, UaFieldSpec());
    if (OpcUa_IsBad(OpcUa_ExtensionObject_CopyTo(&value, extensionObject(slot))))
        OpcUa_ExtensionObject_Clear(extensionObject(slot));
}

void extensionObjectCopy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&)
{
    extensionObjectCopyFrom(slot, *extensionObject(other));
}

void extensionObjectFromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
{
    extensionObjectCopyFrom(slot, member<OpcUa_ExtensionObject>(cValue, field.offset));
}

OpcUa_StatusCode extensionObjectToC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    return OpcUa_ExtensionObject_CopyTo(extensionObject(slot), &member<OpcUa_ExtensionObject>(cValue, field.offset));
}

void extensionObjectAttach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    OpcUa_ExtensionObject& source = member<OpcUa_ExtensionObject>(cValue, field.offset);
    OpcUa_ExtensionObject_Clear(extensionObject(slot));
    *extensionObject(slot) = source;
    // After the assignment both structures point to the same content. Resetting the source leaves
    // the slot as sole owner, so the later clearC does not free it.
    OpcUa_ExtensionObject_Initialize(&source);
}

void extensionObjectRelease(UaFieldSlot& slot)
{
    if (!slot.payload)
        return;
    OpcUa_ExtensionObject_Clear(extensionObject(slot));
    delete extensionObject(slot);
    slot.payload = nullptr;
}

bool extensionObjectEqual(const UaFieldSlot& a, const UaFieldSlot& b)
{
    return OpcUa_ExtensionObject_Compare(extensionObject(a), extensionObject(b)) == 0;
}

QString noText(const UaFieldSlot&)
{
    return QString();
}

// Returns true although nothing is written, because false would end the saving of the whole
// structure. noLoad must consume nothing in turn, or the fields after it would be read from the
// wrong place.
bool noSave(const UaFieldSlot&, QDataStream&)
{
    return true;
}

bool noLoad(UaFieldSlot&, QDataStream&, int)
{
    return true;
}

QString noIndentedText(const UaFieldSpec&, const char*, int)
{
    return QString();
}

// ------------------------------------------- pending ExtensionObject arrays

struct PendingArray
{
    // -1 stands for a null array, 0 for an empty one; a count above 0 goes together with a
    // non-null items.
    OpcUa_Int32 count = -1;
    OpcUa_ExtensionObject* items = nullptr;

    PendingArray() = default;
    PendingArray(const PendingArray&) = delete;
    PendingArray& operator=(const PendingArray&) = delete;
    ~PendingArray() { clear(); }

    void clear()
    {
        for (OpcUa_Int32 i = 0; items && i < count; ++i)
            OpcUa_ExtensionObject_Clear(&items[i]);
        OpcUa_Memory_Free(items);
        items = nullptr;
        count = -1;
    }
    // Deep copies of n elements into a new block (none for n below 1).
    static OpcUa_StatusCode copy(OpcUa_Int32 n, const OpcUa_ExtensionObject* source, OpcUa_ExtensionObject** target)
    {
        *target = nullptr;
        if (n < 1 || !source)
            return OpcUa_Good;
        auto* block = static_cast<OpcUa_ExtensionObject*>(
            OpcUa_Memory_Alloc(static_cast<OpcUa_Size>(n) * sizeof(OpcUa_ExtensionObject)));
        if (!block)
            return OpcUa_BadOutOfMemory;
        // All elements are initialised before the first copy, so the failure path can clear the
        // whole block. With n = 3 and a failure at i = 1, elements 0 to 2 are cleared, though
        // element 2 was never copied.
        for (OpcUa_Int32 i = 0; i < n; ++i)
            OpcUa_ExtensionObject_Initialize(&block[i]);
        for (OpcUa_Int32 i = 0; i < n; ++i)
        {
            const OpcUa_StatusCode status = OpcUa_ExtensionObject_CopyTo(&source[i], &block[i]);
            if (OpcUa_IsBad(status))
            {
                for (OpcUa_Int32 j = 0; j < n; ++j)
                    OpcUa_ExtensionObject_Clear(&block[j]);
                OpcUa_Memory_Free(block);
                return status;
            }
        }
        *target = block;
        return OpcUa_Good;
    }
    // Replaces the content with a deep copy. source must not be this array's own items, since
    // clear frees them first. The count follows the outcome: n = -1 stays -1, n = 3 with elements
    // gives 3, and n = 3 with a null source or a failed copy gives 0.
    void take(OpcUa_Int32 n, const OpcUa_ExtensionObject* source)
    {
        clear();
        if (OpcUa_IsGood(copy(n, source, &items)))
            count = n < 1 || items ? n : 0;
        else
            count = 0;
    }
};

PendingArray* pendingArray(const UaFieldSlot& slot)
{
    return static_cast<PendingArray*>(slot.payload);
}

void pendingArrayInit(UaFieldSlot& slot, const UaFieldSpec&)
{
    slot.payload = new PendingArray;
}

void pendingArrayCopy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec& field)
{
    pendingArrayInit(slot, field);
    pendingArray(slot)->take(pendingArray(other)->count, pendingArray(other)->items);
}

void pendingArrayFromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
{
    pendingArrayInit(slot, field);
    pendingArray(slot)->take(member<OpcUa_Int32>(cValue, field.countOffset),
                             member<OpcUa_ExtensionObject*>(cValue, field.offset));
}

// Null and empty arrays both leave as count 0 with a null pointer. The count is set only once the
// block exists, so after a failed copy the structure does not claim elements it lacks.
OpcUa_StatusCode pendingArrayToC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    const PendingArray* array = pendingArray(slot);
    OpcUa_Int32& count = member<OpcUa_Int32>(cValue, field.countOffset);
    OpcUa_ExtensionObject*& items = member<OpcUa_ExtensionObject*>(cValue, field.offset);
    count = 0;
    items = nullptr;
    const OpcUa_StatusCode status = PendingArray::copy(array->count, array->items, &items);
    if (OpcUa_IsGood(status) && items)
        count = array->count;
    return status;
}

void pendingArrayAttach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
{
    PendingArray* array = pendingArray(slot);
    OpcUa_Int32& count = member<OpcUa_Int32>(cValue, field.countOffset);
    OpcUa_ExtensionObject*& items = member<OpcUa_ExtensionObject*>(cValue, field.offset);
    array->clear();
    // A count of 3 with elements stays 3, 3 with a null pointer becomes 0, and -1 stays -1. count
    // refers into the C structure, so it must be read before the reset below.
    array->count = items || count < 1 ? count : 0;
    array->items = count > 0 ? items : nullptr;
    // A block that comes with a count below 1 is not taken over; it is freed here because its
    // pointer is about to be overwritten.
    if (count < 1)
        OpcUa_Memory_Free(items);
    // Without this reset the clearC that follows would free elements the slot now owns.
    count = 0;
    items = nullptr;
}

void pendingArrayRelease(UaFieldSlot& slot)
{
    delete pendingArray(slot);
    slot.payload = nullptr;
}

bool pendingArrayEqual(const UaFieldSlot& a, const UaFieldSlot& b)
{
    const PendingArray* first = pendingArray(a);
    const PendingArray* second = pendingArray(b);
    // A null array (-1) and an empty one (0) differ here. Equal positive counts mean both items
    // pointers are set, so the loop can index them.
    if (first->count != second->count)
        return false;
    for (OpcUa_Int32 i = 0; i < first->count; ++i)
    {
        if (OpcUa_ExtensionObject_Compare(&first->items[i], &second->items[i]) != 0)
            return false;
    }
    return true;
}
} // namespace

// ------------------------------------------------------ nested structures

namespace
{
// Forwards to the nested UaStructPayload, which walks its own fields in turn. attach and load
// write into that payload in place, so the change reaches every holder that shares it.
struct UaNestedStructField
{
    static UaStructPayload* get(const UaFieldSlot& slot) { return static_cast<UaStructPayload*>(slot.payload); }

    static void init(UaFieldSlot& slot, const UaFieldSpec& field)
    {
        UaStructFieldDetail::take(slot, field.nested->create());
    }
    static void copy(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec&)
    {
        const UaStructPayload* source = get(other);
        UaStructFieldDetail::take(slot, source->spec().createCopy(*source));
    }
    static void fromC(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue)
    {
        UaStructFieldDetail::take(slot, field.nested->createFromC(cValue + field.offset));
    }
    static OpcUa_StatusCode toC(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        return get(slot)->copyToC(cValue + field.offset);
    }
    static void attach(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue)
    {
        get(slot)->attachC(cValue + field.offset);
    }
    static void release(UaFieldSlot& slot) { UaStructFieldDetail::drop<UaStructPayload>(slot); }
    static bool equal(const UaFieldSlot& a, const UaFieldSlot& b) { return get(a)->sameFields(*get(b)); }
    static QString text(const UaFieldSlot& slot) { return get(slot)->toString(); }
    static bool save(const UaFieldSlot& slot, QDataStream& stream) { return get(slot)->save(stream); }
    static bool load(UaFieldSlot& slot, QDataStream& stream, int version) { return get(slot)->load(stream, version); }
    // The untyped pointer must have been a UaStructPayload* before: that class has two bases, so a
    // pointer of another type could carry a different address.
    static void share(UaFieldSlot& slot, void* payload) { UaStructFieldDetail::share<UaStructPayload>(slot, payload); }
    // Works straight from the C bytes without building a payload. An indent of 1 is passed on as
    // 2, which puts the inner field names 8 blanks in.
    static QString indentedText(const UaFieldSpec& field, const char* cValue, int indent)
    {
        return UaStructPayload::indentedText(*field.nested, cValue + field.offset, indent + 1);
    }
    static qint64 weight(const UaFieldSlot& slot) { return get(slot)->weight(); }
};
} // namespace

// The entries are positional and must keep the order of UaFieldKind's members. share is null
// because a string has no payload to share.
const UaFieldKind uaStringField = {stringInit, stringCopy, stringFromC, stringToC, stringAttach, nothingToRelease,
                                   stringEqual, stringText, stringSave, stringLoad, nullptr, stringIndentedText,
                                   stringWeight};

const UaFieldKind uaNestedStructField = {
    UaNestedStructField::init,    UaNestedStructField::copy,  UaNestedStructField::fromC,
    UaNestedStructField::toC,     UaNestedStructField::attach, UaNestedStructField::release,
    UaNestedStructField::equal,   UaNestedStructField::text,  UaNestedStructField::save,
    UaNestedStructField::load,    UaNestedStructField::share, UaNestedStructField::indentedText,
    UaNestedStructField::weight};

const UaFieldKind uaPendingExtensionObjectField = {
    extensionObjectInit, extensionObjectCopy, extensionObjectFromC, extensionObjectToC,
    extensionObjectAttach, extensionObjectRelease, extensionObjectEqual, noText, noSave, noLoad, nullptr, noIndentedText,
    nullptr};

const UaFieldKind uaPendingExtensionObjectArrayField = {
    pendingArrayInit, pendingArrayCopy, pendingArrayFromC, pendingArrayToC, pendingArrayAttach,
    pendingArrayRelease, pendingArrayEqual, noText, noSave, noLoad, nullptr, noIndentedText, nullptr};
