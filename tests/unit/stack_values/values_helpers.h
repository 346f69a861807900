/*
 * Builds owned strings, byte strings, node ids and localized texts out of the stack's own
 * allocator, so that the stack can release them. The node id builders take their string and opaque
 * payloads from text and byteString, and onHeap puts a finished record behind a pointer. Several
 * builders write to a new block without testing it for null, so call them only while allocations
 * are allowed.
 */
#ifndef VALUES_HELPERS_H
#define VALUES_HELPERS_H

#include "opcua_builtintypes.h"
#include "opcua_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Builders of owned values for the tests; every value they return is
// released with its type's Clear.

inline OpcUa_String text(const char* szText)
{
    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    EXPECT_EQ(OpcUa_String_AttachCopy(&value, szText), OpcUa_Good);
    return value;
}

inline std::string str(const OpcUa_String& value)
{
    // A null string and an empty one both come back as an empty std::string.
    const char* szRaw = OpcUa_String_GetRawString(&value);
    return szRaw != nullptr ? std::string(szRaw, OpcUa_String_StrSize(&value)) : std::string();
}

inline OpcUa_ByteString byteString(const std::string& bytes)
{
    OpcUa_ByteString value;
    value.Length = OpcUa_Int32(bytes.size());
    // The spare byte keeps the request above zero for empty input; Length leaves it out, so
    // "bytes" takes 6 bytes with Length 5.
    value.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(bytes.size() + 1));
    memcpy(value.Data, bytes.data(), bytes.size());
    return value;
}

inline OpcUa_NodeId numericNodeId(OpcUa_UInt32 id, OpcUa_UInt16 ns = 0)
{
    OpcUa_NodeId value;
    OpcUa_NodeId_Initialize(&value);
    value.NamespaceIndex = ns;
    value.Identifier.Numeric = id;
    return value;
}

inline OpcUa_NodeId stringNodeId(const char* szId, OpcUa_UInt16 ns = 0)
{
    OpcUa_NodeId value;
    OpcUa_NodeId_Initialize(&value);
    value.IdentifierType = OpcUa_IdentifierType_String;
    value.NamespaceIndex = ns;
    value.Identifier.String = text(szId);
    return value;
}

inline OpcUa_NodeId guidNodeId(OpcUa_Byte fill, OpcUa_UInt16 ns = 0)
{
    OpcUa_NodeId value;
    OpcUa_NodeId_Initialize(&value);
    value.IdentifierType = OpcUa_IdentifierType_Guid;
    value.NamespaceIndex = ns;
    value.Identifier.Guid = static_cast<OpcUa_Guid*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Guid)));
    memset(value.Identifier.Guid, fill, sizeof(OpcUa_Guid));
    return value;
}

inline OpcUa_NodeId opaqueNodeId(const std::string& bytes, OpcUa_UInt16 ns = 0)
{
    OpcUa_NodeId value;
    OpcUa_NodeId_Initialize(&value);
    value.IdentifierType = OpcUa_IdentifierType_Opaque;
    value.NamespaceIndex = ns;
    value.Identifier.ByteString = byteString(bytes);
    return value;
}

inline OpcUa_LocalizedText localizedText(const char* szLocale, const char* szText)
{
    // Both members are assigned whole, so no Initialize is needed first.
    OpcUa_LocalizedText value;
    value.Locale = text(szLocale);
    value.Text = text(szText);
    return value;
}

// Heap copies of a record, as Variant scalars hold them.
template <typename T>
T* onHeap(const T& value)
{
    // The assignment is shallow: strings and pointers inside now belong to the heap copy, and the
    // original must not be cleared.
    T* pValue = static_cast<T*>(OpcUa_Memory_Alloc(sizeof(T)));
    *pValue = value;
    return pValue;
}

#endif
