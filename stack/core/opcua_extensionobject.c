/*
 * Manages the life of extension objects, whose body is either a byte string (binary or XML) or a
 * decoded object with its type descriptor; Encoding tells which form is held. Clear, CopyTo and
 * Compare each switch on it. Decoded objects are copied and compared through their binary
 * encoding: EncodeBody turns one into bytes, and DecodeBody builds a new one from such bytes.
 * CopyTo sets the target's Encoding last, so that Clear can undo a copy that failed halfway. A
 * value must be initialised before it is first cleared or used as a copy target.
 */
#include "opcua_builtintypes.h"

#include <string.h>

#include "opcua_builtintypes_p.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"

/* Encoded objects are staged in memory streams growing by this much. */
#define OPCUA_EXTENSIONOBJECT_BLOCK_SIZE 4096u

OpcUa_Void OpcUa_ExtensionObject_Initialize(OpcUa_ExtensionObject* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    /* Frees nothing, so it is meant for a new record or one just cleared; a body still held would
       be lost. */
    memset(pValue, 0, sizeof(*pValue));
    OpcUa_ExpandedNodeId_Initialize(&pValue->TypeId);
}

OpcUa_Void OpcUa_ExtensionObject_Clear(OpcUa_ExtensionObject* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_ExpandedNodeId_Clear(&pValue->TypeId);
    /* Encoding must match what Body holds, since it alone decides how the body is released. */
    switch (pValue->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_Binary:
        OpcUa_ByteString_Clear(&pValue->Body.Binary);
        break;
    case OpcUa_ExtensionObjectEncoding_Xml:
        OpcUa_ByteString_Clear(&pValue->Body.Xml);
        break;
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        /* The descriptor is needed to delete the object, so it has to be still valid at this
           point. */
        OpcUa_EncodeableObject_Delete(pValue->Body.EncodeableObject.Type, &pValue->Body.EncodeableObject.Object);
        break;
    default:
        break;
    }
    /* Brings Encoding back to its initial value, so the released body is not released again and
       the record can be reused. */
    OpcUa_ExtensionObject_Initialize(pValue);
}

/* There is no status to return: when memory runs out *ppValue is null, which Initialize accepts,
   and the caller has to test the pointer. */
OpcUa_Void OpcUa_ExtensionObject_Create(OpcUa_ExtensionObject** ppValue)
{
    if (ppValue == OpcUa_Null)
    {
        return;
    }
    *ppValue = OpcUa_Memory_Alloc(sizeof(OpcUa_ExtensionObject));
    OpcUa_ExtensionObject_Initialize(*ppValue);
}

OpcUa_Void OpcUa_ExtensionObject_Delete(OpcUa_ExtensionObject** ppValue)
{
    if (ppValue == OpcUa_Null || *ppValue == OpcUa_Null)
    {
        return;
    }
    /* Clear releases only what the record holds, so the record's own block is freed separately.
       The pointer then becomes null, which turns a second Delete into a no-op. */
    OpcUa_ExtensionObject_Clear(*ppValue);
    OpcUa_Memory_Free(*ppValue);
    *ppValue = OpcUa_Null;
}

/* The object's UA Binary bytes in a block the caller frees. */
static OpcUa_StatusCode OpcUa_ExtensionObject_EncodeBody(OpcUa_EncodeableType* pType,
                                                         OpcUa_Void* pObject,
                                                         OpcUa_Byte** ppData,
                                                         OpcUa_UInt32* puLength)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_UInt32 uBlockLength = 0;
    /* Each later step runs only while the status is good, so the first failure is the one
       returned, and the stream is deleted on every path. */
    OpcUa_StatusCode uStatus = OpcUa_MemoryStream_CreateWriteable(OPCUA_EXTENSIONOBJECT_BLOCK_SIZE, 0, &pStream);

    *ppData = OpcUa_Null;
    *puLength = 0;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_EncodeableObject_Encode(pType, pObject, OpcUa_Null, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_Close(pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The length reported is the stream's position, meaning the bytes written. The length that
           DetachBuffer gives for the block goes into uBlockLength and is not passed on. */
        uStatus = OpcUa_Stream_GetPosition(pStream, puLength);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The buffer has to be detached before the stream is deleted, as the caller goes on using
           it and frees it. */
        uStatus = OpcUa_MemoryStream_DetachBuffer(pStream, ppData, &uBlockLength);
    }
    OpcUa_Stream_Delete(&pStream);
    if (OpcUa_IsBad(uStatus))
    {
        *puLength = 0;
    }
    return uStatus;
}

/* A new object of the type decoded from the bytes, which the call takes
 * over. */
static OpcUa_StatusCode OpcUa_ExtensionObject_DecodeBody(OpcUa_EncodeableType* pType,
                                                         OpcUa_Byte* pData,
                                                         OpcUa_UInt32 uLength,
                                                         OpcUa_Void** ppObject)
{
    OpcUa_InputStream* pStream = OpcUa_Null;
    /* OpcUa_True hands pData to the stream, which then releases it. If no stream could be made,
       the bytes are freed here instead, so the caller must not free them in either case. */
    OpcUa_StatusCode uStatus = OpcUa_MemoryStream_CreateReadable(pData, uLength, OpcUa_True, &pStream);

    *ppObject = OpcUa_Null;
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pData);
        return uStatus;
    }
    uStatus = OpcUa_EncodeableObject_Create(pType, ppObject);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_EncodeableObject_Decode(pType, pStream, OpcUa_Null, *ppObject);
    }
    /* The status of Close is not kept, so that it cannot replace the result of decoding. */
    OpcUa_Stream_Close(pStream);
    OpcUa_Stream_Delete(&pStream);
    if (OpcUa_IsBad(uStatus))
    {
        /* A partly decoded object is deleted here, so a failed call leaves the caller with nothing
           to release. */
        OpcUa_EncodeableObject_Delete(pType, ppObject);
    }
    return uStatus;
}

/* Copies by encoding the source and decoding the bytes into a new object, so the two share no
   memory of the object itself. An object that cannot be encoded cannot be copied. The descriptor
   is shared and not copied, so it must outlive both values. */
static OpcUa_StatusCode OpcUa_ExtensionObject_CopyObject(const OpcUa_ExtensionObject* pSource,
                                                         OpcUa_ExtensionObject* pTarget)
{
    OpcUa_EncodeableType* pType = pSource->Body.EncodeableObject.Type;
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_UInt32 uLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pType == OpcUa_Null || pSource->Body.EncodeableObject.Object == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_ExtensionObject_EncodeBody(pType, pSource->Body.EncodeableObject.Object, &pData, &uLength);
    if (OpcUa_IsGood(uStatus))
    {
        /* DecodeBody takes over pData whether it succeeds or not, which is why there is no free
           here. */
        uStatus = OpcUa_ExtensionObject_DecodeBody(pType, pData, uLength, &pTarget->Body.EncodeableObject.Object);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pTarget->Body.EncodeableObject.Type = pType;
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_ExtensionObject_CopyTo(const OpcUa_ExtensionObject* pSource, OpcUa_ExtensionObject* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Releases the target's old content first, so a failed copy does not bring it back. */
    OpcUa_ExtensionObject_Clear(pTarget);
    uStatus = OpcUa_ExpandedNodeId_CopyTo(&pSource->TypeId, &pTarget->TypeId);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* BodySize is taken over as it stands and not worked out again, which keeps it equal when
       Compare checks it. */
    pTarget->BodySize = pSource->BodySize;
    switch (pSource->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_None:
        break;
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        /* Binary and XML bodies share the ByteString form. */
        OpcUa_ByteString_Initialize(&pTarget->Body.Binary);
        /* One case serves both forms, reaching an XML body through Body.Binary as well. */
        uStatus = OpcUa_ByteString_CopyTo(&pSource->Body.Binary, &pTarget->Body.Binary);
        break;
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        uStatus = OpcUa_ExtensionObject_CopyObject(pSource, pTarget);
        break;
    default:
        uStatus = OpcUa_BadInvalidArgument;
        break;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Encoding still has its initial value here, not the source's, so Clear does not treat the
           unfinished body as a live one. */
        OpcUa_ExtensionObject_Clear(pTarget);
        return uStatus;
    }
    /* Set only once the body is complete; from here on Clear will release that body. */
    pTarget->Encoding = pSource->Encoding;
    return OpcUa_Good;
}

/* Objects are equal when they are of the same type and encode to the same
 * bytes; one that cannot be encoded equals nothing. */
static OpcUa_Int OpcUa_ExtensionObject_CompareObjects(const OpcUa_ExtensionObject* pA,
                                                      const OpcUa_ExtensionObject* pB)
{
    OpcUa_ByteString encodedA = {-1, OpcUa_Null};
    OpcUa_ByteString encodedB = {-1, OpcUa_Null};
    OpcUa_UInt32 uLengthA = 0;
    OpcUa_UInt32 uLengthB = 0;
    /* Starts as "different", which stays the answer if either encoding fails. A 1 from here or
       from the type check means unequal and says nothing about order. */
    OpcUa_Int iResult = 1;

    /* Descriptors are compared by what they describe: the table a decoder
     * used and the one a script used hold different copies of one type. */
    if (pA->Body.EncodeableObject.Type == OpcUa_Null ||
        OpcUa_EncodeableType_Compare(pA->Body.EncodeableObject.Type, pB->Body.EncodeableObject.Type) != 0)
    {
        return 1;
    }
    /* If the first encoding fails the second is not tried, and encodedB.Data keeps its initial
       null. Both blocks are freed below whatever the outcome. */
    if (OpcUa_IsGood(OpcUa_ExtensionObject_EncodeBody(pA->Body.EncodeableObject.Type,
                                                      pA->Body.EncodeableObject.Object, &encodedA.Data, &uLengthA)) &&
        OpcUa_IsGood(OpcUa_ExtensionObject_EncodeBody(pB->Body.EncodeableObject.Type,
                                                      pB->Body.EncodeableObject.Object, &encodedB.Data, &uLengthB)))
    {
        encodedA.Length = (OpcUa_Int32)uLengthA;
        encodedB.Length = (OpcUa_Int32)uLengthB;
        iResult = OpcUa_ByteString_Compare(&encodedA, &encodedB);
    }
    OpcUa_Memory_Free(encodedA.Data);
    OpcUa_Memory_Free(encodedB.Data);
    return iResult;
}

/* The cheap fields are compared before the bodies. BodySize counts too, so two values with equal
   bodies but different sizes are not equal. */
OpcUa_Int OpcUa_ExtensionObject_Compare(const OpcUa_ExtensionObject* pA, const OpcUa_ExtensionObject* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_WITH(OpcUa_ExpandedNodeId_Compare(&pA->TypeId, &pB->TypeId));
    OPCUA_COMPARE_FIELD(pA->Encoding, pB->Encoding);
    OPCUA_COMPARE_FIELD(pA->BodySize, pB->BodySize);
    /* Looking at pA's encoding alone is enough, because the encodings were compared above and both
       bodies have the same form here. */
    switch (pA->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_None:
        return 0;
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        return OpcUa_ByteString_Compare(&pA->Body.Binary, &pB->Body.Binary);
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        return OpcUa_ExtensionObject_CompareObjects(pA, pB);
    default:
        return 1;
    }
}
