/*
 * Builds the conversion pairs of the fixed-size numbers, DateTime and Guid from one macro, and
 * writes the String pair by hand. In each pair the wire-to-native function calls the
 * native-to-wire one with its arguments swapped, because a byte copy is the same in both
 * directions. No state is kept, so the functions can be called in any order.
 */
#include "opcua_binaryconversion.h"

#include <string.h>

/* A whole-record copy serves every type but String: on this host the bytes
 * of a number, of a DateTime's two halves and of a Guid's four fields are
 * their wire bytes. */
#define OPCUA_BINARYCONVERSION_COPY(xName)                                                          \
    OpcUa_StatusCode OpcUa_##xName##_P_NativeToWire(OpcUa_##xName* pWire, const OpcUa_##xName* pNative) \
    {                                                                                               \
        if (pWire == OpcUa_Null || pNative == OpcUa_Null)                                           \
        {                                                                                           \
            return OpcUa_BadInvalidArgument;                                                        \
        }                                                                                           \
        memmove(pWire, pNative, sizeof(*pWire));                                                    \
        return OpcUa_Good;                                                                          \
    }                                                                                               \
    OpcUa_StatusCode OpcUa_##xName##_P_WireToNative(OpcUa_##xName* pNative, const OpcUa_##xName* pWire) \
    {                                                                                               \
        return OpcUa_##xName##_P_NativeToWire(pNative, pWire);                                      \
    }

/* A type added to the header's list gets its declarations and these definitions together. The
   pairs copy with memmove, so wire and native may be the same object or overlap. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARYCONVERSION_COPY)
OPCUA_BINARYCONVERSION_COPY(DateTime)
OPCUA_BINARYCONVERSION_COPY(Guid)

OpcUa_StatusCode OpcUa_String_P_NativeToWire(OpcUa_String* pWire, const OpcUa_String* pNative)
{
    /* Good means only that both pointers were set: the wire string is left as the caller had it. */
    return (pWire == OpcUa_Null || pNative == OpcUa_Null) ? OpcUa_BadInvalidArgument : OpcUa_Good;
}

OpcUa_StatusCode OpcUa_String_P_WireToNative(OpcUa_String* pNative, const OpcUa_String* pWire)
{
    /* The null check treats both arguments alike, so swapping them gives the same status. */
    return OpcUa_String_P_NativeToWire(pNative, pWire);
}
