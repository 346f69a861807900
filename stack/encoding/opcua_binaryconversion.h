/* Conversion between native values and their UA Binary bytes. The wire is
 * little-endian, and so is every host the stack builds for: each pair copies
 * the value's bytes unchanged. The pairs exist so that code which writes
 * wire bytes by hand says what it means; the codecs themselves convert
 * field by field.
 *
 * For each fixed-size type T of OPCUA_BINARY_NUMBERS, and for String,
 * DateTime and Guid:
 *   OpcUa_T_P_NativeToWire(wire out, native in)
 *   OpcUa_T_P_WireToNative(native out, wire in)
 * Either pointer null: BadInvalidArgument. The String pair only checks its
 * arguments: a string's bytes are already its wire bytes. */
#ifndef OPCUA_BINARYCONVERSION_H_
#define OPCUA_BINARYCONVERSION_H_

#include <string.h>

#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the UA Binary codec copies values unchanged and needs a little-endian host"
#endif

/* The fixed-size numbers, in the order of the value kinds. */
#define OPCUA_BINARY_NUMBERS(X) \
    X(Boolean)                  \
    X(SByte)                    \
    X(Byte)                     \
    X(Int16)                    \
    X(UInt16)                   \
    X(Int32)                    \
    X(UInt32)                   \
    X(Int64)                    \
    X(UInt64)                   \
    X(Float)                    \
    X(Double)

#define OPCUA_BINARYCONVERSION_DECLARE(xName)                                                       \
    OpcUa_StatusCode OpcUa_##xName##_P_NativeToWire(OpcUa_##xName* pWire, const OpcUa_##xName* pNative); \
    OpcUa_StatusCode OpcUa_##xName##_P_WireToNative(OpcUa_##xName* pNative, const OpcUa_##xName* pWire);

OPCUA_BINARY_NUMBERS(OPCUA_BINARYCONVERSION_DECLARE)
OPCUA_BINARYCONVERSION_DECLARE(String)
OPCUA_BINARYCONVERSION_DECLARE(DateTime)
OPCUA_BINARYCONVERSION_DECLARE(Guid)

/* Whether a fixed-size number's bytes in memory are its wire bytes, so that
 * a whole array of them can be copied at once. */
#define OPCUA_BINARY_HOST_ORDER_IS_WIRE_ORDER (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)

/* The uSize (1, 2, 4 or 8) bytes of one number between wire and memory, in
 * either direction: a plain copy where the orders agree, the bytes reversed
 * where they do not. With a constant size it compiles to one load and
 * store. */
static inline OpcUa_Void OpcUa_Binary_P_CopyNumber(OpcUa_Void* pTo, const OpcUa_Void* pFrom, OpcUa_UInt32 uSize)
{
#if OPCUA_BINARY_HOST_ORDER_IS_WIRE_ORDER
    memcpy(pTo, pFrom, uSize);
#else
    OpcUa_UInt32 i = 0;
    for (i = 0; i < uSize; ++i)
    {
        ((OpcUa_Byte*)pTo)[i] = ((const OpcUa_Byte*)pFrom)[uSize - 1 - i];
    }
#endif
}

OPCUA_END_EXTERN_C

#endif /* OPCUA_BINARYCONVERSION_H_ */
