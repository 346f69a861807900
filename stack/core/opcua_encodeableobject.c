/*
 * Handles single objects through the function table of their type: allocation and release, use as
 * an extension body, and binary encoding, measuring and decoding. Encode and GetSize share one
 * static routine that opens an encoder on a stream, while Decode and ParseExtension each open a
 * decoder. These paths follow one pattern: create the coder, open it to get a handle, run the
 * type's function, close the handle, then delete the coder. Steps are chained on the status, so
 * after a failure the remaining work is skipped but the cleanup still runs. Encode, GetSize and
 * Decode build a temporary message context, whereas ParseExtension uses the caller's.
 */
#include "opcua_encodeableobject.h"

#include <string.h>

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"

OpcUa_StatusCode OpcUa_EncodeableObject_Create(OpcUa_EncodeableType* pType, OpcUa_Void** ppObject)
{
    if (pType == OpcUa_Null || ppObject == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppObject = OpcUa_Null;
    /* Tested after the output is nulled, so a type without a size leaves the caller a null pointer
       and not a stale one. */
    if (pType->AllocationSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppObject = OpcUa_Memory_Alloc(pType->AllocationSize);
    if (*ppObject == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroing comes first, so a type without an Initialize function still starts from all-zero
       fields, and one that has it starts from known content. */
    memset(*ppObject, 0, pType->AllocationSize);
    if (pType->Initialize != OpcUa_Null)
    {
        pType->Initialize(*ppObject);
    }
    return OpcUa_Good;
}

OpcUa_Void OpcUa_EncodeableObject_Delete(OpcUa_EncodeableType* pType, OpcUa_Void** ppObject)
{
    if (ppObject == OpcUa_Null || *ppObject == OpcUa_Null)
    {
        return;
    }
    /* Without a type only the block itself is freed. ParseExtension relies on this for an object
       whose contents are already cleared. */
    if (pType != OpcUa_Null && pType->Clear != OpcUa_Null)
    {
        pType->Clear(*ppObject);
    }
    OpcUa_Memory_Free(*ppObject);
    *ppObject = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_EncodeableObject_CreateExtension(OpcUa_EncodeableType* pType,
                                                        OpcUa_ExtensionObject* pExtension,
                                                        OpcUa_Void** ppObject)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pType == OpcUa_Null || pExtension == OpcUa_Null || ppObject == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Done before the allocation, so a failed Create leaves the caller an initialised extension
       without a body. */
    OpcUa_ExtensionObject_Initialize(pExtension);
    uStatus = OpcUa_EncodeableObject_Create(pType, ppObject);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pExtension->Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
    /* The extension and *ppObject now name the same object. Deleting it through *ppObject would
       leave the extension's body pointing at freed memory. */
    pExtension->Body.EncodeableObject.Object = *ppObject;
    pExtension->Body.EncodeableObject.Type = pType;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_EncodeableObject_ParseExtension(OpcUa_ExtensionObject* pExtension,
                                                       OpcUa_MessageContext* pContext,
                                                       OpcUa_EncodeableType* pType,
                                                       OpcUa_Void** ppObject)
{
    /* pDecoder is the decoder itself; hDecoder is the handle that Open returns for one stream and
       context. A null hDecoder during cleanup means there is nothing to close. */
    OpcUa_Decoder* pDecoder = OpcUa_Null;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    OpcUa_InputStream* pStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iLength = 0;

    if (pExtension == OpcUa_Null || pContext == OpcUa_Null || ppObject == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppObject = OpcUa_Null;
    if (pExtension->Encoding != OpcUa_ExtensionObjectEncoding_Binary)
    {
        return OpcUa_BadNotSupported;
    }
    /* A null byte string has length -1 in UA. It is treated as empty here; cast directly to
       unsigned, -1 would become 4294967295. */
    iLength = pExtension->Body.Binary.Length > 0 ? pExtension->Body.Binary.Length : 0;
    uStatus = OpcUa_BinaryDecoder_Create(&pDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_MemoryStream_CreateReadable(iLength > 0 ? pExtension->Body.Binary.Data : OpcUa_Null,
                                                    (OpcUa_UInt32)iLength, OpcUa_False, &pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_Open(pDecoder, pStream, pContext, &hDecoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The object is made only once the decoder is open, so an earlier failure leaves *ppObject
           null and the delete below returns at once. A null pType is also refused here, by Create,
           since the entry check does not cover it. */
        uStatus = OpcUa_EncodeableObject_Create(pType, ppObject);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_ReadEncodeable(hDecoder, OpcUa_Null, pType, *ppObject);
    }
    /* Cleanup runs against the order of creation: handle, decoder, then stream, because the
       decoder was opened on that stream. */
    if (hDecoder != OpcUa_Null)
    {
        OpcUa_Decoder_Close(pDecoder, &hDecoder);
    }
    OpcUa_Decoder_Delete(&pDecoder);
    if (pStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(pStream);
        OpcUa_Stream_Delete(&pStream);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* A failed read has cleared the object already; only its block is left. */
        OpcUa_EncodeableObject_Delete(OpcUa_Null, ppObject);
        return uStatus;
    }
    return OpcUa_Good;
}

/* The context a one-off encode or decode runs in: the stack's known types. */
static OpcUa_Void OpcUa_EncodeableObject_InitializeContext(OpcUa_MessageContext* pContext,
                                                           OpcUa_StringTable* pNamespaceUris)
{
    OpcUa_MessageContext_Initialize(pContext);
    /* The context points at the stack's own type table and at the caller's namespace table, not at
       copies, so both must stay valid and unchanged while the object is encoded or decoded. */
    pContext->KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    pContext->NamespaceUris = pNamespaceUris;
    pContext->AlwaysCheckLengths = OpcUa_False;
}

/* Encodes the object onto the stream, or with piSize only measures it. */
static OpcUa_StatusCode OpcUa_EncodeableObject_Write(OpcUa_EncodeableType* pType,
                                                    OpcUa_Void* pObject,
                                                    OpcUa_StringTable* pNamespaceUris,
                                                    OpcUa_OutputStream* pStream,
                                                    OpcUa_Int32* piSize)
{
    OpcUa_MessageContext context;
    OpcUa_Encoder* pEncoder = OpcUa_Null;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_EncodeableObject_InitializeContext(&context, pNamespaceUris);
    uStatus = OpcUa_BinaryEncoder_Create(&pEncoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &context, &hEncoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The function pointer used here is not tested: Encode and GetSize have each checked the
           one they need before calling. */
        uStatus = piSize != OpcUa_Null ? pType->GetSize(pObject, hEncoder, piSize) : pType->Encode(pObject, hEncoder);
    }
    if (hEncoder != OpcUa_Null)
    {
        OpcUa_Encoder_Close(pEncoder, &hEncoder);
    }
    OpcUa_Encoder_Delete(&pEncoder);
    /* The context lives on this stack frame and the encoder was given its address, so it is
       cleared only after the handle and the encoder are gone. */
    OpcUa_MessageContext_Clear(&context);
    /* A status that is not bad, such as an uncertain one, is reported as plain Good, so callers
       see either Good or a failure. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
}

OpcUa_StatusCode OpcUa_EncodeableObject_Encode(OpcUa_EncodeableType* pType,
                                               OpcUa_Void* pObject,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_OutputStream* pStream)
{
    if (pType == OpcUa_Null || pObject == OpcUa_Null || pStream == OpcUa_Null || pType->Encode == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The null size pointer selects encoding instead of measuring. */
    return OpcUa_EncodeableObject_Write(pType, pObject, pNamespaceUris, pStream, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_EncodeableObject_GetSize(OpcUa_EncodeableType* pType,
                                                OpcUa_Void* pObject,
                                                OpcUa_StringTable* pNamespaceUris,
                                                OpcUa_Int32* piSize)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pType == OpcUa_Null || pObject == OpcUa_Null || piSize == OpcUa_Null || pType->GetSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piSize = -1;
    /* The encoder needs a stream to be open on; measuring writes nothing. */
    uStatus = OpcUa_MemoryStream_CreateWriteable(1, 1, &pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_EncodeableObject_Write(pType, pObject, pNamespaceUris, pStream, piSize);
    }
    OpcUa_Stream_Delete(&pStream);
    /* The size was preset to -1, so a type function that reports success without storing a size,
       or stores a negative one, is turned into an encoding error. */
    if (OpcUa_IsGood(uStatus) && *piSize < 0)
    {
        uStatus = OpcUa_BadEncodingError;
    }
    /* Resets the output because the type's function may have stored a partial size before it
       failed. */
    if (OpcUa_IsBad(uStatus))
    {
        *piSize = -1;
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_EncodeableObject_Decode(OpcUa_EncodeableType* pType,
                                               OpcUa_InputStream* pStream,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_Void* pObject)
{
    OpcUa_MessageContext context;
    OpcUa_Decoder* pDecoder = OpcUa_Null;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The namespace table is left out of this check because it is optional. */
    if (pType == OpcUa_Null || pObject == OpcUa_Null || pStream == OpcUa_Null || pType->Decode == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_EncodeableObject_InitializeContext(&context, pNamespaceUris);
    uStatus = OpcUa_BinaryDecoder_Create(&pDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The object belongs to the caller throughout: on failure it is neither cleared nor freed
           here, unlike in ParseExtension, which made its object itself. */
        uStatus = pType->Decode(pObject, hDecoder);
    }
    if (hDecoder != OpcUa_Null)
    {
        OpcUa_Decoder_Close(pDecoder, &hDecoder);
    }
    /* Same order as when encoding: handle, decoder, then the context they were opened with. The
       stream stays open for the caller, who may go on reading from it. */
    OpcUa_Decoder_Delete(&pDecoder);
    OpcUa_MessageContext_Clear(&context);
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
}
