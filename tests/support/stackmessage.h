// A message body as the stack's binary encoder writes it, with the stack's
// own namespace and type tables: what tests put into chunks of their own.
#ifndef STACKMESSAGE_H
#define STACKMESSAGE_H

#include "opcua_binaryencoder.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"
#include "stackbytes.h"

// Empty when the message cannot be encoded. The block returned may be
// padded past what the encoder wrote; *pWritten, when given, gets that.
inline Bytes encodeMessage(void* message, OpcUa_EncodeableType* type, std::size_t* pWritten = nullptr)
{
    Bytes bytes;
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Encoder* pEncoder = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_MessageContext context;
    OpcUa_MessageContext_Initialize(&context);
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    OpcUa_StatusCode status = OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream);
    if (status == OpcUa_Good)
        status = OpcUa_BinaryEncoder_Create(&pEncoder);
    if (status == OpcUa_Good)
        status = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &context, &hEncoder);
    if (status == OpcUa_Good)
        status = hEncoder->WriteMessage(hEncoder, message, type);
    OpcUa_UInt32 position = 0;
    if (status == OpcUa_Good && pWritten != nullptr && OpcUa_Stream_GetPosition(pStream, &position) == OpcUa_Good)
        *pWritten = position;
    if (hEncoder)
        OpcUa_Encoder_Close(pEncoder, &hEncoder);
    // The buffer is handed out only once the stream is closed.
    if (status == OpcUa_Good)
        OpcUa_Stream_Close(pStream);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;
    if (status == OpcUa_Good && OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length) == OpcUa_Good)
        bytes.assign(pData, pData + length);
    OpcUa_Encoder_Delete(&pEncoder);
    OpcUa_Stream_Delete(&pStream);
    OpcUa_MessageContext_Clear(&context);
    return bytes;
}

#endif // STACKMESSAGE_H
