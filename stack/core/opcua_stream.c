/*
 * Forwards calls on a stream record to the operations its transport filled in, so callers need not
 * test the record or its function pointers first. Nothing is kept here: data, position and state
 * belong to the implementation behind the record. Where a buffer or output pointer is tested, that
 * happens before the dispatch, so the operation is never entered with null there.
 */
#include "opcua_stream.h"

#include "opcua_dispatch.h"

OpcUa_StatusCode OpcUa_Stream_Read(OpcUa_Stream* pStream,
                                   OpcUa_Byte* pBuffer,
                                   OpcUa_UInt32* puCount,
                                   OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                   OpcUa_Void* pCallbackData)
{
    /* The buffer, count and callback go through untested; an output stream, which leaves Read
       null, ends in BadInvalidArgument. */
    return OPCUA_DISPATCH(pStream, Read, pBuffer, puCount, pfnCallback, pCallbackData);
}

OpcUa_StatusCode OpcUa_Stream_Write(OpcUa_Stream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount)
{
    return OPCUA_DISPATCH(pStream, Write, pBuffer, uCount);
}

OpcUa_StatusCode OpcUa_Stream_Flush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall)
{
    return OPCUA_DISPATCH(pStream, Flush, bLastCall);
}

OpcUa_StatusCode OpcUa_Stream_Close(OpcUa_Stream* pStream)
{
    return OPCUA_DISPATCH_NOARGS(pStream, Close);
}

OpcUa_StatusCode OpcUa_Stream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    return puLength == OpcUa_Null ? OpcUa_BadInvalidArgument : OPCUA_DISPATCH(pStream, GetChunkLength, puLength);
}

OpcUa_StatusCode OpcUa_Stream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    return pBuffer == OpcUa_Null ? OpcUa_BadInvalidArgument : OPCUA_DISPATCH(pStream, AttachBuffer, pBuffer);
}

OpcUa_StatusCode OpcUa_Stream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData)
{
    /* Only pBuffer is tested; pbMoreData may be null, so each implementation must cope with that. */
    return pBuffer == OpcUa_Null ? OpcUa_BadInvalidArgument
                                 : OPCUA_DISPATCH(pStream, DetachBuffer, pBuffer, pbMoreData);
}

OpcUa_StatusCode OpcUa_Stream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition)
{
    return OPCUA_DISPATCH(pStream, GetPosition, puPosition);
}

OpcUa_StatusCode OpcUa_Stream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition)
{
    return OPCUA_DISPATCH(pStream, SetPosition, uPosition);
}

OpcUa_StatusCode OpcUa_Stream_GetRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining)
{
    return puRemaining == OpcUa_Null ? OpcUa_BadInvalidArgument : OPCUA_DISPATCH(pStream, GetRemaining, puRemaining);
}

OpcUa_StreamBlock* OpcUa_Stream_GetBlock(OpcUa_Stream* pStream)
{
    /* Written out by hand because the result is a pointer, not a status: a missing record or
       operation reads as "no block lent". */
    return pStream != OpcUa_Null && pStream->GetBlock != OpcUa_Null ? pStream->GetBlock(pStream) : OpcUa_Null;
}

OpcUa_Void OpcUa_Stream_Delete(OpcUa_Stream** ppStream)
{
    OPCUA_DISPATCH_DELETE(ppStream);
}
