/* Base types of the stack on Linux x86-64: fixed-width scalars, the status
 * code and its tests, and the few records the platform layer itself handles.
 * Everything else in the stack builds on these names. */
#ifndef OPCUA_PLATFORMDEFS_H_
#define OPCUA_PLATFORMDEFS_H_

#include <stddef.h>
#include <stdint.h>

#include "opcua_statuscodes.h"

#ifdef __cplusplus
#define OPCUA_BEGIN_EXTERN_C extern "C" {
#define OPCUA_END_EXTERN_C }
#else
#define OPCUA_BEGIN_EXTERN_C
#define OPCUA_END_EXTERN_C
#endif

typedef void OpcUa_Void;
typedef void* OpcUa_Handle;
typedef uint8_t OpcUa_Boolean;
typedef int8_t OpcUa_SByte;
typedef uint8_t OpcUa_Byte;
typedef int16_t OpcUa_Int16;
typedef uint16_t OpcUa_UInt16;
typedef int32_t OpcUa_Int32;
typedef uint32_t OpcUa_UInt32;
typedef int64_t OpcUa_Int64;
typedef uint64_t OpcUa_UInt64;
typedef float OpcUa_Float;
typedef double OpcUa_Double;
typedef int OpcUa_Int;
typedef unsigned int OpcUa_UInt;
typedef char OpcUa_CharA;
typedef unsigned char OpcUa_UCharA;
typedef char* OpcUa_StringA;
typedef size_t OpcUa_Size;
typedef uint32_t OpcUa_StatusCode;

#define OpcUa_Null NULL
#define OpcUa_True ((OpcUa_Boolean)1)
#define OpcUa_False ((OpcUa_Boolean)0)

/* The compiler's name and version as the build reports them; the last field
 * of the platform's and the stack's version texts. */
#if defined(__clang__)
#define OPCUA_COMPILER_TEXT "Clang " __clang_version__
#elif defined(__GNUC__)
#define OPCUA_COMPILER_TEXT "GCC " __VERSION__
#else
#define OPCUA_COMPILER_TEXT "unknown compiler"
#endif

#define OpcUa_Int32_Max INT32_MAX
#define OpcUa_UInt32_Max UINT32_MAX
#define OpcUa_Infinite 0xFFFFFFFFu

/* A status is good when its two top bits are clear, bad when the top bit is
 * set, uncertain when only the second is. Comparisons ignore the low 16 bits,
 * which carry info bits rather than the code. */
#define OpcUa_IsGood(xStatus) ((((OpcUa_StatusCode)(xStatus)) & 0xC0000000u) == 0)
#define OpcUa_IsNotGood(xStatus) ((((OpcUa_StatusCode)(xStatus)) & 0xC0000000u) != 0)
#define OpcUa_IsBad(xStatus) ((((OpcUa_StatusCode)(xStatus)) & 0x80000000u) != 0)
#define OpcUa_IsNotBad(xStatus) ((((OpcUa_StatusCode)(xStatus)) & 0x80000000u) == 0)
#define OpcUa_IsUncertain(xStatus) ((((OpcUa_StatusCode)(xStatus)) & 0xC0000000u) == 0x40000000u)
#define OpcUa_IsEqual(xStatus, xExpected) \
    ((((OpcUa_StatusCode)(xStatus)) & 0xFFFF0000u) == (((OpcUa_StatusCode)(xExpected)) & 0xFFFF0000u))
#define OpcUa_IsNotEqual(xStatus, xExpected) (!OpcUa_IsEqual(xStatus, xExpected))

/* 100-ns ticks since 1601-01-01 UTC, kept as two 32-bit halves. */
typedef struct _OpcUa_DateTime
{
    OpcUa_UInt32 dwLowDateTime;
    OpcUa_UInt32 dwHighDateTime;
} OpcUa_DateTime;

/* Seconds and microseconds since 1970, as the system clock gives them. */
typedef struct _OpcUa_TimeVal
{
    OpcUa_Int32 uintSeconds;
    OpcUa_Int32 uintMicroSeconds;
} OpcUa_TimeVal;

typedef struct _OpcUa_Guid
{
    OpcUa_UInt32 Data1;
    OpcUa_UInt16 Data2;
    OpcUa_UInt16 Data3;
    OpcUa_Byte Data4[8];
} OpcUa_Guid;

/* Length -1 is a null ByteString, 0 an empty one. XmlElement shares it. */
typedef struct _OpcUa_ByteString
{
    OpcUa_Int32 Length;
    OpcUa_Byte* Data;
} OpcUa_ByteString;

/* A key of the crypto layer. Types below OpcUa_Key_FirstHandleType carry
 * their key bytes in Key; from that type on, Key.Data is a handle to a
 * crypto-library object, released through fpClearHandle when one is set and
 * never copied or freed as bytes. */
#define OpcUa_Key_FirstHandleType 20u

struct _OpcUa_Key;
typedef OpcUa_Void (OpcUa_Key_PfnClearHandle)(struct _OpcUa_Key* pKey);

typedef struct _OpcUa_Key
{
    OpcUa_UInt32 Type;
    OpcUa_ByteString Key;
    OpcUa_Key_PfnClearHandle* fpClearHandle;
    /* Crypto-library contexts already keyed with a channel's symmetric key,
     * so that each message only copies them; released through
     * fpClearContexts with the key. Null for every other key. */
    OpcUa_Void* pContexts;
    OpcUa_Key_PfnClearHandle* fpClearContexts;
} OpcUa_Key;

#endif /* OPCUA_PLATFORMDEFS_H_ */
