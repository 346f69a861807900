/*
 * Builds the values that the benchmarks send, with contents that depend only on the index or
 * length and with fixed timestamps instead of the clock, so repeated runs carry the same data.
 * Strings, arrays and nested structures come from the stack's own allocator, which lets one clear
 * of the response release everything.
 */
#include "large_read.h"

#include "opcua_core.h"

#include <cstring>
#include <string>

namespace kelvo_bench {

namespace {

// Initializes first because the target may be raw memory, and copies because the callers pass
// temporaries.
void setText(OpcUa_String* pString, const std::string& text)
{
    OpcUa_String_Initialize(pString);
    OpcUa_String_AttachCopy(pString, text.c_str());
}

} // namespace

// The remainder by 7 picks the type: 14 gives the Double 7.0, and 22 gives the Int32 -22 with a
// nonzero status, being a multiple of 11.
void makeDataValue(OpcUa_Int32 i, OpcUa_DataValue* pValue)
{
    OpcUa_DataValue_Initialize(pValue);
    OpcUa_Variant* pVariant = &pValue->Value;
    switch (i % 7)
    {
    case 0:
        pVariant->Datatype = OpcUaType_Double;
        pVariant->Value.Double = i * 0.5;
        break;
    case 1:
        pVariant->Datatype = OpcUaType_Int32;
        pVariant->Value.Int32 = -i;
        break;
    case 2:
        pVariant->Datatype = OpcUaType_String;
        setText(&pVariant->Value.String, "value of node " + std::to_string(i));
        break;
    case 3:
        pVariant->Datatype = OpcUaType_Boolean;
        // Indexes here are 7 apart, so the values alternate: 3 is true, 10 is false.
        pVariant->Value.Boolean = OpcUa_Boolean(i % 2);
        break;
    case 4:
        pVariant->Datatype = OpcUaType_DateTime;
        pVariant->Value.DateTime.dwLowDateTime = OpcUa_UInt32(i);
        pVariant->Value.DateTime.dwHighDateTime = 0x01DA0000u;
        break;
    case 5:
    {
        // The variant holds a LocalizedText by pointer, so the structure needs an allocation of
        // its own.
        auto* pText = static_cast<OpcUa_LocalizedText*>(OpcUa_Memory_Alloc(sizeof(OpcUa_LocalizedText)));
        setText(&pText->Locale, "en");
        setText(&pText->Text, "text " + std::to_string(i));
        pVariant->Datatype = OpcUaType_LocalizedText;
        pVariant->Value.LocalizedText = pText;
        break;
    }
    default:
        pVariant->Datatype = OpcUaType_Int32;
        // Marks the value as an array, without which the Int32 type would mean a single number.
        // Index 6 holds 6, 7, 8 and 9.
        pVariant->ArrayType = OpcUa_VariantArrayType_Array;
        pVariant->Value.Array.Length = 4;
        pVariant->Value.Array.Value.Int32Array = static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(4 * sizeof(OpcUa_Int32)));
        for (int j = 0; j < 4; ++j)
            pVariant->Value.Array.Value.Int32Array[j] = i + j;
        break;
    }
    pValue->StatusCode = i % 11 == 0 ? 0x40000000u : 0;
    pValue->SourceTimestamp.dwLowDateTime = OpcUa_UInt32(i);
    pValue->SourceTimestamp.dwHighDateTime = 0x01DA0000u;
    pValue->ServerTimestamp = pValue->SourceTimestamp;
}

void makeLargeValue(OpcUa_Int32 length, OpcUa_DataValue* pValue)
{
    OpcUa_DataValue_Initialize(pValue);
    OpcUa_ByteString* pBytes = &pValue->Value.Value.ByteString;
    pBytes->Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_UInt32>(length)));
    // Leaves the value initialized but empty, as length and type are set only once the memory
    // exists; readLargeValue then sees a wrong length.
    if (pBytes->Data == nullptr)
        return;
    std::memset(pBytes->Data, 0x5A, static_cast<std::size_t>(length));
    pBytes->Length = length;
    pValue->Value.Datatype = OpcUaType_ByteString;
    pValue->SourceTimestamp.dwHighDateTime = 0x01DA0000u;
}

OpcUa_DataValue* makeDataValues()
{
    auto* pValues = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * kLargeReadValues));
    // The allocated array is raw memory; makeDataValue initializes each element before filling it.
    for (OpcUa_Int32 i = 0; i < kLargeReadValues; ++i)
        makeDataValue(i, &pValues[i]);
    return pValues;
}

LargeReadResponse::LargeReadResponse()
{
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.Timestamp.dwHighDateTime = 0x01DA0000u;
    response.ResponseHeader.RequestHandle = 42;
    // Must match the array's size, as clearing goes by this count.
    response.NoOfResults = kLargeReadValues;
    response.Results = makeDataValues();
}

LargeReadResponse::~LargeReadResponse()
{
    // Frees the array from makeDataValues too, so nobody else may free it.
    OpcUa_ReadResponse_Clear(&response);
}

} // namespace kelvo_bench
