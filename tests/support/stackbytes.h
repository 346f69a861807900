// Bytes as tests of the stack pass them around: hex text, and the stack's
// key and byte string records laid over bytes the test keeps.
#ifndef STACKBYTES_H
#define STACKBYTES_H

#include "opcua_platformdefs.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

inline Bytes fromHex(const std::string& text)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A key record over bytes the caller keeps.
inline OpcUa_Key keyOver(const Bytes& bytes, OpcUa_UInt32 type)
{
    OpcUa_Key key = {};
    key.Type = type;
    key.Key.Length = static_cast<OpcUa_Int32>(bytes.size());
    key.Key.Data = const_cast<OpcUa_Byte*>(bytes.data());
    return key;
}

// A byte string over bytes the caller keeps.
inline OpcUa_ByteString byteStringOver(const Bytes& bytes)
{
    OpcUa_ByteString byteString = {};
    byteString.Length = static_cast<OpcUa_Int32>(bytes.size());
    byteString.Data = const_cast<OpcUa_Byte*>(bytes.data());
    return byteString;
}

#endif // STACKBYTES_H
