/*
 * Builds sample values from a kind and a seed, encodes them, decodes the bytes and compares the
 * result with what went in. makeSample and makeVariant call each other to fill nested values, and
 * the same seed gives the same value, so a failure can be repeated. The blocks come from the
 * stack's allocator, because the Clear functions and clearSamples release them the same way as
 * decoded values. The later tests share one encoder and one decoder between threads, compare
 * memory streams with forwarded ones, and check the limits on memory and the closing of a stream
 * under an open handle.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"

#include <atomic>
#include <thread>

// Every kind written and read back, as a scalar, an array and (inside a
// Variant) a matrix: the value read equals the value written, and size mode
// says how many bytes were written.

namespace
{
// Ends in a two-byte UTF-8 character, so the length in bytes differs from the number of
// characters.
OpcUa_String sampleText(int seed)
{
    return text((std::string("value ") + std::to_string(seed) + " \xC3\xA4").c_str());
}

// Declared ahead because makeSample needs it for DataValue and Variant, while its own definition
// reaches makeSample through makeSamples.
void makeVariant(int seed, OpcUa_Variant* pValue);

// A value of the kind that depends on the seed and uses the kind's options.
void makeSample(OpcUa_CodecKind kind, int seed, void* p)
{
    // Clears the whole value first, since some cases below set just a few fields and the caller's
    // memory may be uninitialised.
    memset(p, 0, OpcUa_CodecKinds[kind].Size);
    switch (kind)
    {
    // Stays with 0 and 1 instead of taking the byte pattern of the default case.
    case OpcUa_CodecKind_Boolean:
        *static_cast<OpcUa_Boolean*>(p) = OpcUa_Boolean(seed % 2);
        break;
    case OpcUa_CodecKind_String:
        *static_cast<OpcUa_String*>(p) = sampleText(seed);
        break;
    case OpcUa_CodecKind_Guid:
        memset(p, 0x10 + seed, sizeof(OpcUa_Guid));
        break;
    // Both kinds are stored as an OpcUa_ByteString. The length is seed % 4, so seed 3 gives 03 03
    // 03 and seed 4 an empty value.
    case OpcUa_CodecKind_ByteString:
    case OpcUa_CodecKind_XmlElement:
        *static_cast<OpcUa_ByteString*>(p) = byteString(std::string(size_t(seed % 4), char(seed)));
        break;
    // Three numeric ids of growing size, since the binary encoding has a shorter form for small
    // ones: 300 is too large for one byte and 70000 for two. A string, a Guid and an opaque id
    // follow. Seed 10 gives 10 % 6 = 4, the Guid.
    case OpcUa_CodecKind_NodeId:
    {
        // Each of the six forms in turn.
        OpcUa_NodeId forms[] = {numericNodeId(OpcUa_UInt32(seed)), numericNodeId(300u + seed, 2),
                                numericNodeId(70000u + seed, 3), stringNodeId("node", OpcUa_UInt16(seed)),
                                guidNodeId(OpcUa_Byte(seed), 1), opaqueNodeId("\x01\x02", 2)};
        *static_cast<OpcUa_NodeId*>(p) = forms[seed % 6];
        // The chosen form was copied as a plain struct, so *p now owns its memory. Clearing that
        // entry as well would free what the caller is about to use.
        for (int i = 0; i < 6; ++i)
            if (i != seed % 6)
                OpcUa_NodeId_Clear(&forms[i]);
        break;
    }
    case OpcUa_CodecKind_ExpandedNodeId:
    {
        auto* pValue = static_cast<OpcUa_ExpandedNodeId*>(p);
        OpcUa_ExpandedNodeId_Initialize(pValue);
        makeSample(OpcUa_CodecKind_NodeId, seed, &pValue->NodeId);
        if (seed % 2 == 1)
        {
            // A URI names the namespace instead of the index.
            pValue->NodeId.NamespaceIndex = 0;
            // For seed 3 the NodeId was a string id in namespace 3; it now has index 0, this URI
            // and server index 3. Even seeds keep their index and have neither a URI nor a server
            // index.
            pValue->NamespaceUri = text("urn:kelvo:elsewhere");
            pValue->ServerIndex = OpcUa_UInt32(seed);
        }
        break;
    }
    case OpcUa_CodecKind_DiagnosticInfo:
    {
        auto* pValue = static_cast<OpcUa_DiagnosticInfo*>(p);
        OpcUa_DiagnosticInfo_Initialize(pValue);
        pValue->SymbolicId = seed;
        // -1 marks an absent index, so seeds divisible by 3 leave the locale out.
        pValue->Locale = seed % 3 == 0 ? -1 : 2;
        pValue->AdditionalInfo = seed % 2 == 0 ? sampleText(seed) : OpcUa_String{};
        pValue->InnerStatusCode = OpcUa_BadTimeout;
        // The inner value gets seed + 1, which is even, so the recursion ends one level down. The
        // inner struct is moved to the heap, where the outer value owns it.
        if (seed % 2 == 1)
        {
            OpcUa_DiagnosticInfo inner;
            makeSample(OpcUa_CodecKind_DiagnosticInfo, seed + 1, &inner);
            pValue->InnerDiagnosticInfo = onHeap(inner);
        }
        break;
    }
    case OpcUa_CodecKind_LocalizedText:
        *static_cast<OpcUa_LocalizedText*>(p) = localizedText(seed % 2 == 0 ? "en" : "", "text");
        break;
    // The namespace index follows the seed, so seed 0 stays in namespace 0.
    case OpcUa_CodecKind_QualifiedName:
        static_cast<OpcUa_QualifiedName*>(p)->NamespaceIndex = OpcUa_UInt16(seed);
        static_cast<OpcUa_QualifiedName*>(p)->Name = sampleText(seed);
        break;
    case OpcUa_CodecKind_ExtensionObject:
    {
        auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
        OpcUa_ExtensionObject_Initialize(pValue);
        // The remainder picks the shape: 0 holds a decoded object, 1 a raw binary body and 2 a raw
        // XML body.
        if (seed % 3 == 0)
        {
            // A known type holding another: the TypeId the decoder will give it.
            void* pObject = nullptr;
            // The new object belongs to the extension object and is released with it; pObject is a
            // second pointer for filling it in.
            OpcUa_EncodeableObject_CreateExtension(&CodecTest_MonitoringParameters_EncodeableType, pValue, &pObject);
            pValue->TypeId.NodeId = numericNodeId(742);
            auto* pParameters = static_cast<CodecTest_MonitoringParameters*>(pObject);
            pParameters->ClientHandle = OpcUa_UInt32(seed);
            pParameters->DiscardOldest = 1;
            void* pFilter = nullptr;
            OpcUa_EncodeableObject_CreateExtension(&CodecTest_DataChangeFilter_EncodeableType, &pParameters->Filter,
                                                   &pFilter);
            pParameters->Filter.TypeId.NodeId = numericNodeId(724);
            // Multiples of one half are exact in a double, so seed 3 gives exactly 1.5.
            static_cast<CodecTest_DataChangeFilter*>(pFilter)->DeadbandValue = seed * 0.5;
        }
        else
        {
            pValue->TypeId.NodeId = numericNodeId(OpcUa_UInt32(9000 + seed), 1);
            // Seed 4 becomes id 9004 with a binary body, seed 5 id 9005 with an XML one. Both
            // bodies are plain bytes in the same Body.Binary member.
            pValue->Encoding = seed % 3 == 1 ? OpcUa_ExtensionObjectEncoding_Binary : OpcUa_ExtensionObjectEncoding_Xml;
            pValue->Body.Binary = byteString("body");
        }
        break;
    }
    case OpcUa_CodecKind_DataValue:
    {
        auto* pValue = static_cast<OpcUa_DataValue*>(p);
        OpcUa_DataValue_Initialize(pValue);
        // The Variant may itself hold an array: seed 2 gives three UInt16 values inside the
        // DataValue.
        makeVariant(seed, &pValue->Value);
        // With seed 0 the status, the time stamp and the picoseconds all stay zero; odd seeds have
        // a bad status next to a value.
        pValue->StatusCode = seed % 2 == 0 ? 0 : OpcUa_BadTimeout;
        pValue->SourceTimestamp.dwLowDateTime = OpcUa_UInt32(seed);
        pValue->ServerPicoseconds = OpcUa_UInt16(seed);
        break;
    }
    case OpcUa_CodecKind_Variant:
        makeVariant(seed, static_cast<OpcUa_Variant*>(p));
        break;
    // The cast wraps at 256. A UInt16 with seed 1 gets the bytes 31 and 38, that is 1F 26.
    default:
        // The fixed-size numbers: bytes that differ by seed and position.
        for (OpcUa_UInt32 i = 0; i < OpcUa_CodecKinds[kind].Size; ++i)
            static_cast<OpcUa_Byte*>(p)[i] = OpcUa_Byte(seed * 31 + i * 7);
        break;
    }
}

// An array of n samples, seeds from seed on, in a block from the stack's
// allocator.
void* makeSamples(OpcUa_CodecKind kind, int seed, OpcUa_Int32 count)
{
    // The extra byte keeps the request above zero even for a count of 0.
    auto* pElements = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(OpcUa_CodecKinds[kind].Size * size_t(count) + 1));
    for (OpcUa_Int32 i = 0; i < count; ++i)
        makeSample(kind, seed + i, pElements + size_t(i) * OpcUa_CodecKinds[kind].Size);
    return pElements;
}

// Counterpart of makeSamples, also used for arrays that a decoder allocated. It first releases
// what each element owns, then the block itself.
void clearSamples(OpcUa_CodecKind kind, void* pElements, OpcUa_Int32 count)
{
    // A failed read may leave no block, so the pointer is tested before an element is touched.
    for (OpcUa_Int32 i = 0; pElements != nullptr && i < count; ++i)
        CodecTest_ClearValue(kind, static_cast<OpcUa_Byte*>(pElements) + size_t(i) * OpcUa_CodecKinds[kind].Size);
    OpcUa_Memory_Free(pElements);
}

// Variants of a few kinds: scalars, arrays and a matrix; nesting ends here.
void makeVariant(int seed, OpcUa_Variant* pValue)
{
    OpcUa_Variant_Initialize(pValue);
    // Seeds 0 to 3 give a Double, a String, an array of three UInt16 and a LocalizedText, and then
    // it starts over. None of these can hold another Variant, which ends the recursion with
    // makeSample.
    switch (seed % 4)
    {
    case 0:
        pValue->Datatype = OpcUaType_Double;
        pValue->Value.Double = seed / 4.0;
        break;
    case 1:
        pValue->Datatype = OpcUaType_String;
        pValue->Value.String = sampleText(seed);
        break;
    case 2:
        pValue->Datatype = OpcUaType_UInt16;
        pValue->ArrayType = OpcUa_VariantArrayType_Array;
        pValue->Value.Array.Length = 3;
        pValue->Value.Array.Value.Array = makeSamples(OpcUa_CodecKind_UInt16, seed, 3);
        break;
    default:
        pValue->Datatype = OpcUaType_LocalizedText;
        // A Variant holds a scalar LocalizedText through a pointer, so the sample is made as a
        // block of one element.
        pValue->Value.LocalizedText = static_cast<OpcUa_LocalizedText*>(makeSamples(OpcUa_CodecKind_LocalizedText, seed, 1));
        break;
    }
}

// A Variant array of count samples of the kind.
OpcUa_Variant samplesVariant(OpcUa_Byte typeId, OpcUa_CodecKind kind, OpcUa_Int32 count)
{
    OpcUa_Variant variant;
    OpcUa_Variant_Initialize(&variant);
    variant.Datatype = typeId;
    variant.ArrayType = OpcUa_VariantArrayType_Array;
    variant.Value.Array.Length = count;
    // The seeds start at 20 + count, so 6 elements use 26 to 31, which takes in all six forms of a
    // NodeId. The caller clears the Variant and with it this block.
    variant.Value.Array.Value.Array = makeSamples(kind, 20 + count, count);
    return variant;
}

// What a write left: its status and the bytes before the stream's position.
struct Written
{
    OpcUa_StatusCode status;
    Bytes bytes;
    bool operator==(const Written& other) const { return status == other.status && bytes == other.bytes; }
};

// GoogleTest prints both sides of a failed comparison through this operator.
std::ostream& operator<<(std::ostream& os, const Written& written)
{
    return os << statusText(written.status) << " after " << hex(written.bytes);
}

// What a read left: its status, the bytes it took and, when it succeeded,
// the value's bytes written again.
struct Read
{
    OpcUa_StatusCode status;
    OpcUa_UInt32 consumed;
    // Stays empty after a failed read. Bytes are kept instead of the array because they can be
    // compared without following pointers, whatever the kind.
    Bytes value;
    bool operator==(const Read& other) const
    {
        return status == other.status && consumed == other.consumed && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& os, const Read& read)
{
    return os << statusText(read.status) << " after " << read.consumed << " bytes, value " << hex(read.value);
}
} // namespace

// Adds helpers to the fixture, working on its encoder, decoder and context. The helpers with an
// ASSERT return void, as GoogleTest requires, and a failed ASSERT leaves the helper but not the
// test that called it.
class RoundTripTest : public CodecTest
{
protected:
    // Writes, sizes and reads back a Variant; the value read must equal it.
    void expectVariantRoundTrip(OpcUa_Variant* pVariant)
    {
        const Bytes bytes =
            encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) { return h->WriteVariant(h, nullptr, pVariant, piSize); });
        OpcUa_Variant read;
        OpcUa_UInt32 uConsumed = 0;
        ASSERT_EQ(statusText(decode(bytes, [&](OpcUa_Decoder* h) { return h->ReadVariant(h, nullptr, &read); }, &uConsumed)),
                  statusText(OpcUa_Good));
        // Bytes left over would mean that the reader and the writer disagree on the length, even
        // if the values match.
        EXPECT_EQ(uConsumed, bytes.size());
        EXPECT_EQ(read.Datatype, pVariant->Datatype);
        EXPECT_EQ(read.ArrayType, pVariant->ArrayType);
        EXPECT_EQ(OpcUa_Variant_Compare(pVariant, &read), 0);
        if (read.ArrayType == OpcUa_VariantArrayType_Matrix)
        {
            // The number of dimensions has to match before the second entry is read. For the 2 x 3
            // matrix that entry is 3.
            ASSERT_EQ(read.Value.Matrix.NoOfDimensions, pVariant->Value.Matrix.NoOfDimensions);
            EXPECT_EQ(read.Value.Matrix.Dimensions[1], pVariant->Value.Matrix.Dimensions[1]);
        }
        OpcUa_Variant_Clear(&read);
    }

    // Writes into a memory stream that grows in blocks of 16 bytes up to
    // uMaxSize, straight or through a ForwardingStream.
    Written writeLimited(OpcUa_UInt32 uMaxSize, bool bForwarded, const std::function<OpcUa_StatusCode(OpcUa_Encoder*)>& write)
    {
        // Returns a value, so the checks are EXPECT and the code runs on to the cleanup.
        OpcUa_OutputStream* pStream = nullptr;
        OpcUa_Encoder* hEncoder = nullptr;
        OpcUa_UInt32 uPosition = 0;
        OpcUa_Byte* pData = nullptr;
        OpcUa_UInt32 uLength = 0;
        EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(16, uMaxSize, &pStream), OpcUa_Good);
        // Wraps the same memory stream. The encoder then sees a stream that is not a memory stream
        // and has to go through its Write function.
        ForwardingStream forwarding(pStream);
        EXPECT_EQ(OpcUa_BinaryEncoder_Open(m_pEncoder, bForwarded ? &forwarding.record : pStream, &m_context, &hEncoder),
                  OpcUa_Good);
        // A failure is a regular outcome here: the status is kept for the comparison and not
        // checked.
        Written written{write(hEncoder), {}};
        OpcUa_Encoder_Close(m_pEncoder, &hEncoder);
        // Asked of the memory stream itself in both modes, so the two positions mean the same.
        EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &uPosition), OpcUa_Good);
        EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
        EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength), OpcUa_Good);
        // Copied before the delete below, which takes the stream's buffer away.
        written.bytes.assign(pData, pData + uPosition);
        OpcUa_Stream_Delete(&pStream);
        return written;
    }

    // Reads the bytes from a memory stream, straight or through a
    // ForwardingStream.
    Read readFrom(Bytes bytes, bool bForwarded, OpcUa_CodecKind eKind)
    {
        OpcUa_InputStream* pStream = nullptr;
        OpcUa_Decoder* hDecoder = nullptr;
        void* pRead = nullptr;
        OpcUa_Int32 iRead = 0;
        Read read{OpcUa_Good, 0, {}};
        // The stream reads from the parameter, which lives until the function returns, and
        // OpcUa_False leaves that buffer with the vector.
        EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(bytes.data(), OpcUa_UInt32(bytes.size()), OpcUa_False, &pStream),
                  OpcUa_Good);
        ForwardingStream forwarding(pStream);
        EXPECT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, bForwarded ? &forwarding.record : pStream, &m_context, &hDecoder),
                  OpcUa_Good);
        read.status = CodecTest_ReadArray(hDecoder, eKind, "Array", &pRead, &iRead);
        OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
        EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &read.consumed), OpcUa_Good);
        OpcUa_Stream_Delete(&pStream);
        // Encodes the array again through the fixture while the elements still exist; they are
        // released just below.
        if (OpcUa_IsGood(read.status))
            read.value = encode([&](OpcUa_Encoder* h) {
                             return CodecTest_WriteArray(h, eKind, "Array", pRead, iRead, nullptr);
                         }).bytes;
        clearSamples(eKind, pRead, iRead);
        return read;
    }
};

TEST_F(RoundTripTest, EveryKindAsScalarAndArray)
{
    for (int kind = 0; kind < OpcUa_CodecKind_Count; ++kind)
    {
        SCOPED_TRACE(kindName(OpcUa_CodecKind(kind)));
        const OpcUa_CodecKind eKind = OpcUa_CodecKind(kind);
        // Six seeds go through each NodeId form once and through every remainder by 2, 3 and 4
        // that makeSample and makeVariant choose by.
        for (int seed = 0; seed < 6; ++seed)
        {
            KindValue value{eKind};
            makeSample(eKind, seed, value.get());
            const Bytes bytes = encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
                return CodecTest_WriteValue(h, eKind, "Scalar", value.get(), piSize);
            });
            KindValue read{eKind};
            ASSERT_EQ(decode(bytes, [&](OpcUa_Decoder* h) { return CodecTest_ReadValue(h, eKind, "Scalar", read.get()); }),
                      OpcUa_Good);
            EXPECT_EQ(compareValues(eKind, value.get(), read.get()), 0) << "seed " << seed << ": " << hex(bytes);
        }

        const OpcUa_Int32 count = 5;
        // Seeds 10 to 14, so neighbouring elements differ in form and length and a wrong element
        // boundary shows up.
        void* pElements = makeSamples(eKind, 10, count);
        const Bytes bytes = encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
            return CodecTest_WriteArray(h, eKind, "Array", pElements, count, piSize);
        });
        void* pRead = nullptr;
        OpcUa_Int32 iRead = 0;
        ASSERT_EQ(decode(bytes, [&](OpcUa_Decoder* h) { return CodecTest_ReadArray(h, eKind, "Array", &pRead, &iRead); }),
                  OpcUa_Good);
        // Stops here when the counts differ, as the loop would otherwise run past the end of the
        // array that was read.
        ASSERT_EQ(iRead, count);
        for (OpcUa_Int32 i = 0; i < count; ++i)
        {
            const size_t offset = size_t(i) * OpcUa_CodecKinds[eKind].Size;
            EXPECT_EQ(compareValues(eKind, static_cast<OpcUa_Byte*>(pElements) + offset,
                                    static_cast<OpcUa_Byte*>(pRead) + offset),
                      0)
                << "element " << i;
        }
        clearSamples(eKind, pElements, count);
        clearSamples(eKind, pRead, iRead);
    }
}

TEST_F(RoundTripTest, EveryKindInsideAVariant)
{
    for (int kind = 0; kind < OpcUa_CodecKind_Count; ++kind)
    {
        const OpcUa_CodecKind eKind = OpcUa_CodecKind(kind);
        if (eKind == OpcUa_CodecKind_DiagnosticInfo)
            continue; // no Variant holds one
        SCOPED_TRACE(kindName(OpcUa_CodecKind(kind)));
        // Finds the type id by trying the mapping from id to kind. The ids start at 1, so 0 still
        // means that none was found; if several map to the kind, the highest stays.
        OpcUa_Byte typeId = 0;
        for (OpcUa_Byte id = 1; id <= OpcUaType_Variant; ++id)
            if (OpcUa_CodecKind_FromVariantType(id) == eKind)
                typeId = id;
        ASSERT_NE(typeId, 0);

        // A kind without a scalar form in a Variant goes straight to the array and the matrix.
        if (OpcUa_CodecKinds[eKind].InVariant != OpcUa_CodecKind_None)
        {
            OpcUa_Variant scalar;
            OpcUa_Variant_Initialize(&scalar);
            scalar.Datatype = typeId;
            // An inline kind is built directly in the Variant's value. Any other kind sits in a
            // block of its own, and the Variant stores the pointer.
            if (OpcUa_CodecKinds[eKind].InVariant == OpcUa_CodecKind_Inline)
            {
                makeSample(eKind, 3, &scalar.Value);
            }
            else
            {
                void* pBox = makeSamples(eKind, 3, 1);
                // The pointer is copied as bytes because the matching member of the union has a
                // different type for each kind.
                memcpy(&scalar.Value, &pBox, sizeof(pBox));
            }
            expectVariantRoundTrip(&scalar);
            OpcUa_Variant_Clear(&scalar);
        }

        // Four elements in a row, then six as a 2 x 3 matrix.
        OpcUa_Variant array = samplesVariant(typeId, eKind, 4);
        expectVariantRoundTrip(&array);
        OpcUa_Variant_Clear(&array);

        OpcUa_Variant matrix = samplesVariant(typeId, eKind, 6);
        // Saved before the matrix fields are written: Array and Matrix share the union's memory,
        // so setting the dimensions may overwrite the array pointer. The elements stay where they
        // are, and 2 * 3 matches their count of 6.
        void* pElements = matrix.Value.Array.Value.Array;
        matrix.ArrayType = OpcUa_VariantArrayType_Matrix;
        matrix.Value.Matrix.NoOfDimensions = 2;
        matrix.Value.Matrix.Dimensions = static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(2 * sizeof(OpcUa_Int32)));
        matrix.Value.Matrix.Dimensions[0] = 2;
        matrix.Value.Matrix.Dimensions[1] = 3;
        matrix.Value.Matrix.Value.Array = pElements;
        expectVariantRoundTrip(&matrix);
        OpcUa_Variant_Clear(&matrix);
    }
}

TEST_F(RoundTripTest, StructuresWithEmbeddedNestedAndArrayFields)
{
    CodecTest_ReadRequest request;
    CodecTest_ReadRequest_EncodeableType.Initialize(&request);
    request.RequestHeader.RequestHandle = 77;
    request.RequestHeader.AuditEntryId = text("audit");
    request.RequestHeader.AuthenticationToken = guidNodeId(9, 0);
    // Seed 0 picks the decoded object with a second one inside, so the header carries two levels
    // of extension objects.
    makeSample(OpcUa_CodecKind_ExtensionObject, 0, &request.RequestHeader.AdditionalHeader);
    request.MaxAge = 100.5;
    request.TimestampsToReturn = 42; // no such value: travels unchanged
    request.NoOfNodesToRead = 2;
    request.NodesToRead = static_cast<CodecTest_ReadValueId*>(OpcUa_Memory_Alloc(2 * sizeof(CodecTest_ReadValueId)));
    for (int i = 0; i < 2; ++i)
    {
        // The block comes from the allocator with undefined content, so each element is
        // initialised before its fields are set.
        CodecTest_ReadValueId_EncodeableType.Initialize(&request.NodesToRead[i]);
        request.NodesToRead[i].NodeId = stringNodeId("Kelvo.Int32", 1);
        request.NodesToRead[i].AttributeId = 13;
        request.NodesToRead[i].DataEncoding.Name = text("Default Binary");
    }

    // The returned bytes are not needed; the call is made for the checks that encodeSized does on
    // the bare structure.
    encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
        return h->WriteEncodeable(h, nullptr, &request, &CodecTest_ReadRequest_EncodeableType, piSize);
    });
    const Encoded message =
        encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, &request, &CodecTest_ReadRequest_EncodeableType); });
    ASSERT_EQ(message.status, OpcUa_Good);

    // The type is named for this read, while the sweep further down starts with a null type.
    OpcUa_EncodeableType* pType = &CodecTest_ReadRequest_EncodeableType;
    void* pMessage = nullptr;
    ASSERT_EQ(decode(message.bytes, [&](OpcUa_Decoder* h) { return h->ReadMessage(h, &pType, &pMessage); }), OpcUa_Good);
    // Equal when they encode to the same bytes.
    const Encoded again =
        encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, pMessage, &CodecTest_ReadRequest_EncodeableType); });
    EXPECT_EQ(hex(again.bytes), hex(message.bytes));
    auto* pRead = static_cast<CodecTest_ReadRequest*>(pMessage);
    EXPECT_EQ(pRead->TimestampsToReturn, 42);
    ASSERT_EQ(pRead->NoOfNodesToRead, 2);
    EXPECT_EQ(str(pRead->NodesToRead[1].DataEncoding.Name), "Default Binary");
    EXPECT_EQ(OpcUa_ExtensionObject_Compare(&request.RequestHeader.AdditionalHeader, &pRead->RequestHeader.AdditionalHeader),
              0);

    // Every allocation the decode makes may fail; nothing is left behind.
    sweepDecode(
        message.bytes,
        [&](OpcUa_Decoder* h) {
            // Both start as null and the delete runs whatever the status, so an attempt that
            // succeeds holds no memory either.
            OpcUa_EncodeableType* pExpected = nullptr;
            void* pAttempt = nullptr;
            const OpcUa_StatusCode status = h->ReadMessage(h, &pExpected, &pAttempt);
            OpcUa_EncodeableObject_Delete(pExpected, &pAttempt);
            return status;
        },
        [](OpcUa_StatusCode status) { EXPECT_EQ(status, OpcUa_BadOutOfMemory); });

    // The decoded message was allocated as a whole and is deleted; the request lives on the test's
    // stack, so just its contents are cleared.
    OpcUa_EncodeableObject_Delete(pType, &pMessage);
    CodecTest_ReadRequest_EncodeableType.Clear(&request);
}

TEST_F(RoundTripTest, ThreadsShareOnePrototypeOfEach)
{
    // Handles of one encoder and one decoder, opened and used on several
    // threads at once, as a channel's messages are.
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
    {
        // t is copied, since the loop changes it while the threads are starting. Everything else
        // is shared by reference.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
            {
                KindValue value{OpcUa_CodecKind_DataValue};
                // A round stays below 50, so the seeds do not overlap: thread 3 uses 300 to 349.
                makeSample(OpcUa_CodecKind_DataValue, t * 100 + round, value.get());
                OpcUa_OutputStream* pOut = nullptr;
                OpcUa_Encoder* hEncoder = nullptr;
                OpcUa_Byte* pData = nullptr;
                OpcUa_UInt32 uLength = 0;
                OpcUa_UInt32 uBlock = 0;
                // The chain stops at the first failure, and the code below skips the remaining
                // work but still reaches its cleanup calls.
                bool ok = OpcUa_MemoryStream_CreateWriteable(256, 0, &pOut) == OpcUa_Good &&
                          m_pEncoder->Open(m_pEncoder, pOut, &m_context, &hEncoder) == OpcUa_Good &&
                          hEncoder->WriteDataValue(hEncoder, nullptr, &value.as<OpcUa_DataValue>(), nullptr) == OpcUa_Good;
                OpcUa_Encoder_Close(m_pEncoder, &hEncoder);
                // The position gives the number of bytes written, which the reader needs.
                // Detaching hands the buffer to pData, so it outlives the output stream that is
                // deleted next.
                ok = ok && OpcUa_Stream_Close(pOut) == OpcUa_Good && OpcUa_Stream_GetPosition(pOut, &uLength) == OpcUa_Good &&
                     OpcUa_MemoryStream_DetachBuffer(pOut, &pData, &uBlock) == OpcUa_Good;
                OpcUa_Stream_Delete(&pOut);

                OpcUa_InputStream* pIn = nullptr;
                OpcUa_Decoder* hDecoder = nullptr;
                KindValue read{OpcUa_CodecKind_DataValue};
                OpcUa_DataValue_Initialize(&read.as<OpcUa_DataValue>());
                ok = ok && OpcUa_MemoryStream_CreateReadable(pData, uLength, OpcUa_True, &pIn) == OpcUa_Good;
                // With OpcUa_True the input stream takes the buffer over, so it is freed by hand
                // just when that did not happen. This has to come before the next step: if that
                // one fails, the buffer already belongs to pIn.
                if (!ok)
                    OpcUa_Memory_Free(pData);
                ok = ok && m_pDecoder->Open(m_pDecoder, pIn, &m_context, &hDecoder) == OpcUa_Good &&
                     hDecoder->ReadDataValue(hDecoder, nullptr, &read.as<OpcUa_DataValue>()) == OpcUa_Good &&
                     OpcUa_DataValue_Compare(&value.as<OpcUa_DataValue>(), &read.as<OpcUa_DataValue>()) == 0;
                OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
                OpcUa_Stream_Delete(&pIn);
                // Failures are counted in an atomic and checked once, on the main thread.
                if (!ok)
                    ++failures;
            }
        });
    }
    // The threads use locals and fixture members by reference, so they have to end before the
    // count is read and the test returns.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(RoundTripTest, AMemoryStreamAndAnyOtherStreamGiveTheSameResults)
{
    // Coders read and write a memory stream's buffer themselves. For arrays
    // of every kind, a stream that fills up at any byte and input that ends
    // at any byte must give what the stream's own Read and Write give: the
    // same status, the same bytes written or taken, the same value.
    for (int kind = 0; kind < OpcUa_CodecKind_Count; ++kind)
    {
        const OpcUa_CodecKind eKind = OpcUa_CodecKind(kind);
        SCOPED_TRACE(kindName(eKind));
        const OpcUa_Int32 count = 5;
        void* pElements = makeSamples(eKind, 30, count);
        const auto write = [&](OpcUa_Encoder* h) {
            return CodecTest_WriteArray(h, eKind, "Array", pElements, count, nullptr);
        };
        const Bytes bytes = encode(write).bytes;
        // Starts at 1 because 0 means no maximum. It runs one block of 16 past the full size, so
        // the limits where the write fits are covered as well as those where it fails.
        for (OpcUa_UInt32 uMax = 1; uMax <= bytes.size() + 16; ++uMax)
            ASSERT_EQ(writeLimited(uMax, false, write), writeLimited(uMax, true, write)) << "at most " << uMax << " bytes";
        // Compares with the expected bytes too, since two writes that failed alike would also be
        // equal to each other.
        EXPECT_EQ(writeLimited(0, false, write).bytes, bytes);
        // Tries every prefix, from no input at all up to the complete array.
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            const Bytes input(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            ASSERT_EQ(readFrom(input, false, eKind), readFrom(input, true, eKind)) << length << " bytes of " << hex(bytes);
        }
        // The complete input has to give back the original bytes; agreement between the two
        // streams alone would not show that.
        EXPECT_EQ(readFrom(bytes, false, eKind).value, bytes);
        clearSamples(eKind, pElements, count);
    }
}

TEST_F(RoundTripTest, AStreamThatCannotSayWhatIsLeftBoundsWhatAMessagesClaimsTake)
{
    // Without what is left to hold counts against, the longest message
    // stands for the length that bounds the memory one message takes: the
    // arrays of 1000 bytes each fit until their blocks together would pass
    // it, though each keeps within the message's length alone.
    m_context.MaxMessageLength = 1000;
    // What one array costs: 250 Int32 of 4 bytes, plus the overhead counted for a block.
    const std::size_t blockCost = 1000 + OPCUA_BINARYDECODER_BLOCK_OVERHEAD;
    // Rounds down to the number of arrays that fit in the budget. If it came to 3, arrays 0 to 2
    // would be read and array 3 refused.
    const std::size_t fitting = OpcUa_BinaryDecoder_MemoryBudget(1000, m_context.MaxArrayLength) / blockCost;
    Bytes bytes;
    // The bound is inclusive, so the input has one array more than fits. The bytes for it are
    // really there, and the refusal cannot come from input that ends early.
    for (std::size_t array = 0; array <= fitting; ++array)
    {
        // FA is 250, the element count, followed by 250 * 4 = 1000 bytes of content.
        const Bytes count = hex("FA 00 00 00");
        bytes.insert(bytes.end(), count.begin(), count.end());
        bytes.insert(bytes.end(), 1000, 0x01);
    }
    OpcUa_InputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(bytes.data(), OpcUa_UInt32(bytes.size()), OpcUa_False, &pStream),
              OpcUa_Good);
    ForwardingStream forwarding(pStream);
    // Removed before the decoder is opened, so the stream has no way to report what is left.
    forwarding.record.GetRemaining = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    ASSERT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, &forwarding.record, &m_context, &hDecoder), OpcUa_Good);
    for (std::size_t array = 0; array <= fitting; ++array)
    {
        OpcUa_Int32* pElements = nullptr;
        OpcUa_Int32 iCount = 0;
        const OpcUa_StatusCode status = hDecoder->ReadInt32Array(hDecoder, nullptr, &pElements, &iCount);
        // Freed at once, yet the last array is still refused: the budget counts what the message
        // has claimed in total, not what is held at the moment.
        OpcUa_Memory_Free(pElements);
        ASSERT_EQ(status, array < fitting ? OpcUa_Good : OpcUa_BadEncodingLimitsExceeded) << array;
    }
    OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
    OpcUa_Stream_Delete(&pStream);
}

TEST_F(RoundTripTest, AMemoryStreamClosedUnderAnOpenHandleTakesNoMoreValues)
{
    OpcUa_OutputStream* pOutput = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_Double value = 1.5;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(64, 0, &pOutput), OpcUa_Good);
    ASSERT_EQ(OpcUa_BinaryEncoder_Open(m_pEncoder, pOutput, &m_context, &hEncoder), OpcUa_Good);
    EXPECT_EQ(hEncoder->WriteDouble(hEncoder, nullptr, &value, nullptr), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    // The handle is still open, so it has to notice the closed stream by itself before it touches
    // the buffer.
    EXPECT_EQ(hEncoder->WriteDouble(hEncoder, nullptr, &value, nullptr), OpcUa_BadInvalidState);
    OpcUa_UInt32 uPosition = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(pOutput, &uPosition), OpcUa_Good);
    // Just the first Double of 8 bytes counts; the refused one did not move the position.
    EXPECT_EQ(uPosition, 8u);
    OpcUa_Encoder_Close(m_pEncoder, &hEncoder);

    // Room for two Doubles, so the second read fails because the stream was closed and not because
    // the input ended.
    Bytes bytes(16, 0x01);
    OpcUa_InputStream* pInput = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(bytes.data(), OpcUa_UInt32(bytes.size()), OpcUa_False, &pInput),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, pInput, &m_context, &hDecoder), OpcUa_Good);
    EXPECT_EQ(hDecoder->ReadDouble(hDecoder, nullptr, &value), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pInput), OpcUa_Good);
    EXPECT_EQ(hDecoder->ReadDouble(hDecoder, nullptr, &value), OpcUa_BadInvalidState);
    OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
    OpcUa_Stream_Delete(&pInput);
    OpcUa_Stream_Delete(&pOutput);
}
