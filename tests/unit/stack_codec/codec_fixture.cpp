/*
 * Turns test input into streams, runs the binary codec over them and hands back bytes, statuses
 * and sizes in a form that tests can compare. The fixture creates its two prototypes once per
 * test; each encode or decode then opens a fresh handle on its own memory stream and closes it
 * before deleting the stream. The handles share one message context, which points at the fixture's
 * own tables, so those must outlive any open handle. The size helpers rest on encode: the same
 * callback runs once with a size pointer and once with null.
 */
#include "codec_fixture.h"

#include "opcua_memorystream.h"

#include <cstdio>
#include <cstring>
#include <sstream>

// Extraction splits on any whitespace, so line breaks in the text are fine and an empty text gives
// no bytes. A token that does not start as a hex number makes std::stoul throw.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<OpcUa_Byte>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::snprintf(pair, sizeof(pair), i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string statusText(OpcUa_StatusCode status)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", status);
    return text;
}

// The storage is zeroed, not passed to the kind's Initialize, so the Clear in the destructor meets
// defined bytes even when no value was stored.
KindValue::KindValue(OpcUa_CodecKind eKind) : kind(eKind)
{
    EXPECT_LE(OpcUa_CodecKinds[eKind].Size, sizeof(storage));
    memset(storage, 0, sizeof(storage));
}

KindValue::~KindValue()
{
    CodecTest_ClearValue(kind, storage);
}

const char* kindName(OpcUa_CodecKind eKind)
{
    // The list macro expands to one string per kind, so indexing by kind holds only while the enum
    // follows the order of OPCUA_CODEC_KINDS, and eKind must be one of the listed kinds.
    static const char* const names[] = {
#define CODEC_KIND_NAME(xName, xType, xUnit, xInVariant, xClear) #xName,
        OPCUA_CODEC_KINDS(CODEC_KIND_NAME)
#undef CODEC_KIND_NAME
    };
    return names[eKind];
}

int compareValues(OpcUa_CodecKind eKind, const void* pA, const void* pB)
{
    switch (eKind)
    {
    case OpcUa_CodecKind_String:
        return OpcUa_String_StrnCmp(static_cast<const OpcUa_String*>(pA), static_cast<const OpcUa_String*>(pB),
                                    OpcUa_String_All, OpcUa_False);
    case OpcUa_CodecKind_ByteString:
    case OpcUa_CodecKind_XmlElement:
        return OpcUa_ByteString_Compare(static_cast<const OpcUa_ByteString*>(pA),
                                        static_cast<const OpcUa_ByteString*>(pB));
    case OpcUa_CodecKind_NodeId:
        return OpcUa_NodeId_Compare(static_cast<const OpcUa_NodeId*>(pA), static_cast<const OpcUa_NodeId*>(pB));
    case OpcUa_CodecKind_ExpandedNodeId:
        return OpcUa_ExpandedNodeId_Compare(static_cast<const OpcUa_ExpandedNodeId*>(pA),
                                            static_cast<const OpcUa_ExpandedNodeId*>(pB));
    case OpcUa_CodecKind_DiagnosticInfo:
        return OpcUa_DiagnosticInfo_Compare(static_cast<const OpcUa_DiagnosticInfo*>(pA),
                                            static_cast<const OpcUa_DiagnosticInfo*>(pB));
    case OpcUa_CodecKind_LocalizedText:
        return OpcUa_LocalizedText_Compare(static_cast<const OpcUa_LocalizedText*>(pA),
                                           static_cast<const OpcUa_LocalizedText*>(pB));
    case OpcUa_CodecKind_QualifiedName:
        return OpcUa_QualifiedName_Compare(static_cast<const OpcUa_QualifiedName*>(pA),
                                           static_cast<const OpcUa_QualifiedName*>(pB));
    case OpcUa_CodecKind_ExtensionObject:
        return OpcUa_ExtensionObject_Compare(static_cast<const OpcUa_ExtensionObject*>(pA),
                                             static_cast<const OpcUa_ExtensionObject*>(pB));
    case OpcUa_CodecKind_DataValue:
        return OpcUa_DataValue_Compare(static_cast<const OpcUa_DataValue*>(pA), static_cast<const OpcUa_DataValue*>(pB));
    case OpcUa_CodecKind_Variant:
        return OpcUa_Variant_Compare(static_cast<const OpcUa_Variant*>(pA), static_cast<const OpcUa_Variant*>(pB));
    // A byte comparison is stricter than == for Double: 0.0 and -0.0 differ, while a NaN equals
    // another with the same bits.
    default:
        // The fixed-size kinds are their bytes.
        return memcmp(pA, pB, OpcUa_CodecKinds[eKind].Size);
    }
}

void CodecTest::SetUp()
{
    ValuesTest::SetUp();
    // The position in this list becomes the namespace index, so kUri is index 1; the null ends the
    // list.
    static const OpcUa_CharA* const namespaces[] = {"http://opcfoundation.org/UA/", kUri, nullptr};
    OpcUa_StringTable_Initialize(&m_namespaces);
    ASSERT_EQ(OpcUa_StringTable_AddStringList(&m_namespaces, namespaces, OpcUa_True), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableTypeTable_Create(&m_types), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&m_types, 0, CodecTest_KnownTypes), OpcUa_Good);
    OpcUa_MessageContext_Initialize(&m_context);
    m_context.NamespaceUris = &m_namespaces;
    m_context.KnownTypes = &m_types;
    ASSERT_EQ(OpcUa_BinaryEncoder_Create(&m_pEncoder), OpcUa_Good);
    ASSERT_EQ(OpcUa_BinaryDecoder_Create(&m_pDecoder), OpcUa_Good);
}

void CodecTest::TearDown()
{
    // Undoes SetUp while the base fixture's stack is still up; the base goes last because these
    // calls need it to free their memory.
    OpcUa_Encoder_Delete(&m_pEncoder);
    OpcUa_Decoder_Delete(&m_pDecoder);
    OpcUa_EncodeableTypeTable_Delete(&m_types);
    OpcUa_StringTable_Clear(&m_namespaces);
    ValuesTest::TearDown();
}

Encoded CodecTest::encode(const std::function<OpcUa_StatusCode(OpcUa_Encoder*)>& write)
{
    Encoded result;
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    OpcUa_UInt32 uWritten = 0;

    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(256, 0, &pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryEncoder_Open(m_pEncoder, pStream, &m_context, &hEncoder), OpcUa_Good);
    // The status is kept, not checked, so a test can look at a failing write and at the bytes it
    // left behind.
    result.status = write(hEncoder);
    OpcUa_Encoder_Close(m_pEncoder, &hEncoder);
    EXPECT_EQ(hEncoder, nullptr);
    EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &uWritten), OpcUa_Good);
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength), OpcUa_Good);
    // The position, not the buffer's reported length, tells how much was written. The bytes are
    // copied out now because the buffer belongs to the stream deleted next.
    result.bytes.assign(pData, pData + uWritten);
    OpcUa_Stream_Delete(&pStream);
    return result;
}

OpcUa_StatusCode CodecTest::decode(const Bytes& bytes,
                                   const std::function<OpcUa_StatusCode(OpcUa_Decoder*)>& read,
                                   OpcUa_UInt32* pConsumed)
{
    OpcUa_InputStream* pStream = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    // The stream reads exactly these bytes: a decoder that reads past them
    // finds the end, not the vector's spare capacity.
    Bytes copy(bytes);

    EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(copy.data(), OpcUa_UInt32(copy.size()), OpcUa_False, &pStream),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, pStream, &m_context, &hDecoder), OpcUa_Good);
    const OpcUa_StatusCode status = read(hDecoder);
    OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
    EXPECT_EQ(hDecoder, nullptr);
    if (pConsumed)
        EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, pConsumed), OpcUa_Good);
    OpcUa_Stream_Close(pStream);
    OpcUa_Stream_Delete(&pStream);
    return status;
}

void CodecTest::sweepDecode(const Bytes& bytes,
                            const std::function<OpcUa_StatusCode(OpcUa_Decoder*)>& read,
                            const std::function<void(OpcUa_StatusCode)>& check)
{
    OpcUa_InputStream* pStream = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    Bytes copy(bytes);

    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(copy.data(), OpcUa_UInt32(copy.size()), OpcUa_False, &pStream),
              OpcUa_Good);
    // Opened outside the sweep, so the allocations made to fail are those of the read alone.
    ASSERT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, pStream, &m_context, &hDecoder), OpcUa_Good);
    sweepAllocationFailures(
        [&] {
            // A failed attempt can stop anywhere in the bytes, so the next one has to rewind.
            EXPECT_EQ(OpcUa_Stream_SetPosition(pStream, 0), OpcUa_Good);
            return read(hDecoder);
        },
        check);
    OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
    OpcUa_Stream_Delete(&pStream);
}

OpcUa_Int32 CodecTest::sizeOf(const std::function<OpcUa_StatusCode(OpcUa_Encoder*, OpcUa_Int32*)>& write)
{
    // -2 can be neither a real size nor the -1 that marks an unknown one, so a write that leaves
    // the size alone shows up.
    OpcUa_Int32 iSize = -2;
    const Encoded sized = encode([&](OpcUa_Encoder* hEncoder) { return write(hEncoder, &iSize); });
    EXPECT_EQ(sized.status, OpcUa_Good);
    EXPECT_TRUE(sized.bytes.empty()) << "size mode wrote " << hex(sized.bytes);
    return iSize;
}

Bytes CodecTest::encodeSized(const std::function<OpcUa_StatusCode(OpcUa_Encoder*, OpcUa_Int32*)>& write)
{
    // The callback runs twice and must write the same value both times. For a record of two
    // Doubles, the first pass gives 16 and the second must leave 16 bytes.
    const OpcUa_Int32 iSize = sizeOf(write);
    const Encoded written = encode([&](OpcUa_Encoder* hEncoder) { return write(hEncoder, nullptr); });
    EXPECT_EQ(written.status, OpcUa_Good) << statusText(written.status);
    EXPECT_EQ(iSize, OpcUa_Int32(written.bytes.size())) << hex(written.bytes);
    return written.bytes;
}
