/* The shapes every dispatcher shares. Interface records (streams, listeners,
 * connections): a missing record or operation is BadInvalidArgument, else
 * the operation is called with the record first. Provider records (crypto,
 * PKI): a null provider is BadInvalidArgument, an operation the provider
 * does not offer BadNotSupported. */
#ifndef OPCUA_DISPATCH_H_
#define OPCUA_DISPATCH_H_

#include "opcua_platformdefs.h"

#define OPCUA_DISPATCH(xRecord, xOperation, ...)                                 \
    (((xRecord) == OpcUa_Null || (xRecord)->xOperation == OpcUa_Null)            \
         ? OpcUa_BadInvalidArgument                                              \
         : (xRecord)->xOperation((xRecord), __VA_ARGS__))

#define OPCUA_DISPATCH_NOARGS(xRecord, xOperation)                               \
    (((xRecord) == OpcUa_Null || (xRecord)->xOperation == OpcUa_Null)            \
         ? OpcUa_BadInvalidArgument                                              \
         : (xRecord)->xOperation((xRecord)))

/* Delete takes the address of the caller's pointer and nulls it. */
#define OPCUA_DISPATCH_DELETE(xppRecord)                                           \
    do                                                                             \
    {                                                                              \
        if ((xppRecord) != OpcUa_Null && *(xppRecord) != OpcUa_Null &&             \
            (*(xppRecord))->Delete != OpcUa_Null)                                  \
        {                                                                          \
            (*(xppRecord))->Delete(xppRecord);                                     \
        }                                                                          \
    } while (0)

/* The body of a provider dispatcher: returns from the function it stands in. */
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
