// A ReadResponse whose one result is a large ByteString, as a server
// answers a Read of a large value: the bytes follow a pattern that differs
// from one 1 KiB run to the next, so that a shifted or repeated run shows.
#ifndef LARGEANSWER_H
#define LARGEANSWER_H

#include "opcua_core.h"
#include "opcua_types.h"

class LargeAnswer
{
public:
    explicit LargeAnswer(OpcUa_Int32 length, OpcUa_UInt32 requestHandle = 7)
    {
        OpcUa_ReadResponse_Initialize(&response);
        response.ResponseHeader.RequestHandle = requestHandle;
        response.NoOfResults = 1;
        response.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
        OpcUa_DataValue_Initialize(response.Results);
        response.Results->Value.Datatype = OpcUaType_ByteString;
        OpcUa_ByteString& value = response.Results->Value.Value.ByteString;
        value.Length = length;
        value.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_UInt32>(length)));
        for (OpcUa_Int32 i = 0; i < length; i++)
            value.Data[i] = static_cast<OpcUa_Byte>(i * 7 + (i >> 10));
    }
    ~LargeAnswer() { OpcUa_ReadResponse_Clear(&response); }
    LargeAnswer(const LargeAnswer&) = delete;
    LargeAnswer& operator=(const LargeAnswer&) = delete;

    OpcUa_ReadResponse response;
};

#endif // LARGEANSWER_H
