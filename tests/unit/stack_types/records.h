#ifndef RECORDS_H
#define RECORDS_H

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_types.h"
#include "stack_fixture.h"

#include <string>
#include <vector>

// Records of any known type for the message-type tests, and owned values
// to fill them with.

using Bytes = std::vector<OpcUa_Byte>;

std::string hex(const Bytes& bytes, const char* szSeparator = " ");
Bytes fromHex(const std::string& text); // spaces allowed: "01 00 77 02"

// The known-type list as a vector (without its null end).
std::vector<OpcUa_EncodeableType*> knownTypes();

// The descriptor named so in the known-type list; null when there is none.
OpcUa_EncodeableType* knownType(const std::string& name);

// One record of a type on the heap, filled with a byte pattern before
// Initialize, so that two records can be compared byte for byte (padding
// included) after either was initialised, cleared or failed to decode.
class Record
{
public:
    explicit Record(OpcUa_EncodeableType* pType, bool initialize = true);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    OpcUa_Void* get() const { return m_pData; }
    template <typename T> T* as() const { return static_cast<T*>(m_pData); }
    OpcUa_EncodeableType* type() const { return m_pType; }

    // Same bytes as a record of the same type that was only initialised.
    bool isInitialized() const;

private:
    OpcUa_EncodeableType* m_pType;
    OpcUa_Void* m_pData;
};

// Owned copies into record fields, allocated the way Clear frees them.
void setString(OpcUa_String* pTarget, const char* szText);
void setByteString(OpcUa_ByteString* pTarget, const Bytes& bytes);
template <typename T> T* allocateArray(OpcUa_Int32 iCount)
{
    return static_cast<T*>(OpcUa_Memory_Alloc(sizeof(T) * static_cast<size_t>(iCount)));
}

// The stack runs for every test of this area.
class TypesTest : public StackTest
{
};

#endif
