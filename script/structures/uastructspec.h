#ifndef UASTRUCTSPEC_H
#define UASTRUCTSPEC_H

#include <QString>

#include <cstddef>

#include "opcua_platformdefs.h"

class QDataStream;
class QObject;
class UaStructPayload;
struct UaFieldSpec;

// The storage of one field of a structure payload: a value in place (the C
// value's bytes), a string, or a nested or array payload holding one
// reference.
struct UaFieldSlot
{
    quint64 bits = 0;
    QString text;
    void* payload = nullptr;
};

// What one kind of field does; every structure type is a table of fields
// naming their kind, so that the operations of all structure payloads are
// the same loop over that table. cValue is the C structure the field lives
// in.
struct UaFieldKind
{
    // The field's default.
    void (*init)(UaFieldSlot& slot, const UaFieldSpec& field);
    // A deep copy of other (arrays of wrapped values share their elements).
    void (*copy)(UaFieldSlot& slot, const UaFieldSlot& other, const UaFieldSpec& field);
    // A deep copy of the C member; the C value is not changed.
    void (*fromC)(UaFieldSlot& slot, const UaFieldSpec& field, const char* cValue);
    // Writes into the C member, which the structure's clear has emptied.
    OpcUa_StatusCode (*toC)(const UaFieldSlot& slot, const UaFieldSpec& field, char* cValue);
    // Takes the C member's content over, in place: a nested payload keeps
    // its identity.
    void (*attach)(UaFieldSlot& slot, const UaFieldSpec& field, char* cValue);
    // Drops what the slot holds.
    void (*release)(UaFieldSlot& slot);
    bool (*equal)(const UaFieldSlot& a, const UaFieldSlot& b);
    QString (*text)(const UaFieldSlot& slot);
    // False only when a nested value's own save or load fails.
    bool (*save)(const UaFieldSlot& slot, QDataStream& stream);
    bool (*load)(UaFieldSlot& slot, QDataStream& stream, int version);
    // Nested and array kinds: the slot shares payload, taking its reference
    // before it lets go of the old one. Null for value and string kinds.
    void (*share)(UaFieldSlot& slot, void* payload);
    // The text of the C member in a structure's indented text at the
    // structure's indent level: a value as in the one-line text, a nested
    // value at the next level, an array two levels deeper.
    QString (*indentedText)(const UaFieldSpec& field, const char* cValue, int indent);
    // Roughly the heap the field holds beyond its slot (uaPayloadWeight);
    // null for kinds that hold nothing of size.
    qint64 (*weight)(const UaFieldSlot& slot);
};

// One field of a structure type: its name, its kind and where it lies in the
// C structure (an array: the element pointer and the element count).
struct UaStructSpec;
struct UaFieldSpec
{
    const char* name;
    const UaFieldKind* kind;
    std::size_t offset;
    std::size_t countOffset;
    // Value kinds: the default, as the C member's value.
    qint64 defaultValue;
    // Nested structures and arrays of structures: the structure type.
    const UaStructSpec* nested;
};

// A structure type: its fields in C order, its one-line text format and how
// its C structure and payloads are made.
struct UaStructSpec
{
    // The standard's name, "ApplicationDescription".
    const char* name;
    // "ApplicationUri: %1, ProductUri: %2, ...".
    const char* format;
    const UaFieldSpec* fields;
    int fieldCount;
    std::size_t cSize;
    void (*initializeC)(void* cValue);
    void (*clearC)(void* cValue);
    UaStructPayload* (*create)();
    UaStructPayload* (*createCopy)(const UaStructPayload& other);
    UaStructPayload* (*createFromC)(const void* cValue);
    // A new handle (the QObject the scripts see) sharing payload.
    QObject* (*createHandle)(UaStructPayload* payload);
    // The payload of a handle of this type; null for any other object.
    UaStructPayload* (*payloadOf)(QObject* handle);
};

#endif // UASTRUCTSPEC_H
