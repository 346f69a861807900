/*
 * Sends encodeable objects through binary encoding and back, and checks what is left behind when a
 * step fails. The fixture registers the known types first, because copying and comparing decoded
 * ExtensionObjects encode and decode their objects without an encoder set up by the test. One
 * helper supplies a decoded object with another one nested in it. The tests then go from a single
 * object on a memory stream, through a raw binary body, to deep copies whose nested parts can be
 * changed independently.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"

// The paths of encodeable objects that run through the codec: one-off
// encode and decode, parsing a binary body, and deep copies and
// comparisons of decoded ExtensionObjects, which encode their objects.

class EncodeableObjectTest : public CodecTest
{
protected:
    void SetUp() override
    {
        CodecTest::SetUp();
        // One-off encodes and decodes use the stack's own type table.
        ASSERT_EQ(OpcUa_ProxyStub_AddTypes(CodecTest_KnownTypes), OpcUa_Good);
    }

    // MonitoringParameters with a DataChangeFilter inside, as decoded.
    void decodeParameters(OpcUa_ExtensionObject* pValue)
    {
        // The parameters live on the stack and the ExtensionObject below only borrows them, so the
        // type's Clear releases their contents and the extension is never cleared. What the caller
        // gets comes from the decoder alone, and the caller must clear it.
        CodecTest_MonitoringParameters parameters;
        CodecTest_MonitoringParameters_EncodeableType.Initialize(&parameters);
        parameters.ClientHandle = 5;
        parameters.SamplingInterval = 250;
        void* pFilter = nullptr;
        ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&CodecTest_DataChangeFilter_EncodeableType, &parameters.Filter,
                                                         &pFilter),
                  OpcUa_Good);
        static_cast<CodecTest_DataChangeFilter*>(pFilter)->DeadbandValue = 0.25;
        OpcUa_ExtensionObject extension;
        OpcUa_ExtensionObject_Initialize(&extension);
        extension.Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
        // TypeId stays empty; the encoder then names the body by the binary encoding id of this
        // type, which the decoder needs to find the type again.
        extension.Body.EncodeableObject.Type = &CodecTest_MonitoringParameters_EncodeableType;
        extension.Body.EncodeableObject.Object = &parameters;
        const Encoded written =
            encode([&](OpcUa_Encoder* h) { return h->WriteExtensionObject(h, nullptr, &extension, nullptr); });
        ASSERT_EQ(written.status, OpcUa_Good);
        CodecTest_MonitoringParameters_EncodeableType.Clear(&parameters);
        ASSERT_EQ(decode(written.bytes, [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, pValue); }),
                  OpcUa_Good);
        ASSERT_EQ(pValue->Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    }
};

TEST_F(EncodeableObjectTest, OneObjectToAndFromAStream)
{
    CodecTest_Argument argument;
    CodecTest_Argument_EncodeableType.Initialize(&argument);
    argument.Name = text("count");
    argument.DataType = numericNodeId(6);
    argument.ValueRank = 1;
    argument.NoOfArrayDimensions = 1;
    argument.ArrayDimensions = static_cast<OpcUa_UInt32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_UInt32)));
    argument.ArrayDimensions[0] = 4;

    OpcUa_OutputStream* pOut = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(64, 0, &pOut), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableObject_Encode(&CodecTest_Argument_EncodeableType, &argument, &m_namespaces, pOut),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pOut), OpcUa_Good);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    OpcUa_UInt32 uBlock = 0;
    // The position is the number of bytes encoded. It is read before the buffer is detached and
    // later bounds the reader, so that the second decode meets the end right behind the object;
    // uBlock is not used for that.
    ASSERT_EQ(OpcUa_Stream_GetPosition(pOut, &uLength), OpcUa_Good);
    ASSERT_EQ(OpcUa_MemoryStream_DetachBuffer(pOut, &pData, &uBlock), OpcUa_Good);
    OpcUa_Stream_Delete(&pOut);
    // Name takes 4 + 5 bytes, the NodeId 6 its two-byte form, ValueRank 4, the array count 4, its
    // one element 4, and the remaining unset field 1: 24 bytes in all.
    EXPECT_EQ(uLength, 4u + 5 + 2 + 4 + 4 + 4 + 1);

    OpcUa_InputStream* pIn = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(pData, uLength, OpcUa_True, &pIn), OpcUa_Good);
    CodecTest_Argument read;
    CodecTest_Argument_EncodeableType.Initialize(&read);
    ASSERT_EQ(OpcUa_EncodeableObject_Decode(&CodecTest_Argument_EncodeableType, pIn, nullptr, &read), OpcUa_Good);
    EXPECT_EQ(str(read.Name), "count");
    ASSERT_EQ(read.NoOfArrayDimensions, 1);
    EXPECT_EQ(read.ArrayDimensions[0], 4u);
    // Nothing is left to read; a second decode finds the end.
    CodecTest_Argument_EncodeableType.Clear(&read);
    EXPECT_EQ(OpcUa_EncodeableObject_Decode(&CodecTest_Argument_EncodeableType, pIn, nullptr, &read),
              OpcUa_BadEndOfStream);
    // The failed decode leaves the object empty, which is why read needs no further Clear.
    EXPECT_TRUE(OpcUa_String_IsNull(&read.Name));
    OpcUa_Stream_Delete(&pIn);
    CodecTest_Argument_EncodeableType.Clear(&argument);
}

TEST_F(EncodeableObjectTest, ABinaryBodyIsParsedIntoAnObjectOfTheType)
{
    OpcUa_ExtensionObject extension;
    OpcUa_ExtensionObject_Initialize(&extension);
    extension.TypeId.NodeId = numericNodeId(886);
    extension.Encoding = OpcUa_ExtensionObjectEncoding_Binary;
    // The explicit length of 16 keeps the zero bytes, at which a plain C string would end. The
    // bytes are two little-endian doubles: 3F F0 followed by zeros is 1.0, 40 00 followed by zeros
    // is 2.0.
    extension.Body.Binary = byteString(std::string("\0\0\0\0\0\0\xF0\x3F\0\0\0\0\0\0\0\x40", 16));
    void* pObject = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_ParseExtension(&extension, &m_context, &CodecTest_Range_EncodeableType, &pObject),
              OpcUa_Good);
    EXPECT_EQ(static_cast<CodecTest_Range*>(pObject)->Low, 1.0);
    EXPECT_EQ(static_cast<CodecTest_Range*>(pObject)->High, 2.0);
    OpcUa_EncodeableObject_Delete(&CodecTest_Range_EncodeableType, &pObject);

    // pObject was deleted above, so each failure must leave it null. The sweep ends with a parse
    // that succeeds, and its object is deleted after it.
    sweepAllocationFailures(
        [&] { return OpcUa_EncodeableObject_ParseExtension(&extension, &m_context, &CodecTest_Range_EncodeableType, &pObject); },
        [&](OpcUa_StatusCode) { EXPECT_EQ(pObject, nullptr); });
    OpcUa_EncodeableObject_Delete(&CodecTest_Range_EncodeableType, &pObject);

    // A body too short for the type.
    extension.Body.Binary.Length = 12;
    EXPECT_EQ(OpcUa_EncodeableObject_ParseExtension(&extension, &m_context, &CodecTest_Range_EncodeableType, &pObject),
              OpcUa_BadNotSupported);
    EXPECT_EQ(pObject, nullptr);
    OpcUa_ExtensionObject_Clear(&extension);
}

TEST_F(EncodeableObjectTest, DecodedObjectsAreCopiedAndComparedThroughTheirEncoding)
{
    OpcUa_ExtensionObject source;
    // No Initialize is needed before this, since the decoder fills the whole value.
    decodeParameters(&source);
    OpcUa_ExtensionObject copy;
    OpcUa_ExtensionObject_Initialize(&copy);
    ASSERT_EQ(OpcUa_ExtensionObject_CopyTo(&source, &copy), OpcUa_Good);
    EXPECT_EQ(OpcUa_ExtensionObject_Compare(&source, &copy), 0);
    ASSERT_NE(copy.Body.EncodeableObject.Object, source.Body.EncodeableObject.Object);
    auto* pCopied = static_cast<CodecTest_MonitoringParameters*>(copy.Body.EncodeableObject.Object);
    EXPECT_EQ(pCopied->SamplingInterval, 250.0);
    // The nested object is an object of its own in the copy too.
    ASSERT_EQ(pCopied->Filter.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    // Changing 0.25 to 0.5 in the copy's filter must not reach the source. The comparison notices
    // it although the difference lies one object deeper.
    static_cast<CodecTest_DataChangeFilter*>(pCopied->Filter.Body.EncodeableObject.Object)->DeadbandValue = 0.5;
    EXPECT_NE(OpcUa_ExtensionObject_Compare(&source, &copy), 0);

    // Copies inside Variants go the same way; the Variant takes the copy over.
    OpcUa_Variant variant;
    OpcUa_Variant_Initialize(&variant);
    variant.Datatype = OpcUaType_ExtensionObject;
    // From here on the Variant's Clear releases the contents of copy, so copy must not be cleared
    // as well.
    variant.Value.ExtensionObject = onHeap(copy);
    OpcUa_Variant variantCopy;
    OpcUa_Variant_Initialize(&variantCopy);
    ASSERT_EQ(OpcUa_Variant_CopyTo(&variant, &variantCopy), OpcUa_Good);
    EXPECT_EQ(OpcUa_Variant_Compare(&variant, &variantCopy), 0);
    OpcUa_Variant_Clear(&variantCopy);
    OpcUa_Variant_Clear(&variant);

    OpcUa_ExtensionObject target;
    OpcUa_ExtensionObject_Initialize(&target);
    // A failed copy has to leave an empty target, from which the next attempt can start. The last
    // attempt succeeds, so the target equals the source afterwards.
    sweepAllocationFailures([&] { return OpcUa_ExtensionObject_CopyTo(&source, &target); },
                            [&](OpcUa_StatusCode) { EXPECT_EQ(target.Encoding, OpcUa_ExtensionObjectEncoding_None); });
    EXPECT_EQ(OpcUa_ExtensionObject_Compare(&source, &target), 0);
    OpcUa_ExtensionObject_Clear(&target);
    OpcUa_ExtensionObject_Clear(&source);
}
