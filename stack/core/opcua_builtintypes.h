/* The in-memory records of the composite built-in types and their
 * operations: Initialize (the empty value), Clear (free what the record
 * owns, back to empty), CopyTo (deep copy into an initialised target) and
 * Compare (0 when equal; callers test only for zero). Every pointer inside
 * these records is owned by the record and freed by Clear. */
#ifndef OPCUA_BUILTINTYPES_H_
#define OPCUA_BUILTINTYPES_H_

#include "opcua_guid.h"
#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_EncodeableType OpcUa_EncodeableType;

/* Built-in type ids, as a Variant carries them. */
typedef enum _OpcUa_BuiltInType
{
    OpcUaType_Null = 0,
    OpcUaType_Boolean = 1,
    OpcUaType_SByte = 2,
    OpcUaType_Byte = 3,
    OpcUaType_Int16 = 4,
    OpcUaType_UInt16 = 5,
    OpcUaType_Int32 = 6,
    OpcUaType_UInt32 = 7,
    OpcUaType_Int64 = 8,
    OpcUaType_UInt64 = 9,
    OpcUaType_Float = 10,
    OpcUaType_Double = 11,
    OpcUaType_String = 12,
    OpcUaType_DateTime = 13,
    OpcUaType_Guid = 14,
    OpcUaType_ByteString = 15,
    OpcUaType_XmlElement = 16,
    OpcUaType_NodeId = 17,
    OpcUaType_ExpandedNodeId = 18,
    OpcUaType_StatusCode = 19,
    OpcUaType_QualifiedName = 20,
    OpcUaType_LocalizedText = 21,
    OpcUaType_ExtensionObject = 22,
    OpcUaType_DataValue = 23,
    OpcUaType_Variant = 24,
    OpcUaType_DiagnosticInfo = 25
} OpcUa_BuiltInType;

typedef OpcUa_ByteString OpcUa_XmlElement;

/* ByteString (the record itself comes with the platform's base types). */
OpcUa_Void OpcUa_ByteString_Initialize(OpcUa_ByteString* pValue);
OpcUa_Void OpcUa_ByteString_Clear(OpcUa_ByteString* pValue);
OpcUa_StatusCode OpcUa_ByteString_CopyTo(const OpcUa_ByteString* pSource, OpcUa_ByteString* pTarget);
OpcUa_Int OpcUa_ByteString_Compare(const OpcUa_ByteString* pA, const OpcUa_ByteString* pB);

/* Appends the first iLength bytes of the source (0 or less: all of it) to a
 * target that has bytes already. */
OpcUa_StatusCode OpcUa_ByteString_Concatenate(const OpcUa_ByteString* pSource,
                                              OpcUa_ByteString* pTarget,
                                              OpcUa_Int32 iLength);

typedef enum _OpcUa_IdentifierType
{
    OpcUa_IdentifierType_Numeric = 0,
    OpcUa_IdentifierType_String = 1,
    OpcUa_IdentifierType_Guid = 2,
    OpcUa_IdentifierType_Opaque = 3
} OpcUa_IdentifierType;

typedef struct _OpcUa_NodeId
{
    OpcUa_UInt16 IdentifierType; /* OpcUa_IdentifierType */
    OpcUa_UInt16 NamespaceIndex;
    union
    {
        OpcUa_UInt32 Numeric;
        OpcUa_String String;
        OpcUa_Guid* Guid;
        OpcUa_ByteString ByteString;
    } Identifier;
} OpcUa_NodeId;

OpcUa_Void OpcUa_NodeId_Initialize(OpcUa_NodeId* pValue);
OpcUa_Void OpcUa_NodeId_Clear(OpcUa_NodeId* pValue);
OpcUa_StatusCode OpcUa_NodeId_CopyTo(const OpcUa_NodeId* pSource, OpcUa_NodeId* pTarget);
OpcUa_Int OpcUa_NodeId_Compare(const OpcUa_NodeId* pA, const OpcUa_NodeId* pB);

/* Namespace 0 with a zero, empty or null identifier (also a null pointer). */
OpcUa_Boolean OpcUa_NodeId_IsNull(const OpcUa_NodeId* pValue);

typedef struct _OpcUa_ExpandedNodeId
{
    OpcUa_NodeId NodeId;
    OpcUa_String NamespaceUri;
    OpcUa_UInt32 ServerIndex;
} OpcUa_ExpandedNodeId;

OpcUa_Void OpcUa_ExpandedNodeId_Initialize(OpcUa_ExpandedNodeId* pValue);
OpcUa_Void OpcUa_ExpandedNodeId_Clear(OpcUa_ExpandedNodeId* pValue);
OpcUa_StatusCode OpcUa_ExpandedNodeId_CopyTo(const OpcUa_ExpandedNodeId* pSource, OpcUa_ExpandedNodeId* pTarget);
OpcUa_Int OpcUa_ExpandedNodeId_Compare(const OpcUa_ExpandedNodeId* pA, const OpcUa_ExpandedNodeId* pB);

/* Not null with a namespace URI; otherwise as its NodeId. */
OpcUa_Boolean OpcUa_ExpandedNodeId_IsNull(const OpcUa_ExpandedNodeId* pValue);

/* The four indices point into a response's string table; -1 is absent. */
typedef struct _OpcUa_DiagnosticInfo
{
    OpcUa_Int32 SymbolicId;
    OpcUa_Int32 NamespaceUri;
    OpcUa_Int32 Locale;
    OpcUa_Int32 LocalizedText;
    OpcUa_String AdditionalInfo;
    OpcUa_StatusCode InnerStatusCode;
    struct _OpcUa_DiagnosticInfo* InnerDiagnosticInfo;
} OpcUa_DiagnosticInfo;

OpcUa_Void OpcUa_DiagnosticInfo_Initialize(OpcUa_DiagnosticInfo* pValue);
OpcUa_Void OpcUa_DiagnosticInfo_Clear(OpcUa_DiagnosticInfo* pValue);
OpcUa_StatusCode OpcUa_DiagnosticInfo_CopyTo(const OpcUa_DiagnosticInfo* pSource, OpcUa_DiagnosticInfo* pTarget);
OpcUa_Int OpcUa_DiagnosticInfo_Compare(const OpcUa_DiagnosticInfo* pA, const OpcUa_DiagnosticInfo* pB);

typedef struct _OpcUa_LocalizedText
{
    OpcUa_String Locale;
    OpcUa_String Text;
} OpcUa_LocalizedText;

OpcUa_Void OpcUa_LocalizedText_Initialize(OpcUa_LocalizedText* pValue);
OpcUa_Void OpcUa_LocalizedText_Clear(OpcUa_LocalizedText* pValue);
OpcUa_StatusCode OpcUa_LocalizedText_CopyTo(const OpcUa_LocalizedText* pSource, OpcUa_LocalizedText* pTarget);
OpcUa_Int OpcUa_LocalizedText_Compare(const OpcUa_LocalizedText* pA, const OpcUa_LocalizedText* pB);

typedef struct _OpcUa_QualifiedName
{
    OpcUa_UInt16 NamespaceIndex;
    OpcUa_String Name;
} OpcUa_QualifiedName;

OpcUa_Void OpcUa_QualifiedName_Initialize(OpcUa_QualifiedName* pValue);
OpcUa_Void OpcUa_QualifiedName_Clear(OpcUa_QualifiedName* pValue);
OpcUa_StatusCode OpcUa_QualifiedName_CopyTo(const OpcUa_QualifiedName* pSource, OpcUa_QualifiedName* pTarget);
OpcUa_Int OpcUa_QualifiedName_Compare(const OpcUa_QualifiedName* pA, const OpcUa_QualifiedName* pB);

typedef enum _OpcUa_ExtensionObjectEncoding
{
    OpcUa_ExtensionObjectEncoding_None = 0,
    OpcUa_ExtensionObjectEncoding_Binary = 1,
    OpcUa_ExtensionObjectEncoding_Xml = 2,
    OpcUa_ExtensionObjectEncoding_EncodeableObject = 3
} OpcUa_ExtensionObjectEncoding;

typedef struct _OpcUa_ExtensionObject
{
    OpcUa_ExpandedNodeId TypeId;
    OpcUa_Int32 Encoding; /* OpcUa_ExtensionObjectEncoding */
    union
    {
        OpcUa_ByteString Binary;
        OpcUa_XmlElement Xml;
        struct
        {
            OpcUa_Void* Object;
            OpcUa_EncodeableType* Type;
        } EncodeableObject;
    } Body;
    OpcUa_Int32 BodySize; /* encoded length of a decoded object, as last encoded */
} OpcUa_ExtensionObject;

OpcUa_Void OpcUa_ExtensionObject_Initialize(OpcUa_ExtensionObject* pValue);
OpcUa_Void OpcUa_ExtensionObject_Clear(OpcUa_ExtensionObject* pValue);

/* A decoded object is copied by encoding it and decoding the bytes. */
OpcUa_StatusCode OpcUa_ExtensionObject_CopyTo(const OpcUa_ExtensionObject* pSource, OpcUa_ExtensionObject* pTarget);

/* Decoded objects of the same type are equal when they encode to the same
 * bytes. */
OpcUa_Int OpcUa_ExtensionObject_Compare(const OpcUa_ExtensionObject* pA, const OpcUa_ExtensionObject* pB);

/* A heap ExtensionObject, initialised (null on allocation failure), and its
 * release. */
OpcUa_Void OpcUa_ExtensionObject_Create(OpcUa_ExtensionObject** ppValue);
OpcUa_Void OpcUa_ExtensionObject_Delete(OpcUa_ExtensionObject** ppValue);

struct _OpcUa_DataValue;
struct _OpcUa_Variant;

/* The elements of a Variant array or matrix. */
typedef union _OpcUa_VariantArrayUnion
{
    OpcUa_Void* Array;
    OpcUa_Boolean* BooleanArray;
    OpcUa_SByte* SByteArray;
    OpcUa_Byte* ByteArray;
    OpcUa_Int16* Int16Array;
    OpcUa_UInt16* UInt16Array;
    OpcUa_Int32* Int32Array;
    OpcUa_UInt32* UInt32Array;
    OpcUa_Int64* Int64Array;
    OpcUa_UInt64* UInt64Array;
    OpcUa_Float* FloatArray;
    OpcUa_Double* DoubleArray;
    OpcUa_String* StringArray;
    OpcUa_DateTime* DateTimeArray;
    OpcUa_Guid* GuidArray;
    OpcUa_ByteString* ByteStringArray;
    OpcUa_XmlElement* XmlElementArray;
    OpcUa_NodeId* NodeIdArray;
    OpcUa_ExpandedNodeId* ExpandedNodeIdArray;
    OpcUa_StatusCode* StatusCodeArray;
    OpcUa_QualifiedName* QualifiedNameArray;
    OpcUa_LocalizedText* LocalizedTextArray;
    OpcUa_ExtensionObject* ExtensionObjectArray;
    struct _OpcUa_DataValue* DataValueArray;
    struct _OpcUa_Variant* VariantArray;
} OpcUa_VariantArrayUnion;

typedef struct _OpcUa_VariantArrayValue
{
    OpcUa_Int32 Length;
    OpcUa_VariantArrayUnion Value;
} OpcUa_VariantArrayValue;

/* As many elements as the product of the dimension lengths. */
typedef struct _OpcUa_VariantMatrixValue
{
    OpcUa_Int32 NoOfDimensions;
    OpcUa_Int32* Dimensions;
    OpcUa_VariantArrayUnion Value;
} OpcUa_VariantMatrixValue;

/* A scalar lives in the union itself or, for the larger types, on the heap
 * behind a pointer. */
typedef union _OpcUa_VariantUnion
{
    OpcUa_Boolean Boolean;
    OpcUa_SByte SByte;
    OpcUa_Byte Byte;
    OpcUa_Int16 Int16;
    OpcUa_UInt16 UInt16;
    OpcUa_Int32 Int32;
    OpcUa_UInt32 UInt32;
    OpcUa_Int64 Int64;
    OpcUa_UInt64 UInt64;
    OpcUa_Float Float;
    OpcUa_Double Double;
    OpcUa_String String;
    OpcUa_DateTime DateTime;
    OpcUa_Guid* Guid;
    OpcUa_ByteString ByteString;
    OpcUa_XmlElement XmlElement;
    OpcUa_NodeId* NodeId;
    OpcUa_ExpandedNodeId* ExpandedNodeId;
    OpcUa_StatusCode StatusCode;
    OpcUa_QualifiedName* QualifiedName;
    OpcUa_LocalizedText* LocalizedText;
    OpcUa_ExtensionObject* ExtensionObject;
    struct _OpcUa_DataValue* DataValue;
    OpcUa_VariantArrayValue Array;
    OpcUa_VariantMatrixValue Matrix;
} OpcUa_VariantUnion;

typedef enum _OpcUa_VariantArrayType
{
    OpcUa_VariantArrayType_Scalar = 0,
    OpcUa_VariantArrayType_Array = 1,
    OpcUa_VariantArrayType_Matrix = 2
} OpcUa_VariantArrayType;

typedef struct _OpcUa_Variant
{
    OpcUa_Byte Datatype;  /* OpcUa_BuiltInType */
    OpcUa_Byte ArrayType; /* OpcUa_VariantArrayType */
    OpcUa_UInt16 Reserved;
    OpcUa_VariantUnion Value;
} OpcUa_Variant;

OpcUa_Void OpcUa_Variant_Initialize(OpcUa_Variant* pValue);
OpcUa_Void OpcUa_Variant_Clear(OpcUa_Variant* pValue);

/* A failed copy leaves the target a Null Variant. Null and DiagnosticInfo
 * arrays cannot be copied (BadInvalidArgument). */
OpcUa_StatusCode OpcUa_Variant_CopyTo(const OpcUa_Variant* pSource, OpcUa_Variant* pTarget);

/* Type, kind, the dimensions of a matrix and every element must match. */
OpcUa_Int OpcUa_Variant_Compare(const OpcUa_Variant* pA, const OpcUa_Variant* pB);

/* The product of the dimension lengths: 0 for a null matrix, no dimensions
 * or no dimension array; a negative length, or a product beyond
 * OpcUa_Int32_Max, is BadInvalidArgument with count 0. */
OpcUa_StatusCode OpcUa_VariantMatrix_GetElementCount(const OpcUa_VariantMatrixValue* pMatrix, OpcUa_Int32* piCount);

typedef struct _OpcUa_DataValue
{
    OpcUa_Variant Value;
    OpcUa_StatusCode StatusCode;
    OpcUa_DateTime SourceTimestamp;
    OpcUa_DateTime ServerTimestamp;
    OpcUa_UInt16 SourcePicoseconds;
    OpcUa_UInt16 ServerPicoseconds;
} OpcUa_DataValue;

OpcUa_Void OpcUa_DataValue_Initialize(OpcUa_DataValue* pValue);
OpcUa_Void OpcUa_DataValue_Clear(OpcUa_DataValue* pValue);
OpcUa_StatusCode OpcUa_DataValue_CopyTo(const OpcUa_DataValue* pSource, OpcUa_DataValue* pTarget);
OpcUa_Int OpcUa_DataValue_Compare(const OpcUa_DataValue* pA, const OpcUa_DataValue* pB);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BUILTINTYPES_H_ */
