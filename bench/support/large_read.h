// The large Read the stack benchmarks share: 10,000 DataValues of mixed
// types with status codes and both timestamps, as a large read response
// carries them, and the ReadResponse around them.
#pragma once

#include "opcua_types.h"

namespace kelvo_bench {

constexpr OpcUa_Int32 kLargeReadValues = 10000;

// Value i of the array: a Double, an Int32, a String, a Boolean, a
// DateTime, a LocalizedText or a small Int32 array, in turn.
void makeDataValue(OpcUa_Int32 i, OpcUa_DataValue* pValue);

// kLargeReadValues of them on the heap, for a response to take over.
OpcUa_DataValue* makeDataValues();

// One large value, as a server hands it out: a ByteString of the length,
// with a source timestamp.
void makeLargeValue(OpcUa_Int32 length, OpcUa_DataValue* pValue);

// A ReadResponse carrying the values, with a service result and a
// timestamp in its header.
struct LargeReadResponse
{
    LargeReadResponse();
    ~LargeReadResponse();
    LargeReadResponse(const LargeReadResponse&) = delete;
    LargeReadResponse& operator=(const LargeReadResponse&) = delete;
    OpcUa_ReadResponse response;
};

} // namespace kelvo_bench
