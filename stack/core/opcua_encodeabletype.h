/* Descriptors of encodeable structure types and the table that finds a
 * descriptor by any of its three numeric ids. The stack keeps one table
 * (OpcUa_ProxyStub_g_EncodeableTypes); the application keeps another. */
#ifndef OPCUA_ENCODEABLETYPE_H_
#define OPCUA_ENCODEABLETYPE_H_

#include "opcua_p_interface.h"

OPCUA_BEGIN_EXTERN_C

/* The codec's interface records, defined with the binary encoder and
 * decoder. An opened handle is passed to a descriptor's operations. */
typedef struct _OpcUa_Encoder OpcUa_Encoder;
typedef struct _OpcUa_Decoder OpcUa_Decoder;

typedef OpcUa_Void (OpcUa_EncodeableObject_PfnInitialize)(OpcUa_Void* pValue);
typedef OpcUa_Void (OpcUa_EncodeableObject_PfnClear)(OpcUa_Void* pValue);
typedef OpcUa_StatusCode (OpcUa_EncodeableObject_PfnGetSize)(OpcUa_Void* pValue,
                                                            OpcUa_Encoder* pEncoder,
                                                            OpcUa_Int32* piSize);
typedef OpcUa_StatusCode (OpcUa_EncodeableObject_PfnEncode)(OpcUa_Void* pValue, OpcUa_Encoder* pEncoder);
typedef OpcUa_StatusCode (OpcUa_EncodeableObject_PfnDecode)(OpcUa_Void* pValue, OpcUa_Decoder* pDecoder);

/* An id of 0 means the type has no such id. */
typedef struct _OpcUa_EncodeableType
{
    const OpcUa_CharA* TypeName;
    OpcUa_UInt32 TypeId;
    OpcUa_UInt32 BinaryEncodingTypeId;
    OpcUa_UInt32 XmlEncodingTypeId;
    const OpcUa_CharA* NamespaceUri; /* null: the standard's namespace */
    OpcUa_UInt32 AllocationSize;     /* size of one record */
    OpcUa_EncodeableObject_PfnInitialize* Initialize;
    OpcUa_EncodeableObject_PfnClear* Clear;
    OpcUa_EncodeableObject_PfnGetSize* GetSize;
    OpcUa_EncodeableObject_PfnEncode* Encode;
    OpcUa_EncodeableObject_PfnDecode* Decode;
    /* Bytes of the smallest binary encoding of a record, against which the
     * decoder checks claimed counts and body lengths; 0: not known (an
     * array's records are then taken to be a byte at least). */
    OpcUa_UInt32 MinimumEncodedSize;
} OpcUa_EncodeableType;

/* Orders by TypeId, then namespace URI (null first; equal pointers are
 * equal); 0 means the same type. */
OpcUa_Int OpcUa_EncodeableType_Compare(const OpcUa_EncodeableType* pA, const OpcUa_EncodeableType* pB);

/* One id of a type in the table's index. */
typedef struct _OpcUa_EncodeableTypeTableEntry
{
    OpcUa_UInt32 TypeId;
    const OpcUa_CharA* NamespaceUri; /* the descriptor's, not copied */
    OpcUa_EncodeableType* Type;      /* the table's own copy */
} OpcUa_EncodeableTypeTableEntry;

/* Holds copies of the descriptors added to it. A copy never moves, so a
 * descriptor the table hands out stays valid until Delete, also while other
 * threads add types. */
typedef struct _OpcUa_EncodeableTypeTable
{
    OpcUa_Int32 TypeCount;
    OpcUa_EncodeableType** Types; /* the copies, each in its own block */
    OpcUa_Int32 EntryCount;
    OpcUa_EncodeableTypeTableEntry* Entries; /* sorted by id, then namespace */
    OpcUa_Mutex Mutex;
} OpcUa_EncodeableTypeTable;

/* An empty table with its mutex. */
OpcUa_StatusCode OpcUa_EncodeableTypeTable_Create(OpcUa_EncodeableTypeTable* pTable);

/* Frees everything and leaves counts 0; the record stays the caller's. */
OpcUa_Void OpcUa_EncodeableTypeTable_Delete(OpcUa_EncodeableTypeTable* pTable);

/* Adds copies of uCount descriptors (0: up to the null that ends the list)
 * and indexes every non-zero id. On failure the table is unchanged. */
OpcUa_StatusCode OpcUa_EncodeableTypeTable_AddTypes(OpcUa_EncodeableTypeTable* pTable,
                                                    OpcUa_UInt32 uCount,
                                                    OpcUa_EncodeableType** ppTypes);

/* The type with the id in the namespace (null: the standard's); not found:
 * GoodNoData and null. */
OpcUa_StatusCode OpcUa_EncodeableTypeTable_Find(OpcUa_EncodeableTypeTable* pTable,
                                                OpcUa_UInt32 uTypeId,
                                                const OpcUa_CharA* szNamespaceUri,
                                                OpcUa_EncodeableType** ppType);

OPCUA_END_EXTERN_C

#endif /* OPCUA_ENCODEABLETYPE_H_ */
