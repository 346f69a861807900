/* Structure types for the codec's tests, fuzz target and benchmark, made
 * the way the generated message types are: a record, five operations that
 * call the encoder and decoder field by field through their interface
 * records, and a descriptor. A few standard types with their real ids, so
 * that node-opcua knows them too: Range, DataChangeFilter and
 * MonitoringParameters (an ExtensionObject inside), Argument (a built-in
 * array), and ReadRequest with its RequestHeader and ReadValueId (an
 * embedded structure, an enumeration and an array of structures). The
 * names carry the prefix CodecTest_ so that they never meet the real
 * generated types. */
#ifndef CODEC_TEST_TYPES_H
#define CODEC_TEST_TYPES_H

#include "opcua_decoder.h"
#include "opcua_encoder.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _CodecTest_Range
{
    OpcUa_Double Low;
    OpcUa_Double High;
} CodecTest_Range;

typedef struct _CodecTest_DataChangeFilter
{
    OpcUa_Int32 Trigger; /* enum DataChangeTrigger */
    OpcUa_UInt32 DeadbandType;
    OpcUa_Double DeadbandValue;
} CodecTest_DataChangeFilter;

typedef struct _CodecTest_MonitoringParameters
{
    OpcUa_UInt32 ClientHandle;
    OpcUa_Double SamplingInterval;
    OpcUa_ExtensionObject Filter;
    OpcUa_UInt32 QueueSize;
    OpcUa_Boolean DiscardOldest;
} CodecTest_MonitoringParameters;

typedef struct _CodecTest_Argument
{
    OpcUa_String Name;
    OpcUa_NodeId DataType;
    OpcUa_Int32 ValueRank;
    OpcUa_Int32 NoOfArrayDimensions;
    OpcUa_UInt32* ArrayDimensions;
    OpcUa_LocalizedText Description;
} CodecTest_Argument;

typedef struct _CodecTest_RequestHeader
{
    OpcUa_NodeId AuthenticationToken;
    OpcUa_DateTime Timestamp;
    OpcUa_UInt32 RequestHandle;
    OpcUa_UInt32 ReturnDiagnostics;
    OpcUa_String AuditEntryId;
    OpcUa_UInt32 TimeoutHint;
    OpcUa_ExtensionObject AdditionalHeader;
} CodecTest_RequestHeader;

typedef struct _CodecTest_ReadValueId
{
    OpcUa_NodeId NodeId;
    OpcUa_UInt32 AttributeId;
    OpcUa_String IndexRange;
    OpcUa_QualifiedName DataEncoding;
} CodecTest_ReadValueId;

typedef struct _CodecTest_ReadRequest
{
    CodecTest_RequestHeader RequestHeader;
    OpcUa_Double MaxAge;
    OpcUa_Int32 TimestampsToReturn; /* enum TimestampsToReturn */
    OpcUa_Int32 NoOfNodesToRead;
    CodecTest_ReadValueId* NodesToRead;
} CodecTest_ReadRequest;

extern OpcUa_EncodeableType CodecTest_Range_EncodeableType;
extern OpcUa_EncodeableType CodecTest_DataChangeFilter_EncodeableType;
extern OpcUa_EncodeableType CodecTest_MonitoringParameters_EncodeableType;
extern OpcUa_EncodeableType CodecTest_Argument_EncodeableType;
extern OpcUa_EncodeableType CodecTest_RequestHeader_EncodeableType;
extern OpcUa_EncodeableType CodecTest_ReadValueId_EncodeableType;
extern OpcUa_EncodeableType CodecTest_ReadRequest_EncodeableType;

/* All of the above, ended by null, for OpcUa_EncodeableTypeTable_AddTypes. */
extern OpcUa_EncodeableType* CodecTest_KnownTypes[];

/* The slot of a value kind, called with untyped values as a generated type
 * calls it with typed ones. */
OpcUa_StatusCode CodecTest_WriteValue(OpcUa_Encoder* pEncoder, OpcUa_CodecKind eKind, const char* szName,
                                      void* pValue, OpcUa_Int32* piSize);
OpcUa_StatusCode CodecTest_WriteArray(OpcUa_Encoder* pEncoder, OpcUa_CodecKind eKind, const char* szName,
                                      void* pArray, OpcUa_Int32 iCount, OpcUa_Int32* piSize);
OpcUa_StatusCode CodecTest_ReadValue(OpcUa_Decoder* pDecoder, OpcUa_CodecKind eKind, const char* szName,
                                     void* pValue);
OpcUa_StatusCode CodecTest_ReadArray(OpcUa_Decoder* pDecoder, OpcUa_CodecKind eKind, const char* szName,
                                     void** ppArray, OpcUa_Int32* piCount);

/* Releases one value of the kind. */
void CodecTest_ClearValue(OpcUa_CodecKind eKind, void* pValue);

/* Stands for an enumeration's descriptor, which the codec never reads. */
extern const OpcUa_EnumeratedType* const CodecTest_EnumeratedType;

OPCUA_END_EXTERN_C

#endif
