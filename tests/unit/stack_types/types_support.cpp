/*
 * Wraps the stack's binary encoder and decoder over memory streams, so that tests can turn records
 * into bytes and back in one call. Encoding and Decoding each own a context, a stream and a codec,
 * opened in that order and released in reverse. The helper functions build one of them per call,
 * either for a bare record body or for a whole message with its type id.
 */
#include "types_support.h"

#include "opcua_memorystream.h"

namespace {

void openContext(OpcUa_MessageContext* pContext)
{
    OpcUa_MessageContext_Initialize(pContext);
    // The context borrows the stack's global type and namespace tables, so the stack must be
    // running while a codec is open.
    pContext->KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    pContext->NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
}

} // namespace

Encoding::Encoding(OpcUa_UInt32 uMaxSize)
{
    openContext(&m_context);
    // With uMaxSize 0 the stream starts at 1024 bytes and 0 is passed on as the maximum; 64 would
    // serve as both initial and maximum size.
    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(uMaxSize == 0 ? 1024 : uMaxSize, uMaxSize, &m_pStream),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryEncoder_Create(&m_pEncoder), OpcUa_Good);
    EXPECT_EQ(m_pEncoder->Open(m_pEncoder, m_pStream, &m_context, &m_pHandle), OpcUa_Good);
}

Encoding::~Encoding()
{
    // The open handle refers to the stream and the context, so it is closed before either goes
    // away.
    OpcUa_Encoder_Close(m_pEncoder, &m_pHandle);
    OpcUa_Encoder_Delete(&m_pEncoder);
    OpcUa_Stream_Delete(&m_pStream);
    OpcUa_MessageContext_Clear(&m_context);
}

Bytes Encoding::bytes()
{
    OpcUa_UInt32 uLength = 0;
    OpcUa_Byte* pData = nullptr;
    // The position is taken before the stream is closed and gives the length of the result.
    // Closing ends the writing, so call this once, after the last value is encoded.
    EXPECT_EQ(OpcUa_Stream_GetPosition(m_pStream, &uLength), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(m_pStream), OpcUa_Good);
    OpcUa_UInt32 uEnd = 0;
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(m_pStream, &pData, &uEnd), OpcUa_Good);
    return Bytes(pData, pData + uLength);
}

Decoding::Decoding(const Bytes& bytes) : m_bytes(bytes)
{
    openContext(&m_context);
    // A readable stream over no bytes still needs a block to point at.
    m_bytes.reserve(1);
    // The stream reads from m_bytes, this object's own copy, so the caller's vector may go away
    // while decoding continues.
    EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(m_bytes.data(), static_cast<OpcUa_UInt32>(m_bytes.size()),
                                                OpcUa_False, &m_pStream),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryDecoder_Create(&m_pDecoder), OpcUa_Good);
    EXPECT_EQ(m_pDecoder->Open(m_pDecoder, m_pStream, &m_context, &m_pHandle), OpcUa_Good);
}

Decoding::~Decoding()
{
    OpcUa_Decoder_Close(m_pDecoder, &m_pHandle);
    OpcUa_Decoder_Delete(&m_pDecoder);
    OpcUa_Stream_Delete(&m_pStream);
    OpcUa_MessageContext_Clear(&m_context);
}

OpcUa_UInt32 Decoding::position() const
{
    OpcUa_UInt32 uPosition = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(m_pStream, &uPosition), OpcUa_Good);
    return uPosition;
}

Bytes encodeRecord(OpcUa_EncodeableType* pType, OpcUa_Void* pRecord, OpcUa_StatusCode* pStatus)
{
    Encoding encoding;
    const OpcUa_StatusCode uStatus = pType->Encode(pRecord, encoding.encoder());
    if (pStatus != nullptr)
    {
        *pStatus = uStatus;
    }
    else
    {
        EXPECT_EQ(uStatus, OpcUa_Good) << pType->TypeName;
    }
    // A failed encode yields no bytes, so a partly written record is not mistaken for a result.
    return OpcUa_IsBad(uStatus) ? Bytes() : encoding.bytes();
}

OpcUa_StatusCode decodeRecord(OpcUa_EncodeableType* pType,
                              const Bytes& bytes,
                              OpcUa_Void* pRecord,
                              OpcUa_UInt32* pConsumed)
{
    Decoding decoding(bytes);
    // The position is reported even when decoding fails, which shows how far the decoder got.
    const OpcUa_StatusCode uStatus = pType->Decode(pRecord, decoding.decoder());
    if (pConsumed != nullptr)
    {
        *pConsumed = decoding.position();
    }
    return uStatus;
}

Bytes writeMessage(OpcUa_EncodeableType* pType, OpcUa_Void* pRecord)
{
    Encoding encoding;
    EXPECT_EQ(encoding.encoder()->WriteMessage(encoding.encoder(), pRecord, pType), OpcUa_Good) << pType->TypeName;
    return encoding.bytes();
}

OpcUa_StatusCode readMessage(const Bytes& bytes,
                             OpcUa_EncodeableType* pExpected,
                             OpcUa_EncodeableType** ppType,
                             OpcUa_Void** ppRecord)
{
    Decoding decoding(bytes);
    *ppType = pExpected;
    // *ppType goes in as the expected type and comes out as the one found. The record outlives the
    // decoder, and the caller deletes it.
    return decoding.decoder()->ReadMessage(decoding.decoder(), ppType, ppRecord);
}
