/* Arbitrary bytes for the decoder. The first byte picks what is read: one
 * value of a kind, an array of a kind, a structure, an array of structures
 * or enumerations, or a message; the rest is the stream. Whatever the
 * decoder accepts must write again (with size mode agreeing with the bytes
 * written) and, once written, read back to values that write the very same
 * bytes.
 * Leaks, overflows and undefined behaviour are the sanitizers' to find. */
#include <stdlib.h>
#include <string.h>

#include "codec_stack.h"
#include "codec_test_types.h"
#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"

enum
{
    Fuzz_Arrays = OpcUa_CodecKind_Count, /* then the array of each kind */
    Fuzz_Structure = 2 * OpcUa_CodecKind_Count,
    Fuzz_StructureArray,
    Fuzz_EnumeratedArray,
    Fuzz_Message,
    Fuzz_Targets
};

/* What one read produced. */
typedef struct
{
    union
    {
        OpcUa_Byte Value[128];
        CodecTest_ReadRequest Request;
    } Storage;
    void* Elements;
    OpcUa_Int32 Count;
    OpcUa_EncodeableType* Type;
} Fuzz_Value;

static OpcUa_MessageContext g_context;
static OpcUa_Encoder* g_pEncoder = NULL;
static OpcUa_Decoder* g_pDecoder = NULL;

int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    (void)argv;
    if (OpcUa_IsBad(CodecTest_StartStack(&g_context)) || OpcUa_IsBad(OpcUa_BinaryEncoder_Create(&g_pEncoder)) ||
        OpcUa_IsBad(OpcUa_BinaryDecoder_Create(&g_pDecoder)))
    {
        abort();
    }
    return 0;
}

static OpcUa_StatusCode Fuzz_Read(OpcUa_Decoder* h, unsigned target, Fuzz_Value* v)
{
    if (target < Fuzz_Arrays)
        return CodecTest_ReadValue(h, (OpcUa_CodecKind)target, "Value", v->Storage.Value);
    if (target < Fuzz_Structure)
        return CodecTest_ReadArray(h, (OpcUa_CodecKind)(target - Fuzz_Arrays), "Array", &v->Elements, &v->Count);
    switch (target)
    {
    case Fuzz_Structure:
        return h->ReadEncodeable(h, "Request", &CodecTest_ReadRequest_EncodeableType, &v->Storage.Request);
    case Fuzz_StructureArray:
        return h->ReadEncodeableArray(h, "Parameters", &CodecTest_MonitoringParameters_EncodeableType, &v->Elements,
                                      &v->Count);
    case Fuzz_EnumeratedArray:
        return h->ReadEnumeratedArray(h, "Values", CodecTest_EnumeratedType, (OpcUa_Int32**)&v->Elements, &v->Count);
    default:
        return h->ReadMessage(h, &v->Type, &v->Elements);
    }
}

static OpcUa_StatusCode Fuzz_Write(OpcUa_Encoder* h, unsigned target, Fuzz_Value* v, OpcUa_Int32* piSize)
{
    if (target < Fuzz_Arrays)
        return CodecTest_WriteValue(h, (OpcUa_CodecKind)target, "Value", v->Storage.Value, piSize);
    if (target < Fuzz_Structure)
        return CodecTest_WriteArray(h, (OpcUa_CodecKind)(target - Fuzz_Arrays), "Array", v->Elements, v->Count, piSize);
    switch (target)
    {
    case Fuzz_Structure:
        return h->WriteEncodeable(h, "Request", &v->Storage.Request, &CodecTest_ReadRequest_EncodeableType, piSize);
    case Fuzz_StructureArray:
        return h->WriteEncodeableArray(h, "Parameters", v->Elements, v->Count,
                                       &CodecTest_MonitoringParameters_EncodeableType, piSize);
    case Fuzz_EnumeratedArray:
        return h->WriteEnumeratedArray(h, "Values", (OpcUa_Int32*)v->Elements, v->Count, CodecTest_EnumeratedType,
                                       piSize);
    default:
        if (piSize != NULL)
        {
            /* A message has no size of its own: its type id's and its body's. */
            OpcUa_Int32 iBody = 0;
            OpcUa_NodeId typeId;
            OpcUa_StatusCode uStatus = OpcUa_Good;
            OpcUa_NodeId_Initialize(&typeId);
            typeId.Identifier.Numeric = v->Type->BinaryEncodingTypeId;
            uStatus = h->WriteNodeId(h, NULL, &typeId, piSize);
            if (OpcUa_IsGood(uStatus))
                uStatus = h->WriteEncodeable(h, NULL, v->Elements, v->Type, &iBody);
            *piSize += iBody;
            return uStatus;
        }
        return h->WriteMessage(h, v->Elements, v->Type);
    }
}

static void Fuzz_Clear(unsigned target, Fuzz_Value* v)
{
    OpcUa_Int32 i = 0;

    if (target < Fuzz_Arrays)
    {
        CodecTest_ClearValue((OpcUa_CodecKind)target, v->Storage.Value);
    }
    else if (target < Fuzz_Structure)
    {
        OpcUa_CodecKind eKind = (OpcUa_CodecKind)(target - Fuzz_Arrays);
        for (i = 0; v->Elements != NULL && i < v->Count; ++i)
            CodecTest_ClearValue(eKind, (OpcUa_Byte*)v->Elements + (size_t)i * OpcUa_CodecKinds[eKind].Size);
        OpcUa_Memory_Free(v->Elements);
    }
    else if (target == Fuzz_Structure)
    {
        CodecTest_ReadRequest_EncodeableType.Clear(&v->Storage.Request);
    }
    else if (target == Fuzz_StructureArray)
    {
        for (i = 0; v->Elements != NULL && i < v->Count; ++i)
            CodecTest_MonitoringParameters_EncodeableType.Clear(
                (OpcUa_Byte*)v->Elements + (size_t)i * sizeof(CodecTest_MonitoringParameters));
        OpcUa_Memory_Free(v->Elements);
    }
    else if (target == Fuzz_EnumeratedArray)
    {
        OpcUa_Memory_Free(v->Elements);
    }
    else
    {
        OpcUa_EncodeableObject_Delete(v->Type, &v->Elements);
    }
}

/* Reads the bytes; Good only when they are read to the last one. */
static OpcUa_StatusCode Fuzz_Decode(unsigned target, const OpcUa_Byte* pData, size_t nSize, Fuzz_Value* v)
{
    OpcUa_InputStream* pStream = NULL;
    OpcUa_Decoder* hDecoder = NULL;
    OpcUa_UInt32 uPosition = 0;
    OpcUa_StatusCode uStatus =
        OpcUa_MemoryStream_CreateReadable((OpcUa_Byte*)pData, (OpcUa_UInt32)nSize, OpcUa_False, &pStream);

    memset(v, 0, sizeof(*v));
    if (OpcUa_IsGood(uStatus))
        uStatus = OpcUa_BinaryDecoder_Open(g_pDecoder, pStream, &g_context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
        uStatus = Fuzz_Read(hDecoder, target, v);
    if (OpcUa_IsGood(uStatus) && OpcUa_IsGood(OpcUa_Stream_GetPosition(pStream, &uPosition)) && uPosition != nSize)
    {
        /* Trailing bytes: the value is fine, but cannot be compared bytewise. */
        Fuzz_Clear(target, v);
        uStatus = OpcUa_BadDecodingError;
    }
    OpcUa_Decoder_Close(g_pDecoder, &hDecoder);
    OpcUa_Stream_Delete(&pStream);
    return uStatus;
}

/* The value's bytes, in a block for OpcUa_Memory_Free; aborts where size
 * mode and writing disagree or a value read cannot be written. */
static OpcUa_Byte* Fuzz_Encode(unsigned target, Fuzz_Value* v, OpcUa_UInt32* puLength)
{
    OpcUa_OutputStream* pStream = NULL;
    OpcUa_Encoder* hEncoder = NULL;
    OpcUa_Int32 iSize = -1;
    OpcUa_Byte* pData = NULL;
    OpcUa_UInt32 uBlock = 0;

    if (OpcUa_IsBad(OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream)) ||
        OpcUa_IsBad(OpcUa_BinaryEncoder_Open(g_pEncoder, pStream, &g_context, &hEncoder)) ||
        OpcUa_IsBad(Fuzz_Write(hEncoder, target, v, &iSize)) || OpcUa_IsBad(Fuzz_Write(hEncoder, target, v, NULL)))
    {
        abort();
    }
    OpcUa_Encoder_Close(g_pEncoder, &hEncoder);
    if (OpcUa_IsBad(OpcUa_Stream_Close(pStream)) || OpcUa_IsBad(OpcUa_Stream_GetPosition(pStream, puLength)) ||
        (OpcUa_UInt32)iSize != *puLength || OpcUa_IsBad(OpcUa_MemoryStream_DetachBuffer(pStream, &pData, &uBlock)))
    {
        abort();
    }
    OpcUa_Stream_Delete(&pStream);
    return pData;
}

/* Reads bytes the encoder wrote and writes them again. */
static OpcUa_Byte* Fuzz_Rewrite(unsigned target, const OpcUa_Byte* pData, OpcUa_UInt32 uLength, OpcUa_UInt32* puLength)
{
    Fuzz_Value value;
    OpcUa_Byte* pWritten = NULL;

    if (OpcUa_IsBad(Fuzz_Decode(target, pData, uLength, &value)))
        abort();
    pWritten = Fuzz_Encode(target, &value, puLength);
    Fuzz_Clear(target, &value);
    return pWritten;
}

int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    Fuzz_Value first;
    OpcUa_Byte* pWritten = NULL;
    OpcUa_Byte* pSettled = NULL;
    OpcUa_Byte* pAgain = NULL;
    OpcUa_UInt32 uWritten = 0;
    OpcUa_UInt32 uSettled = 0;
    OpcUa_UInt32 uAgain = 0;
    unsigned target = 0;

    if (nSize == 0)
        return 0;
    target = pData[0] % Fuzz_Targets;
    if (OpcUa_IsBad(Fuzz_Decode(target, pData + 1, nSize - 1, &first)))
        return 0;
    /* The writer may choose other forms than the input had, and a form can
     * depend on what is stored but not written (an expanded NodeId with a
     * URI picks its form by the namespace index it writes as 0). After one
     * round through the writer the bytes must stay the same. */
    pWritten = Fuzz_Encode(target, &first, &uWritten);
    Fuzz_Clear(target, &first);
    pSettled = Fuzz_Rewrite(target, pWritten, uWritten, &uSettled);
    pAgain = Fuzz_Rewrite(target, pSettled, uSettled, &uAgain);
    if (uAgain != uSettled || memcmp(pAgain, pSettled, uSettled) != 0)
        abort();
    OpcUa_Memory_Free(pWritten);
    OpcUa_Memory_Free(pSettled);
    OpcUa_Memory_Free(pAgain);
    return 0;
}
