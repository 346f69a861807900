#ifndef TYPES_SUPPORT_H
#define TYPES_SUPPORT_H

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "records.h"

// Bytes of records through a real binary encoder and decoder on memory
// streams, with the stack's own type table as the known types.

// An encoder or decoder handle opened on a memory stream for one test step.
class Encoding
{
public:
    // uMaxSize 0: no limit; otherwise writes beyond it fail.
    explicit Encoding(OpcUa_UInt32 uMaxSize = 0);
    ~Encoding();
    OpcUa_Encoder* encoder() const { return m_pHandle; }
    OpcUa_Encoder* prototype() const { return m_pEncoder; }
    Bytes bytes(); // closes the stream

private:
    OpcUa_MessageContext m_context;
    OpcUa_OutputStream* m_pStream = nullptr;
    OpcUa_Encoder* m_pEncoder = nullptr;
    OpcUa_Encoder* m_pHandle = nullptr;
};

class Decoding
{
public:
    explicit Decoding(const Bytes& bytes);
    ~Decoding();
    OpcUa_Decoder* decoder() const { return m_pHandle; }
    OpcUa_UInt32 position() const;

private:
    OpcUa_MessageContext m_context;
    Bytes m_bytes;
    OpcUa_InputStream* m_pStream = nullptr;
    OpcUa_Decoder* m_pDecoder = nullptr;
    OpcUa_Decoder* m_pHandle = nullptr;
};

// The type's own Encode; the bytes written, or empty with the failure in
// *pStatus.
Bytes encodeRecord(OpcUa_EncodeableType* pType, OpcUa_Void* pRecord, OpcUa_StatusCode* pStatus = nullptr);

// The type's own Decode over exactly these bytes; *pConsumed (when given)
// receives how many bytes it read.
OpcUa_StatusCode decodeRecord(OpcUa_EncodeableType* pType,
                              const Bytes& bytes,
                              OpcUa_Void* pRecord,
                              OpcUa_UInt32* pConsumed = nullptr);

// A message: the binary encoding id, then the record.
Bytes writeMessage(OpcUa_EncodeableType* pType, OpcUa_Void* pRecord);

// Reads a message; the record (heap, the caller deletes it through the
// type) and its type.
OpcUa_StatusCode readMessage(const Bytes& bytes,
                             OpcUa_EncodeableType* pExpected,
                             OpcUa_EncodeableType** ppType,
                             OpcUa_Void** ppRecord);

#endif
