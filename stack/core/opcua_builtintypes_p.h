/* Helpers the built-in type modules share. */
#ifndef OPCUA_BUILTINTYPES_P_H_
#define OPCUA_BUILTINTYPES_P_H_

#include "opcua_builtintypes.h"

/* The same pointer (both null included) is equal, exactly one null is
 * not; otherwise the comparison goes on. */
#define OPCUA_COMPARE_POINTERS(xA, xB)                      \
    do                                                      \
    {                                                       \
        if ((const void*)(xA) == (const void*)(xB))         \
        {                                                   \
            return 0;                                       \
        }                                                   \
        if ((xA) == OpcUa_Null || (xB) == OpcUa_Null)       \
        {                                                   \
            return 1;                                       \
        }                                                   \
    } while (0)

/* A difference in a number, a length, a type or a flag. */
#define OPCUA_COMPARE_FIELD(xA, xB) \
    do                              \
    {                               \
        if ((xA) != (xB))           \
        {                           \
            return 1;               \
        }                           \
    } while (0)

/* A difference found by a comparison function decides. */
#define OPCUA_COMPARE_WITH(xResult)          \
    do                                       \
    {                                        \
        OpcUa_Int iCompareResult = (xResult); \
        if (iCompareResult != 0)             \
        {                                    \
            return iCompareResult;           \
        }                                    \
    } while (0)

/* Whole strings, case-sensitive. */
#define OpcUa_BuiltInTypes_CompareStrings(xA, xB) OpcUa_String_StrnCmp((xA), (xB), OpcUa_String_All, OpcUa_False)

#endif /* OPCUA_BUILTINTYPES_P_H_ */
