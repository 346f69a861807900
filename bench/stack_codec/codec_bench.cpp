// Encoding, sizing and decoding a message-sized Variant: an array of 10,000
// DataValues of mixed types with status codes and both timestamps, as a
// large read response carries them; and the ReadResponse itself, written
// and read as a message with its type id.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec_stack.h"
#include "large_read.h"
#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"
#include "opcua_types.h"

namespace
{
// Shared by each encoder and decoder opened below; main hands it to CodecTest_StartStack before
// the first benchmark runs.
OpcUa_MessageContext g_context;
// Created once in main. The benchmarks never write or read through these two directly: they open a
// handle on them for one stream, call the handle's functions and close it again.
OpcUa_Encoder* g_pEncoder = nullptr;
OpcUa_Decoder* g_pDecoder = nullptr;

// Blocks the stack asks the platform for, counted through its call table.
uint64_t g_allocations = 0;
// The platform's own functions, saved by countAllocations. They are null until then, so the
// counting functions may run only once it has filled them.
OpcUa_Void* (*g_pfnAlloc)(OpcUa_Size) = nullptr;
OpcUa_Void* (*g_pfnReAlloc)(OpcUa_Void*, OpcUa_Size) = nullptr;

OpcUa_Void* countedAlloc(OpcUa_Size nSize)
{
    ++g_allocations;
    return g_pfnAlloc(nSize);
}

// A resize counts as one block, like a fresh allocation, whether or not the buffer moves.
OpcUa_Void* countedReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    ++g_allocations;
    return g_pfnReAlloc(pBuffer, nSize);
}

// Swaps the two slots in the live table and keeps the old entries to forward to. Call it once
// only: a second call would save countedAlloc as the platform's function, and it would then call
// itself without end. Memory still comes from the platform's functions, so blocks taken before the
// swap stay valid and freeing needs no counterpart here.
void countAllocations()
{
    OpcUa_Port_CallTable* pTable = OpcUa_ProxyStub_g_PlatformLayerCalltable;
    g_pfnAlloc = pTable->pfnMemory_Alloc;
    g_pfnReAlloc = pTable->pfnMemory_ReAlloc;
    pTable->pfnMemory_Alloc = countedAlloc;
    pTable->pfnMemory_ReAlloc = countedReAlloc;
}

// Serves both as the length given to the Variant and as the count each decoded message must show.
constexpr OpcUa_Int32 kValues = kelvo_bench::kLargeReadValues;

struct Message
{
    // The Variant takes over the array from makeDataValues, and the destructor's clear releases
    // it. Datatype, ArrayType and Length have to agree with the array, since encoding and clearing
    // go by them.
    Message()
    {
        OpcUa_Variant_Initialize(&variant);
        variant.Datatype = OpcUaType_DataValue;
        variant.ArrayType = OpcUa_VariantArrayType_Array;
        variant.Value.Array.Length = kValues;
        variant.Value.Array.Value.DataValueArray = kelvo_bench::makeDataValues();
    }
    ~Message() { OpcUa_Variant_Clear(&variant); }
    OpcUa_Variant variant;
};

// The calls being measured stand inside its argument. Being a function, it evaluates them in every
// build, whereas assert would drop them under NDEBUG.
void check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "stack_codec_bench: %s failed\n", what);
        std::abort();
    }
}

// What write puts into a new memory stream.
std::vector<OpcUa_Byte> encode(const std::function<OpcUa_StatusCode(OpcUa_Encoder*)>& write)
{
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uWritten = 0;
    OpcUa_UInt32 uBlock = 0;
    check(OpcUa_MemoryStream_CreateWriteable(1u << 20, 0, &pStream) == OpcUa_Good, "stream");
    check(OpcUa_BinaryEncoder_Open(g_pEncoder, pStream, &g_context, &hEncoder) == OpcUa_Good, "open");
    check(write(hEncoder) == OpcUa_Good, "write");
    OpcUa_Encoder_Close(g_pEncoder, &hEncoder);
    check(OpcUa_Stream_Close(pStream) == OpcUa_Good, "close");
    check(OpcUa_Stream_GetPosition(pStream, &uWritten) == OpcUa_Good, "position");
    check(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uBlock) == OpcUa_Good, "buffer");
    // Only the first uWritten bytes are message, so the position sets the end of the copy and not
    // uBlock. The copy is made before the stream, which holds the buffer, is deleted.
    std::vector<OpcUa_Byte> bytes(pData, pData + uWritten);
    OpcUa_Stream_Delete(&pStream);
    return bytes;
}

// The Variant's bytes.
std::vector<OpcUa_Byte> encode(OpcUa_Variant* pVariant)
{
    return encode([pVariant](OpcUa_Encoder* h) { return h->WriteVariant(h, nullptr, pVariant, nullptr); });
}

void BM_EncodeDataValueArray(benchmark::State& state)
{
    Message message;
    size_t bytes = 0;
    // Each round times the whole of encode: creating the stream, writing, and copying the bytes
    // out.
    for (auto _ : state)
        bytes = encode(&message.variant).size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["bytes"] = double(bytes);
}
// Registration happens before main, but the function first runs from RunSpecifiedBenchmarks, by
// which time the encoder and decoder exist.
BENCHMARK(BM_EncodeDataValueArray)->Unit(benchmark::kMillisecond);

void BM_SizeDataValueArray(benchmark::State& state)
{
    Message message;
    // Encoded once outside the timing, as the reference for the computed size.
    const size_t bytes = encode(&message.variant).size();
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    check(OpcUa_MemoryStream_CreateWriteable(64, 0, &pStream) == OpcUa_Good, "stream");
    check(OpcUa_BinaryEncoder_Open(g_pEncoder, pStream, &g_context, &hEncoder) == OpcUa_Good, "open");
    for (auto _ : state)
    {
        OpcUa_Int32 iSize = 0;
        // With a size pointer WriteVariant reports the encoded length; encode passes null there to
        // have the bytes written. One small stream and one open encoder therefore serve all
        // rounds.
        check(hEncoder->WriteVariant(hEncoder, nullptr, &message.variant, &iSize) == OpcUa_Good, "size");
        check(size_t(iSize) == bytes, "size agreeing with the bytes");
    }
    OpcUa_Encoder_Close(g_pEncoder, &hEncoder);
    OpcUa_Stream_Delete(&pStream);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SizeDataValueArray)->Unit(benchmark::kMillisecond);

void BM_DecodeDataValueArray(benchmark::State& state)
{
    std::vector<OpcUa_Byte> bytes;
    {
        // The source message is released at the end of this block, before decoding is timed.
        Message message;
        bytes = encode(&message.variant);
    }
    for (auto _ : state)
    {
        OpcUa_InputStream* pStream = nullptr;
        OpcUa_Decoder* hDecoder = nullptr;
        OpcUa_Variant variant;
        check(OpcUa_MemoryStream_CreateReadable(bytes.data(), OpcUa_UInt32(bytes.size()), OpcUa_False, &pStream) ==
                  OpcUa_Good,
              "stream");
        check(OpcUa_BinaryDecoder_Open(g_pDecoder, pStream, &g_context, &hDecoder) == OpcUa_Good, "open");
        check(hDecoder->ReadVariant(hDecoder, nullptr, &variant) == OpcUa_Good, "read");
        check(variant.Value.Array.Length == kValues, "all values read");
        // Releasing the decoded values is part of the time here, as are opening and closing the
        // stream and decoder.
        OpcUa_Variant_Clear(&variant);
        OpcUa_Decoder_Close(g_pDecoder, &hDecoder);
        OpcUa_Stream_Delete(&pStream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeDataValueArray)->Unit(benchmark::kMillisecond);

using ReadResponse = kelvo_bench::LargeReadResponse;

// The encoder alone: each message goes into the same open stream from its
// start, so neither a new block nor copying the bytes out is measured.
void BM_EncodeReadResponse(benchmark::State& state)
{
    ReadResponse message;
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_UInt32 uWritten = 0;
    check(OpcUa_MemoryStream_CreateWriteable(1u << 20, 0, &pStream) == OpcUa_Good, "stream");
    for (auto _ : state)
    {
        OpcUa_Encoder* hEncoder = nullptr;
        check(OpcUa_Stream_SetPosition(pStream, 0) == OpcUa_Good, "rewind");
        check(OpcUa_BinaryEncoder_Open(g_pEncoder, pStream, &g_context, &hEncoder) == OpcUa_Good, "open");
        check(hEncoder->WriteMessage(hEncoder, &message.response, &OpcUa_ReadResponse_EncodeableType) == OpcUa_Good,
              "write");
        OpcUa_Encoder_Close(g_pEncoder, &hEncoder);
    }
    // Each round starts again at 0, so the position is the length of one message, not the sum:
    // after 10 rounds of 500 bytes it would be 500.
    check(OpcUa_Stream_GetPosition(pStream, &uWritten) == OpcUa_Good, "position");
    OpcUa_Stream_Delete(&pStream);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(uWritten));
    state.counters["bytes"] = double(uWritten);
}
BENCHMARK(BM_EncodeReadResponse)->Unit(benchmark::kMillisecond);

// The ReadResponse's bytes, type id first, as the stack writes them.
std::vector<OpcUa_Byte> readResponseBytes()
{
    ReadResponse message;
    return encode([&message](OpcUa_Encoder* h) {
        return h->WriteMessage(h, &message.response, &OpcUa_ReadResponse_EncodeableType);
    });
}

// Reads the message from a stream over the bytes; releasing it is timed
// only with bRelease. "allocations" counts the blocks one message takes.
void decodeReadResponse(benchmark::State& state, bool bRelease)
{
    const std::vector<OpcUa_Byte> bytes = readResponseBytes();
    // Taken after the message is encoded, so only blocks from the rounds count. The counter runs
    // on across benchmarks, hence the difference: 30,000 more blocks over 10 rounds give 3,000 per
    // message.
    const uint64_t uAllocationsBefore = g_allocations;
    for (auto _ : state)
    {
        OpcUa_InputStream* pStream = nullptr;
        OpcUa_Decoder* hDecoder = nullptr;
        // Passed by address to ReadMessage and used again for the delete, so it is set afresh each
        // round.
        OpcUa_EncodeableType* pType = &OpcUa_ReadResponse_EncodeableType;
        OpcUa_Void* pMessage = nullptr;
        check(OpcUa_MemoryStream_CreateReadable(const_cast<OpcUa_Byte*>(bytes.data()), OpcUa_UInt32(bytes.size()),
                                                OpcUa_False, &pStream) == OpcUa_Good,
              "stream");
        check(OpcUa_BinaryDecoder_Open(g_pDecoder, pStream, &g_context, &hDecoder) == OpcUa_Good, "open");
        check(hDecoder->ReadMessage(hDecoder, &pType, &pMessage) == OpcUa_Good, "read");
        OpcUa_Decoder_Close(g_pDecoder, &hDecoder);
        OpcUa_Stream_Delete(&pStream);
        if (!bRelease)
            state.PauseTiming();
        check(static_cast<OpcUa_ReadResponse*>(pMessage)->NoOfResults == kValues, "all values read");
        // Runs in both variants, otherwise each round would leave a whole message behind; bRelease
        // only decides whether the clock is running.
        OpcUa_EncodeableObject_Delete(pType, &pMessage);
        if (!bRelease)
            state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["bytes"] = double(bytes.size());
    state.counters["allocations"] = double(g_allocations - uAllocationsBefore) / double(state.iterations());
}

void BM_DecodeReadResponse(benchmark::State& state)
{
    decodeReadResponse(state, false);
}
BENCHMARK(BM_DecodeReadResponse)->Unit(benchmark::kMillisecond);

void BM_DecodeAndReleaseReadResponse(benchmark::State& state)
{
    decodeReadResponse(state, true);
}
BENCHMARK(BM_DecodeAndReleaseReadResponse)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    check(CodecTest_StartStack(&g_context) == OpcUa_Good, "starting the stack");
    // Needs the started stack, whose call table it changes, and comes before any benchmark reads
    // the counter.
    countAllocations();
    check(OpcUa_BinaryEncoder_Create(&g_pEncoder) == OpcUa_Good, "the encoder");
    check(OpcUa_BinaryDecoder_Create(&g_pDecoder) == OpcUa_Good, "the decoder");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
