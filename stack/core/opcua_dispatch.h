/* The one rule of every dispatcher of a provider record (crypto, PKI): a
 * null provider gives BadInvalidArgument, an operation the provider does not
 * offer BadNotSupported; otherwise the operation's own result. */
#ifndef OPCUA_DISPATCH_H_
#define OPCUA_DISPATCH_H_

#include "opcua_platformdefs.h"

/* The body of a dispatcher: returns from the function it stands in. */
#define OPCUA_DISPATCH_TO(xProvider, xSlot, xArguments) \
    if ((xProvider) == OpcUa_Null)                      \
    {                                                   \
        return OpcUa_BadInvalidArgument;                \
    }                                                   \
    if ((xProvider)->xSlot == OpcUa_Null)               \
    {                                                   \
        return OpcUa_BadNotSupported;                   \
    }                                                   \
    return (xProvider)->xSlot xArguments;

#endif /* OPCUA_DISPATCH_H_ */
