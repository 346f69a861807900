/* The shape every dispatcher of an interface record shares: a missing
 * record or operation is BadInvalidArgument, otherwise the operation is
 * called with the record first and its result returned. */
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

#endif /* OPCUA_DISPATCH_H_ */
