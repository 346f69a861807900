// libFuzzer target: any input read as a message of one of the known types.
//
// The first two bytes choose the type (their value modulo the number of
// known types); the message is that type's binary encoding id followed by
// the rest of the input, so every type is reached from the first run on.
// The same rest is also read as a message on its own, which lets the input
// name any type id itself.
//
// Whatever decodes must encode again: GetSize must equal the bytes written,
// and the bytes written must decode and encode to themselves.
#include "codec_stack.h"
#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"
#include "opcua_types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<OpcUa_Byte>;

void require(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

class Stack
{
public:
    Stack()
    {
        // The codec's start-up with its own context; this target reads
        // messages through the stack's table of known types instead.
        require(CodecTest_StartStack(&m_context) == OpcUa_Good);
        m_context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
        m_context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
        require(OpcUa_BinaryEncoder_Create(&m_pEncoder) == OpcUa_Good);
        require(OpcUa_BinaryDecoder_Create(&m_pDecoder) == OpcUa_Good);
        for (OpcUa_EncodeableType** ppType = OpcUa_KnownEncodeableTypes; *ppType != nullptr; ++ppType)
        {
            m_types.push_back(*ppType);
        }
    }

    const std::vector<OpcUa_EncodeableType*>& types() const { return m_types; }

    // Reads a message; on success the record (heap) and its type.
    OpcUa_StatusCode read(const Bytes& bytes, OpcUa_EncodeableType** ppType, OpcUa_Void** ppRecord)
    {
        OpcUa_InputStream* pStream = nullptr;
        OpcUa_Decoder* pHandle = nullptr;
        Bytes copy(bytes);
        copy.reserve(1);
        require(OpcUa_MemoryStream_CreateReadable(copy.data(), static_cast<OpcUa_UInt32>(copy.size()), OpcUa_False,
                                                  &pStream) == OpcUa_Good);
        require(m_pDecoder->Open(m_pDecoder, pStream, &m_context, &pHandle) == OpcUa_Good);
        *ppType = nullptr;
        const OpcUa_StatusCode uStatus = pHandle->ReadMessage(pHandle, ppType, ppRecord);
        OpcUa_Decoder_Close(m_pDecoder, &pHandle);
        OpcUa_Stream_Delete(&pStream);
        return uStatus;
    }

    // Writes a message; its size as GetSize gave it in *piBodySize.
    Bytes write(OpcUa_EncodeableType* pType, OpcUa_Void* pRecord, OpcUa_Int32* piBodySize)
    {
        OpcUa_OutputStream* pStream = nullptr;
        OpcUa_Encoder* pHandle = nullptr;
        require(OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream) == OpcUa_Good);
        require(m_pEncoder->Open(m_pEncoder, pStream, &m_context, &pHandle) == OpcUa_Good);
        require(pType->GetSize(pRecord, pHandle, piBodySize) == OpcUa_Good);
        require(pHandle->WriteMessage(pHandle, pRecord, pType) == OpcUa_Good);
        OpcUa_UInt32 uLength = 0;
        OpcUa_Byte* pData = nullptr;
        OpcUa_UInt32 uEnd = 0;
        require(OpcUa_Stream_GetPosition(pStream, &uLength) == OpcUa_Good);
        require(OpcUa_Stream_Close(pStream) == OpcUa_Good);
        require(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uEnd) == OpcUa_Good);
        Bytes bytes(pData, pData + uLength);
        OpcUa_Encoder_Close(m_pEncoder, &pHandle);
        OpcUa_Stream_Delete(&pStream);
        return bytes;
    }

private:
    OpcUa_MessageContext m_context;
    OpcUa_Encoder* m_pEncoder = nullptr;
    OpcUa_Decoder* m_pDecoder = nullptr;
    std::vector<OpcUa_EncodeableType*> m_types;
};

Stack& stack()
{
    static Stack s_stack;
    return s_stack;
}

// The type id of a message as the stack writes it: a numeric NodeId in
// namespace 0 in its shortest form.
Bytes typeIdOf(OpcUa_UInt32 uId)
{
    if (uId <= 0xFF)
    {
        return {0x00, static_cast<OpcUa_Byte>(uId)};
    }
    if (uId <= 0xFFFF)
    {
        return {0x01, 0x00, static_cast<OpcUa_Byte>(uId), static_cast<OpcUa_Byte>(uId >> 8)};
    }
    return {0x02, 0x00, 0x00, static_cast<OpcUa_Byte>(uId), static_cast<OpcUa_Byte>(uId >> 8),
            static_cast<OpcUa_Byte>(uId >> 16), static_cast<OpcUa_Byte>(uId >> 24)};
}

void roundTrip(const Bytes& message)
{
    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_Void* pRecord = nullptr;
    if (OpcUa_IsBad(stack().read(message, &pType, &pRecord)))
    {
        require(pRecord == nullptr);
        return;
    }
    OpcUa_Int32 iBodySize = -1;
    const Bytes written = stack().write(pType, pRecord, &iBodySize);
    OpcUa_EncodeableObject_Delete(pType, &pRecord);
    require(written.size() == typeIdOf(pType->BinaryEncodingTypeId).size() + static_cast<size_t>(iBodySize));

    // What the stack wrote is its own canonical form: it reads back and
    // writes to the same bytes.
    require(stack().read(written, &pType, &pRecord) == OpcUa_Good);
    const Bytes again = stack().write(pType, pRecord, &iBodySize);
    OpcUa_EncodeableObject_Delete(pType, &pRecord);
    require(again == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size < 2)
    {
        return 0;
    }
    const std::vector<OpcUa_EncodeableType*>& types = stack().types();
    OpcUa_EncodeableType* pType = types[(pData[0] | (pData[1] << 8)) % types.size()];
    const Bytes rest(pData + 2, pData + size);
    Bytes message = typeIdOf(pType->BinaryEncodingTypeId);
    message.insert(message.end(), rest.begin(), rest.end());
    roundTrip(message);
    roundTrip(rest);
    return 0;
}
