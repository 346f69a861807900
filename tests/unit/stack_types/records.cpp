/*
 * Turns bytes to and from hex text, walks the null-terminated known-type list, and manages heap
 * records through the functions in their descriptors. A Record is allocated, patterned, optionally
 * initialised, and finally cleared and freed. The setters give fields blocks that Clear can
 * release.
 */
#include "records.h"

#include <cstring>

namespace {

constexpr OpcUa_Byte kPattern = 0xA7;

} // namespace

std::string hex(const Bytes& bytes, const char* szSeparator)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        text += i == 0 ? "" : szSeparator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
    {
        if (c == ' ')
        {
            continue;
        }
        digits += c;
        // Pairs form across spaces, so "0 1" gives 0x01, and a last single digit is dropped.
        if (digits.size() == 2)
        {
            bytes.push_back(static_cast<OpcUa_Byte>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

std::vector<OpcUa_EncodeableType*> knownTypes()
{
    std::vector<OpcUa_EncodeableType*> types;
    for (OpcUa_EncodeableType** ppType = OpcUa_KnownEncodeableTypes; *ppType != nullptr; ++ppType)
    {
        types.push_back(*ppType);
    }
    return types;
}

OpcUa_EncodeableType* knownType(const std::string& name)
{
    for (OpcUa_EncodeableType* pType : knownTypes())
    {
        if (name == pType->TypeName)
        {
            return pType;
        }
    }
    return nullptr;
}

Record::Record(OpcUa_EncodeableType* pType, bool initialize)
    : m_pType(pType), m_pData(OpcUa_Memory_Alloc(pType->AllocationSize))
{
    // Initialize leaves padding alone, so a fixed pattern makes it equal in all records and memcmp
    // in isInitialized() meaningful.
    std::memset(m_pData, kPattern, pType->AllocationSize);
    if (initialize)
    {
        pType->Initialize(m_pData);
    }
}

Record::~Record()
{
    // Clear releases what the fields own, so it must precede the free. A record built without
    // initialising has to be initialised or decoded into by then.
    m_pType->Clear(m_pData);
    OpcUa_Memory_Free(m_pData);
}

bool Record::isInitialized() const
{
    Record fresh(m_pType);
    return std::memcmp(fresh.get(), m_pData, m_pType->AllocationSize) == 0;
}

void setString(OpcUa_String* pTarget, const char* szText)
{
    ASSERT_EQ(OpcUa_String_AttachCopy(pTarget, szText), OpcUa_Good);
}

void setByteString(OpcUa_ByteString* pTarget, const Bytes& bytes)
{
    OpcUa_ByteString_Clear(pTarget);
    pTarget->Length = static_cast<OpcUa_Int32>(bytes.size());
    // Empty input still gets a one-byte block, so Data is not null at length 0.
    pTarget->Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(bytes.size() == 0 ? 1 : bytes.size()));
    std::memcpy(pTarget->Data, bytes.data(), bytes.size());
}
