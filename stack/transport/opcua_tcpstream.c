/*
 * Carries OPC UA TCP messages chunk by chunk between a socket and memory, behind a generic stream
 * interface whose function pointers lead to a private record. An input stream collects one chunk
 * over repeated DataReady calls; Read then serves its bytes, or DetachBuffer takes its block and
 * closes the stream. An output stream gathers bytes in Write and sends them in Flush, which also
 * completes the headers it wrote itself. In an output buffer a Position below EndOfData marks
 * bytes still to be sent, and HoldBack, Close and CloseOrQueue decide by that what may still be
 * flushed and what must be queued.
 */
#include "opcua_tcpstream.h"

#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_p_socket.h"
#include "opcua_trace.h"

/* The header of the messages an output stream writes itself; the size
 * placeholder is overwritten at every flush. */
typedef struct _OpcUa_TcpStream_Header
{
    const OpcUa_CharA* szSignature; /* the four bytes of type and chunk type */
    /* Only reserves the four bytes after the signature: CompleteChunk puts the real length there
       once the chunk's end is known. */
    OpcUa_UInt32 uSizePlaceholder;
} OpcUa_TcpStream_Header;

/* Indexed by the message type less OpcUa_TcpStream_MessageType_Hello, so the rows must keep the
   order of the enumerators from Hello to Error. */
static const OpcUa_TcpStream_Header OpcUa_TcpStream_Headers[] = {
    /* Hello */ {"HELF", 0xFFFFFFFFu},
    /* Acknowledge */ {"ACKF", 0xAAAAAAAAu},
    /* Error */ {"ERRF", 0x00000000u},
};

/* Tells the types whose 8-byte header the stream writes and completes itself. The range test needs
   Hello, Acknowledge and Error to be neighbours in the enumeration; a type put between them would
   also index OpcUa_TcpStream_Headers. */
static OpcUa_Boolean OpcUa_TcpStream_HasHeader(OpcUa_TcpStream_MessageType eMessageType)
{
    return eMessageType >= OpcUa_TcpStream_MessageType_Hello && eMessageType <= OpcUa_TcpStream_MessageType_Error
               ? OpcUa_True
               : OpcUa_False;
}

/* The records behind a stream, or null when the stream is not a TCP stream
 * of that direction. */
static OpcUa_TcpOutputStream* OpcUa_TcpStream_AsOutput(OpcUa_Stream* pStream)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_Null;

    /* The direction is tested before the handle is cast, because input and output records are
       different structures and SanityCheck may only be read through the right one. */
    if (pStream == OpcUa_Null || pStream->Handle == OpcUa_Null || pStream->Type != OpcUa_StreamType_Output)
    {
        return OpcUa_Null;
    }
    pRecord = (OpcUa_TcpOutputStream*)pStream->Handle;
    return pRecord->SanityCheck == OpcUa_TcpOutputStream_Signature ? pRecord : OpcUa_Null;
}

static OpcUa_TcpInputStream* OpcUa_TcpStream_AsInput(OpcUa_Stream* pStream)
{
    OpcUa_TcpInputStream* pRecord = OpcUa_Null;

    if (pStream == OpcUa_Null || pStream->Handle == OpcUa_Null || pStream->Type != OpcUa_StreamType_Input)
    {
        return OpcUa_Null;
    }
    pRecord = (OpcUa_TcpInputStream*)pStream->Handle;
    return pRecord->SanityCheck == OpcUa_TcpInputStream_Signature ? pRecord : OpcUa_Null;
}

/* The stream's buffer and closed flag, whichever direction it has. */
static OpcUa_StatusCode OpcUa_TcpStream_GetState(OpcUa_Stream* pStream,
                                                 OpcUa_Buffer** ppBuffer,
                                                 OpcUa_Boolean** ppbClosed,
                                                 OpcUa_UInt32* puBufferSize)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_TcpInputStream* pInput = OpcUa_TcpStream_AsInput(pStream);

    if (pOutput != OpcUa_Null)
    {
        *ppBuffer = &pOutput->Buffer;
        *ppbClosed = &pOutput->Closed;
        *puBufferSize = pOutput->BufferSize;
        return OpcUa_Good;
    }
    if (pInput != OpcUa_Null)
    {
        *ppBuffer = &pInput->Buffer;
        *ppbClosed = &pInput->Closed;
        *puBufferSize = pInput->BufferSize;
        return OpcUa_Good;
    }
    return OpcUa_BadInvalidArgument;
}

/* Needs a record cleared beforehand: the pointers of the other direction are not set here and so
   stay null, Write and Flush on an input stream, Read on an output stream. Most of the operations
   later compare their own pointer with the function set here, to refuse a stream whose interface
   is not this one. */
static OpcUa_Void OpcUa_TcpStream_FillInterface(OpcUa_Stream* pStream, OpcUa_StreamType eType, OpcUa_Handle hRecord)
{
    pStream->Type = eType;
    pStream->Handle = hRecord;
    pStream->GetPosition = OpcUa_TcpStream_GetPosition;
    pStream->SetPosition = OpcUa_TcpStream_SetPosition;
    pStream->GetChunkLength = OpcUa_TcpStream_GetChunkLength;
    pStream->DetachBuffer = OpcUa_TcpStream_DetachBuffer;
    pStream->AttachBuffer = OpcUa_TcpStream_AttachBuffer;
    pStream->Close = OpcUa_TcpStream_Close;
    pStream->Delete = OpcUa_TcpStream_Delete;
    pStream->CanSeek = OpcUa_False;
    if (eType == OpcUa_StreamType_Input)
    {
        pStream->Read = OpcUa_TcpStream_Read;
    }
    else
    {
        pStream->Write = OpcUa_TcpStream_Write;
        pStream->Flush = OpcUa_TcpStream_Flush;
    }
}

OpcUa_StatusCode OpcUa_TcpStream_CreateInput(OpcUa_Socket hSocket,
                                             OpcUa_UInt32 uBufferSize,
                                             OpcUa_InputStream** ppStream)
{
    OpcUa_TcpInputStream* pRecord = OpcUa_Null;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    pRecord = OpcUa_Memory_Alloc(sizeof(OpcUa_TcpInputStream));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->SanityCheck = OpcUa_TcpInputStream_Signature;
    pRecord->MessageType = OpcUa_TcpStream_MessageType_Unknown;
    pRecord->Socket = hSocket;
    /* No block is allocated yet; the first DataReady makes it, so an idle connection costs only
       the record. */
    pRecord->State = OpcUa_TcpStream_State_Empty;
    pRecord->BufferSize = uBufferSize;
    OpcUa_TcpStream_FillInterface(&pRecord->Base, OpcUa_StreamType_Input, pRecord);
    *ppStream = &pRecord->Base;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpStream_CreateOutput(OpcUa_Socket hSocket,
                                              OpcUa_TcpStream_MessageType eMessageType,
                                              OpcUa_Byte** ppBuffer,
                                              OpcUa_UInt32 uBufferSize,
                                              OpcUa_TcpStream_PfnNotifyDisconnect* pfnDisconnectCB,
                                              OpcUa_UInt32 uMaxNoOfFlushes,
                                              OpcUa_OutputStream** ppStream)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_Null;
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_Byte* pBlock = OpcUa_Null;
    OpcUa_Boolean bOwnBlock = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    /* A caller may leave out ppBuffer altogether, but a ppBuffer that points to a null block is
       refused. */
    if (eMessageType == OpcUa_TcpStream_MessageType_Invalid || eMessageType > OpcUa_TcpStream_MessageType_SecureChannel
        || (ppBuffer != OpcUa_Null && *ppBuffer == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* There are three sources for the block: the caller's, one allocated along with the record, or
       none. The last is the case of a secure channel stream without ppBuffer, which cannot take a
       byte until AttachBuffer gives it a buffer. */
    bOwnBlock = ppBuffer == OpcUa_Null && eMessageType != OpcUa_TcpStream_MessageType_SecureChannel ? OpcUa_True
                                                                                                   : OpcUa_False;
    /* The sum is formed in 64 bits so that it cannot wrap: a uBufferSize of 0xFFFFFFFF plus the
       record would otherwise come out as a small allocation. A stream with a header also needs
       room for at least one byte of body, so a size of 8 is refused and 9 is the least. */
    if ((bOwnBlock && (OpcUa_UInt64)sizeof(OpcUa_TcpOutputStream) + uBufferSize > OpcUa_UInt32_Max)
        || (OpcUa_TcpStream_HasHeader(eMessageType) && uBufferSize <= OPCUA_TCPSTREAM_HEADER_SIZE))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The block of a stream of its own lies behind the record, in the same
     * allocation. */
    pRecord = OpcUa_Memory_Alloc(sizeof(OpcUa_TcpOutputStream) + (bOwnBlock ? uBufferSize : 0));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Clears the record only; the block behind it holds undefined bytes until they are written. */
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->SanityCheck = OpcUa_TcpOutputStream_Signature;
    pRecord->MessageType = eMessageType;
    pRecord->Socket = hSocket;
    pRecord->BufferSize = uBufferSize;
    pRecord->MaxNoOfFlushes = uMaxNoOfFlushes;
    pRecord->NotifyDisconnect = pfnDisconnectCB;
    OpcUa_TcpStream_FillInterface(&pRecord->Base, OpcUa_StreamType_Output, pRecord);
    pStream = &pRecord->Base;

    if (ppBuffer != OpcUa_Null)
    {
        pBlock = *ppBuffer;
    }
    else if (bOwnBlock)
    {
        /* One record past pRecord is the first byte behind it, where the allocation above left
           uBufferSize bytes. */
        pBlock = (OpcUa_Byte*)(pRecord + 1);
    }
    if (pBlock != OpcUa_Null)
    {
        /* The final argument is false, unlike in MakeInputBuffer: a block behind the record is
           released together with the record and must not be freed by itself. */
        uStatus = OpcUa_Buffer_Initialize(&pRecord->Buffer, pBlock, 0, uBufferSize, uBufferSize, OpcUa_False);
    }
    if (OpcUa_IsGood(uStatus) && OpcUa_TcpStream_HasHeader(eMessageType))
    {
        const OpcUa_TcpStream_Header* pHeader = &OpcUa_TcpStream_Headers[eMessageType - OpcUa_TcpStream_MessageType_Hello];

        /* The header goes through the ordinary Write, which leaves the position at 8, where the
           body begins. This is why the interface and the buffer must be set up before. */
        uStatus = OpcUa_TcpStream_Write(pStream, (const OpcUa_Byte*)pHeader->szSignature, 4);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_UInt32_BinaryEncode(pHeader->uSizePlaceholder, pStream);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Gives back the record and any block behind it; *ppStream is still null from the start,
           so the caller has nothing to delete. */
        OpcUa_TcpStream_Delete(&pStream);
        return uStatus;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/* Examines what has arrived of the header, afresh on each call: the message
 * type and chunk type once four bytes are in, the message size once eight
 * are. */
static OpcUa_StatusCode OpcUa_TcpStream_ProcessHeader(OpcUa_TcpInputStream* pRecord)
{
    const OpcUa_Byte* pData = pRecord->Buffer.Data;
    const OpcUa_CharA* szExpected = OpcUa_Null;
    OpcUa_UInt32 uCompared = 0;

    pRecord->MessageType = OpcUa_TcpStream_MessageType_Unknown;
    pRecord->State = OpcUa_TcpStream_State_HeaderStarted;
    /* The four bytes are judged together, so a header that trickles in one byte at a time is not
       refused early. */
    if (pRecord->Buffer.EndOfData < 4)
    {
        return OpcUa_GoodCallAgain;
    }
    /* The first byte picks the only signature that can still match, and the comparison below
       confirms the rest. Secure channel types compare three bytes, since their fourth is the chunk
       type and may vary. */
    switch (pData[0])
    {
    case 'A':
        szExpected = "ACKF";
        uCompared = 4;
        pRecord->MessageType = OpcUa_TcpStream_MessageType_Acknowledge;
        break;
    case 'C':
        szExpected = "CLO";
        uCompared = 3;
        pRecord->MessageType = OpcUa_TcpStream_MessageType_SecureChannel;
        break;
    case 'E':
        /* Any ERR-like header is taken as an Error message. */
        pRecord->MessageType = OpcUa_TcpStream_MessageType_Error;
        break;
    case 'H':
        szExpected = "HELF";
        uCompared = 4;
        pRecord->MessageType = OpcUa_TcpStream_MessageType_Hello;
        break;
    case 'M':
        szExpected = "MSG";
        uCompared = 3;
        pRecord->MessageType = OpcUa_TcpStream_MessageType_SecureChannel;
        break;
    case 'O':
        szExpected = "OPN";
        uCompared = 3;
        pRecord->MessageType = OpcUa_TcpStream_MessageType_SecureChannel;
        break;
    default:
        pRecord->MessageType = OpcUa_TcpStream_MessageType_Invalid;
        return OpcUa_BadDecodingError;
    }
    /* uCompared stays 0 for an Error message, which skips the comparison. */
    if (uCompared > 0 && memcmp(pData, szExpected, uCompared) != 0)
    {
        return OpcUa_BadEncodingError;
    }
    if (pRecord->MessageType == OpcUa_TcpStream_MessageType_SecureChannel)
    {
        /* F ends a message, C announces further chunks, and A aborts the message. An abort counts
           as final too, because no chunk of that message follows it. */
        switch (pData[3])
        {
        case 'F':
            pRecord->IsFinal = OpcUa_True;
            pRecord->IsAbort = OpcUa_False;
            break;
        case 'C':
            pRecord->IsFinal = OpcUa_False;
            pRecord->IsAbort = OpcUa_False;
            break;
        case 'A':
            pRecord->IsFinal = OpcUa_True;
            pRecord->IsAbort = OpcUa_True;
            break;
        default:
            return OpcUa_BadDecodingError;
        }
    }
    else
    {
        /* Handshake messages consist of a single chunk, so they are final without a look at the
           fourth byte; for Hello and Acknowledge the comparison above has already required F
           there. */
        pRecord->IsFinal = OpcUa_True;
        pRecord->IsAbort = OpcUa_False;
    }
    if (pRecord->Buffer.EndOfData < OPCUA_TCPSTREAM_HEADER_SIZE)
    {
        return OpcUa_GoodCallAgain;
    }
    /* ReadSocket left the position at the end of data, so it is set back to the size field before
       decoding through the stream's own Read. The bytes 4D 53 47 46 20 00 00 00 give a final MSG
       chunk with a MessageLength of 32, header included. */
    pRecord->Buffer.Position = 4;
    return OpcUa_UInt32_BinaryDecode(&pRecord->MessageLength, &pRecord->Base);
}

/* Reads up to uAmount bytes at the end of data. GoodCallAgain when the
 * socket has nothing. */
static OpcUa_StatusCode OpcUa_TcpStream_ReadSocket(OpcUa_TcpInputStream* pRecord, OpcUa_UInt32 uAmount, OpcUa_UInt32* puRead)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *puRead = 0;
    uStatus = OpcUa_Socket_Read(pRecord->Socket, pRecord->Buffer.Data + pRecord->Buffer.EndOfData, uAmount, puRead);
    /* GoodCallAgain is not a bad status, yet it differs from OpcUa_Good. The callers therefore
       test for != OpcUa_Good and not with OpcUa_IsBad, or they would go on as if bytes had
       arrived. */
    if (uStatus == OpcUa_BadWouldBlock)
    {
        return OpcUa_GoodCallAgain;
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_DataReady: Read %u bytes.\n", *puRead);
    /* Bytes are appended, so the next read continues where this one stopped. The caller must have
       limited uAmount to the room left in the block. */
    pRecord->Buffer.EndOfData += *puRead;
    pRecord->Buffer.Position = pRecord->Buffer.EndOfData;
    return OpcUa_Good;
}

/* The first read of a chunk makes a block for its header only. Not
 * cleared: only what the socket delivered, below the end of data, is ever
 * read. */
static OpcUa_StatusCode OpcUa_TcpStream_MakeInputBuffer(OpcUa_TcpInputStream* pRecord)
{
    OpcUa_Byte* pBlock = OpcUa_Memory_Alloc(OPCUA_TCPSTREAM_HEADER_SIZE);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pBlock == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The buffer owns the block from here on, which lets it be freed by whoever holds the buffer
       in the end, the stream or the one that detached it. */
    uStatus = OpcUa_Buffer_Initialize(&pRecord->Buffer, pBlock, 0, OPCUA_TCPSTREAM_HEADER_SIZE,
                                      OPCUA_TCPSTREAM_HEADER_SIZE, OpcUa_True);
    /* A buffer that failed to initialize has not taken the block over, so it is freed here. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pBlock);
    }
    return uStatus;
}

/* Once the header gave the chunk's size (checked against the buffer size),
 * the block grows to exactly that: a peer's chunk costs what it weighs, not
 * the negotiated buffer size, however long the message it belongs to
 * waits for its other chunks. */
static OpcUa_StatusCode OpcUa_TcpStream_FitInputBuffer(OpcUa_TcpInputStream* pRecord)
{
    OpcUa_Byte* pBlock = OpcUa_Null;

    /* True for a chunk that is nothing but its header: 8 bytes are already there. */
    if (pRecord->Buffer.Size >= pRecord->MessageLength)
    {
        return OpcUa_Good;
    }
    /* The result goes into a local first, so that on failure the buffer still refers to its old
       block and Delete can release it. The header bytes already read are kept by the reallocation. */
    pBlock = OpcUa_Memory_ReAlloc(pRecord->Buffer.Data, pRecord->MessageLength);
    if (pBlock == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    pRecord->Buffer.Data = pBlock;
    pRecord->Buffer.Size = pRecord->MessageLength;
    pRecord->Buffer.BlockSize = pRecord->MessageLength;
    pRecord->Buffer.MaxSize = pRecord->MessageLength;
    return OpcUa_Good;
}

/* Called whenever the socket may have data, and resumes at the state the last call reached.
   GoodCallAgain means that the chunk is not complete and the call must be repeated; OpcUa_Good
   means that it is, with the position at its body. A call on a completed chunk reads nothing more
   and sets the position back to the body. */
OpcUa_StatusCode OpcUa_TcpStream_DataReady(OpcUa_InputStream* pStream)
{
    OpcUa_TcpInputStream* pRecord = OpcUa_TcpStream_AsInput(pStream);
    OpcUa_UInt32 uAmount = 0;
    OpcUa_UInt32 uRead = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* The cases fall through on purpose: if the socket delivers enough, one call goes from the
       empty stream to the complete chunk. */
    switch (pRecord->State)
    {
    case OpcUa_TcpStream_State_Empty:
        uStatus = OpcUa_TcpStream_MakeInputBuffer(pRecord);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        /* The buffer is made once: a socket with nothing to read yet leaves
         * it for the next call. */
        pRecord->State = OpcUa_TcpStream_State_HeaderStarted;
        /* fall through */
    case OpcUa_TcpStream_State_HeaderStarted:
        /* Asks only for what the header lacks, for example 5 bytes when 3 are in. Bytes behind
           this chunk are thus left in the socket for the stream that receives the next one. */
        uAmount = OPCUA_TCPSTREAM_HEADER_SIZE - pRecord->Buffer.EndOfData;
        /* Refuses a stream whose BufferSize cannot even hold the header. */
        if ((OpcUa_UInt64)pRecord->Buffer.EndOfData + uAmount > pRecord->BufferSize)
        {
            return OpcUa_BadInvalidArgument;
        }
        uStatus = OpcUa_TcpStream_ReadSocket(pRecord, uAmount, &uRead);
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        uStatus = OpcUa_TcpStream_ProcessHeader(pRecord);
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        pRecord->State = OpcUa_TcpStream_State_MessageStarted;
        if (pRecord->MessageLength < OPCUA_TCPSTREAM_HEADER_SIZE)
        {
            return OpcUa_BadInvalidArgument;
        }
        /* fall through */
    case OpcUa_TcpStream_State_MessageStarted:
        /* Must come before FitInputBuffer, which allocates what the peer's header asks for: with a
           BufferSize of 65536, a stated length of 70000 ends here without an allocation. */
        if (pRecord->MessageLength > pRecord->BufferSize)
        {
            return OpcUa_BadRequestTooLarge;
        }
        uStatus = OpcUa_TcpStream_FitInputBuffer(pRecord);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        /* For a chunk of 100 bytes, 92 are asked for after the header. If 50 arrive, EndOfData is
           58 and the call returns GoodCallAgain; the next call asks for the other 42. */
        uAmount = pRecord->MessageLength - pRecord->Buffer.EndOfData;
        if (uAmount > 0)
        {
            uStatus = OpcUa_TcpStream_ReadSocket(pRecord, uAmount, &uRead);
            if (uStatus != OpcUa_Good)
            {
                return uStatus;
            }
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_TcpStream_DataReady: total %d bytes (%d last) of %d (w/o header) received.\n",
                        (OpcUa_Int32)(pRecord->Buffer.EndOfData - OPCUA_TCPSTREAM_HEADER_SIZE), (OpcUa_Int32)uRead,
                        (OpcUa_Int32)(pRecord->MessageLength - OPCUA_TCPSTREAM_HEADER_SIZE));
            if (pRecord->Buffer.EndOfData < pRecord->MessageLength)
            {
                return OpcUa_GoodCallAgain;
            }
        }
        pRecord->State = OpcUa_TcpStream_State_MessageComplete;
        /* fall through */
    case OpcUa_TcpStream_State_MessageComplete:
        /* Whoever reads or detaches the chunk starts behind the header, whose content is already
           in MessageType, IsFinal, IsAbort and MessageLength. */
        pRecord->Buffer.Position = OPCUA_TCPSTREAM_HEADER_SIZE;
        return OpcUa_Good;
    default:
        return OpcUa_BadInternalError;
    }
}

OpcUa_StatusCode OpcUa_TcpStream_Read(OpcUa_InputStream* pStream,
                                      OpcUa_Byte* pBuffer,
                                      OpcUa_UInt32* puCount,
                                      OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                      OpcUa_Void* pCallbackData)
{
    OpcUa_TcpInputStream* pRecord = OpcUa_TcpStream_AsInput(pStream);

    (void)pfnCallback;
    (void)pCallbackData;
    /* Reading takes only what is in the buffer and never touches the socket or waits, so the
       callback for asynchronous reading is not used. */
    if (pRecord == OpcUa_Null || pStream->Read != OpcUa_TcpStream_Read || pBuffer == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_Read(&pRecord->Buffer, pBuffer, puCount);
}

/* Collects bytes until they no longer fit, then sends full chunks as it goes. Data that exactly
   fills the buffer stays there, so that the last flush still has something to send. */
OpcUa_StatusCode OpcUa_TcpStream_Write(OpcUa_OutputStream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pStream->Write != OpcUa_TcpStream_Write || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* With a Size of 100, a Position of 90 and 200 bytes to write in a stream with a header, 10
       bytes complete the first chunk. Two more chunks take 92 each behind the repeated header, and
       the last 6 stay in the buffer at position 14. The sum is formed in 64 bits so that a large
       uCount cannot wrap and seem to fit. */
    while ((OpcUa_UInt64)pRecord->Buffer.Position + uCount > pRecord->Buffer.Size)
    {
        OpcUa_UInt32 uFree = pRecord->Buffer.Size > pRecord->Buffer.Position
                                 ? pRecord->Buffer.Size - pRecord->Buffer.Position
                                 : 0;

        /* A secure channel message is not cut here. It is refused before any of this call's bytes
           are copied, so its writer has to keep each chunk within the buffer. */
        if (pRecord->MessageType == OpcUa_TcpStream_MessageType_SecureChannel)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "ERROR: automatic flush in secure channel message should not happen!");
            return OpcUa_BadEndOfStream;
        }
        /* What fits goes out with this chunk, the rest after it. */
        uStatus = OpcUa_Buffer_Write(&pRecord->Buffer, pBuffer, uFree);
        if (OpcUa_IsGood(uStatus))
        {
            /* Not the last call, so this flush is subject to the limit on chunks and, for a stream
               with a header, leaves the position at 8. */
            uStatus = OpcUa_TcpStream_Flush(pStream, OpcUa_False);
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        /* Without this test uFree would be 0 in each further round, and the loop could go on
           sending bare headers without using up any of uCount. */
        if (pRecord->Buffer.Position >= pRecord->Buffer.Size)
        {
            /* No room for a body after the header: the rest never fits. */
            return OpcUa_BadEndOfStream;
        }
        pBuffer += uFree;
        uCount -= uFree;
    }
    return OpcUa_Buffer_Write(&pRecord->Buffer, pBuffer, uCount);
}

/* Writes the chunk's length into its header (HEL, ACK and ERR) and moves
 * the position to the chunk's start, the end of data to its end. */
static OpcUa_StatusCode OpcUa_TcpStream_CompleteChunk(OpcUa_TcpOutputStream* pRecord)
{
    /* The position is the chunk's length here, so it must be saved before it is moved, and the
       function must not run on a chunk that is partly sent. */
    OpcUa_UInt32 uLength = pRecord->Buffer.Position;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (OpcUa_TcpStream_HasHeader(pRecord->MessageType))
    {
        pRecord->Buffer.Position = 4;
        uStatus = OpcUa_UInt32_BinaryEncode(uLength, &pRecord->Base);
    }
    /* Position 0 below EndOfData means that the whole chunk is still to be sent, the same form in
       which a partial flush leaves its rest. */
    pRecord->Buffer.EndOfData = uLength;
    pRecord->Buffer.Position = 0;
    return uStatus;
}

/* Makes the chunk ready for sending without touching the socket, so that it can be queued. A
   second call changes nothing, because the position then lies below the end of data. */
OpcUa_StatusCode OpcUa_TcpStream_HoldBack(OpcUa_OutputStream* pStream)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_TcpStream_AsOutput(pStream);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_Buffer_IsEmpty(&pRecord->Buffer) || pRecord->Buffer.Position < pRecord->Buffer.EndOfData)
    {
        /* Nothing written, or the rest of a partial flush (also of a closed
         * stream's last one): already as it should be queued. */
        return OpcUa_Good;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* A chunk that is held back counts like one that was flushed, as it will go out as well. */
    ++pRecord->NoOfFlushes;
    return OpcUa_TcpStream_CompleteChunk(pRecord);
}

OpcUa_StatusCode OpcUa_TcpStream_Flush(OpcUa_OutputStream* pStream, OpcUa_Boolean bLastCall)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_UInt32 uLength = 0;
    OpcUa_Int32 iWritten = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pStream->Flush != OpcUa_TcpStream_Flush)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* A flush that is not the last needs another one after it, so the last permitted number is
       kept for the last call. With a maximum of 5, the fourth flush may still be an intermediate
       one, but the fifth must be the last. 0 switches the limit off. */
    if (pRecord->MaxNoOfFlushes != 0 && !bLastCall && pRecord->NoOfFlushes + 1 >= pRecord->MaxNoOfFlushes)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_TcpStream_Flush: Flush no. %u with %u max flushes and final flag %u -> Too many chunks!\n",
                    pRecord->NoOfFlushes + 1, pRecord->MaxNoOfFlushes, (OpcUa_UInt32)bLastCall);
        return OpcUa_BadTcpMessageTooLarge;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_Flush: Flush no. %u with %u max flushes and final flag %u!\n",
                pRecord->NoOfFlushes + 1, pRecord->MaxNoOfFlushes, (OpcUa_UInt32)bLastCall);
    if (OpcUa_Buffer_IsEmpty(&pRecord->Buffer))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_Flush: Empty tcp stream flush ignored.\n");
        return OpcUa_Good;
    }
    if (!bLastCall && !OpcUa_TcpStream_HasHeader(pRecord->MessageType)
        && pRecord->MessageType != OpcUa_TcpStream_MessageType_SecureChannel)
    {
        /* A stream without a message type cannot go on after a chunk. */
        return OpcUa_BadInvalidArgument;
    }
    uLength = pRecord->Buffer.Position;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_Flush: Messagelength is %d!%s\n", (OpcUa_Int32)uLength,
                bLastCall ? " Last Call!" : "");
    /* Has to precede the socket write, since it puts the length into the header that is about to
       be sent. */
    uStatus = OpcUa_TcpStream_CompleteChunk(pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    iWritten = OpcUa_Socket_Write(pRecord->Socket, pRecord->Buffer.Data, uLength, OpcUa_False);
    /* Counted whether or not the whole chunk went out. The rest of a partial flush is not counted
       again, because HoldBack returns before its own count. */
    ++pRecord->NoOfFlushes;
    if (iWritten < 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpStream_Flush: Error writing to socket: 0x%08X!\n",
                    OpcUa_Socket_GetLastError(pRecord->Socket));
        /* Back to the end of the chunk, which CompleteChunk had set to 0, so that the position
           again states the chunk's length. */
        pRecord->Buffer.Position = uLength;
        return OpcUa_BadDisconnect;
    }
    /* Of 1000 bytes with 600 sent, Position becomes 600 and EndOfData stays 1000, which leaves 400
       for the owner to queue. Such a stream must not be flushed again: the position would be taken
       for the chunk's length. A write of 0 bytes ends up here too, with the whole chunk left. */
    if ((OpcUa_UInt32)iWritten < uLength)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_Flush: Only %u bytes of %u written!\n",
                    (OpcUa_UInt32)iWritten, uLength);
        pRecord->Buffer.EndOfData = uLength;
        pRecord->Buffer.Position = (OpcUa_UInt32)iWritten;
        return OpcUa_BadWouldBlock;
    }
    /* The stream keeps no header for secure channel chunks, so the buffer is emptied completely
       and the next chunk has to bring its own. */
    if (bLastCall || pRecord->MessageType == OpcUa_TcpStream_MessageType_SecureChannel)
    {
        if (bLastCall)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpStream_Flush: Buffer emptied!\n");
        }
        return OpcUa_Buffer_SetEmpty(&pRecord->Buffer);
    }
    /* The header stays in place; the next chunk's body follows it. */
    pRecord->Buffer.EndOfData = OPCUA_TCPSTREAM_HEADER_SIZE;
    pRecord->Buffer.Position = OPCUA_TCPSTREAM_HEADER_SIZE;
    return OpcUa_Good;
}

/* Closing an input stream only marks it, and its buffer can still be detached. Closing an output
   stream sends what is left as the last chunk and returns the result of that. */
OpcUa_StatusCode OpcUa_TcpStream_Close(OpcUa_Stream* pStream)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_TcpInputStream* pInput = OpcUa_TcpStream_AsInput(pStream);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if ((pOutput == OpcUa_Null && pInput == OpcUa_Null) || pStream->Close != OpcUa_TcpStream_Close)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pInput != OpcUa_Null)
    {
        if (pInput->Closed)
        {
            return OpcUa_BadInvalidState;
        }
        pInput->Closed = OpcUa_True;
        return OpcUa_Good;
    }
    if (pOutput->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    if (pOutput->Buffer.Position < pOutput->Buffer.EndOfData)
    {
        /* The last flush sent only part of its chunk: flushing again would
         * send the sent part twice. The rest waits for the owner's queue. */
        uStatus = OpcUa_BadWouldBlock;
    }
    else if (!OpcUa_Buffer_IsEmpty(&pOutput->Buffer))
    {
        /* Must happen before Closed is set, because Flush refuses a closed stream. */
        uStatus = OpcUa_TcpStream_Flush(pStream, OpcUa_True);
    }
    /* Set even if the flush failed; a second Close then returns BadInvalidState and does not send
       again. */
    pOutput->Closed = OpcUa_True;
    return uStatus;
}

/* An output stream is deleted in any state and what it has not sent is dropped, so it has to be
   closed or queued first. An input stream that is still open is left alone, and *ppStream stays
   set. */
OpcUa_Void OpcUa_TcpStream_Delete(OpcUa_Stream** ppStream)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_Null;
    OpcUa_TcpInputStream* pInput = OpcUa_Null;

    if (ppStream == OpcUa_Null || *ppStream == OpcUa_Null)
    {
        return;
    }
    pOutput = OpcUa_TcpStream_AsOutput(*ppStream);
    pInput = OpcUa_TcpStream_AsInput(*ppStream);
    if (pOutput != OpcUa_Null)
    {
        /* Gives back the one hold that HoldSocket took, while the record that names the socket
           still exists. */
        if (pOutput->HoldsSocket)
        {
            OpcUa_P_Socket_Release(pOutput->Socket);
        }
        OpcUa_Buffer_Clear(&pOutput->Buffer);
        pOutput->SanityCheck = 0;
        OpcUa_Memory_Free(pOutput);
        *ppStream = OpcUa_Null;
    }
    else if (pInput != OpcUa_Null && pInput->Closed)
    {
        OpcUa_Buffer_Clear(&pInput->Buffer);
        pInput->SanityCheck = 0;
        OpcUa_Memory_Free(pInput);
        *ppStream = OpcUa_Null;
    }
}

OpcUa_StatusCode OpcUa_TcpStream_HoldSocket(OpcUa_OutputStream* pStream)
{
    OpcUa_TcpOutputStream* pRecord = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* One hold at most per stream, because Delete releases only one. */
    if (pRecord == OpcUa_Null || pRecord->HoldsSocket)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_Socket_Hold(pRecord->Socket);
    /* A failed hold leaves the flag false, so Delete does not release what was never held. */
    pRecord->HoldsSocket = OpcUa_IsGood(uStatus) ? OpcUa_True : OpcUa_False;
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition)
{
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_Boolean* pbClosed = OpcUa_Null;
    OpcUa_UInt32 uBufferSize = 0;

    /* GetState goes before the comparison because it rejects a null stream, which the comparison
       would dereference. */
    if (puPosition == OpcUa_Null || OpcUa_IsBad(OpcUa_TcpStream_GetState(pStream, &pBuffer, &pbClosed, &uBufferSize))
        || pStream->GetPosition != OpcUa_TcpStream_GetPosition)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (*pbClosed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_GetPosition(pBuffer, puPosition);
}

/* On an output stream, a position left below the end of data looks like a partly sent chunk to
   HoldBack and Close. Whoever moves it back to change earlier bytes must return it to the end
   before either of them runs. */
OpcUa_StatusCode OpcUa_TcpStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition)
{
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_Boolean* pbClosed = OpcUa_Null;
    OpcUa_UInt32 uBufferSize = 0;

    if (OpcUa_IsBad(OpcUa_TcpStream_GetState(pStream, &pBuffer, &pbClosed, &uBufferSize))
        || pStream->SetPosition != OpcUa_TcpStream_SetPosition)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (*pbClosed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_SetPosition(pBuffer, uPosition);
}

OpcUa_StatusCode OpcUa_TcpStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_Boolean* pbClosed = OpcUa_Null;

    /* puLength receives the BufferSize given at creation, the largest chunk the stream handles,
       not the length of the present one. The closed flag is fetched but not tested, so the call
       also works on a closed stream. */
    if (puLength == OpcUa_Null || OpcUa_IsBad(OpcUa_TcpStream_GetState(pStream, &pBuffer, &pbClosed, puLength)))
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Good;
}

/* The record of a TCP output stream, judged by its interface first: the
 * owners above ask any transport's stream, whose handle may be smaller. */
static OpcUa_TcpOutputStream* OpcUa_TcpStream_AsOwnOutput(OpcUa_OutputStream* pStream)
{
    return pStream != OpcUa_Null && pStream->Flush == OpcUa_TcpStream_Flush ? OpcUa_TcpStream_AsOutput(pStream)
                                                                             : OpcUa_Null;
}

OpcUa_StatusCode OpcUa_TcpStream_SetMaxMessageSize(OpcUa_OutputStream* pStream, OpcUa_UInt32 uMaxMessageSize)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOwnOutput(pStream);

    if (pOutput == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Only stored for GetSendLimits to hand out; Write and Flush do not enforce it, as the only
       limit Flush applies is the number of chunks. */
    pOutput->MaxMessageSize = uMaxMessageSize;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpStream_GetSendLimits(OpcUa_OutputStream* pStream,
                                               OpcUa_UInt32* puMaxChunkCount,
                                               OpcUa_UInt32* puMaxMessageSize)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOwnOutput(pStream);

    if (pOutput == OpcUa_Null || puMaxChunkCount == OpcUa_Null || puMaxMessageSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puMaxChunkCount = pOutput->MaxNoOfFlushes;
    *puMaxMessageSize = pOutput->MaxMessageSize;
    return OpcUa_Good;
}

/* Moves the buffer out to the caller, with its position and end of data. A block that CreateOutput
   placed behind the record remains part of that allocation, so such a buffer must not be used
   after the stream is deleted. */
OpcUa_StatusCode OpcUa_TcpStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_TcpInputStream* pInput = OpcUa_TcpStream_AsInput(pStream);
    OpcUa_Buffer* pOwn = OpcUa_Null;

    if ((pOutput == OpcUa_Null && pInput == OpcUa_Null) || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pbMoreData != OpcUa_Null)
    {
        *pbMoreData = OpcUa_False;
    }
    pOwn = pInput != OpcUa_Null ? &pInput->Buffer : &pOutput->Buffer;
    /* There is no block before the first DataReady, before a buffer is attached, or after an
       earlier detach. */
    if (pOwn->Data == OpcUa_Null)
    {
        return OpcUa_BadNoData;
    }
    *pBuffer = *pOwn;
    /* The structure was copied, block pointer included. Clearing the stream's own copy leaves one
       owner, so that Delete does not release the block under the caller. */
    memset(pOwn, 0, sizeof(*pOwn));
    if (pInput != OpcUa_Null)
    {
        pInput->State = OpcUa_TcpStream_State_Empty;
        /* An input stream serves one chunk: once closed it refuses DataReady, and Delete is
           willing to free it. */
        if (!pInput->Closed)
        {
            OpcUa_TcpStream_Close(pStream);
        }
    }
    return OpcUa_Good;
}

/* Takes the caller's buffer over on success and clears the caller's copy. On failure both sides
   keep what they had. */
OpcUa_StatusCode OpcUa_TcpStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    OpcUa_TcpOutputStream* pOutput = OpcUa_TcpStream_AsOutput(pStream);
    OpcUa_Buffer previous;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pOutput == OpcUa_Null)
    {
        return OpcUa_TcpStream_AsInput(pStream) != OpcUa_Null ? OpcUa_BadNotSupported : OpcUa_BadInvalidArgument;
    }
    previous = pOutput->Buffer;
    pOutput->Buffer = *pBuffer;
    /* Writing goes on behind what the buffer already holds, and Flush takes the position for the
       length: 24 bytes already in it are sent together with what follows. */
    uStatus = OpcUa_Buffer_SetPosition(&pOutput->Buffer, OpcUa_BufferPosition_End);
    if (OpcUa_IsBad(uStatus))
    {
        pOutput->Buffer = previous;
        return uStatus;
    }
    /* A block the stream owned before goes with the record it leaves. */
    OpcUa_Buffer_Clear(&previous);
    memset(pBuffer, 0, sizeof(*pBuffer));
    return OpcUa_Good;
}

/* Hands what the stream still holds to the end of the queue. */
static OpcUa_StatusCode OpcUa_TcpStream_Queue(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppSendQueue)
{
    OpcUa_BufferList* pElement = OpcUa_Null;
    /* Completes the header and sets the position to the first unsent byte, so that the queue
       element is taken from a chunk ready to send. For the rest of a partial flush it changes
       nothing. */
    OpcUa_StatusCode uStatus = OpcUa_TcpStream_HoldBack(pStream);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BufferList_CreateFromStream(pStream, &pElement);
    }
    /* A stream with nothing to send adds no element, and that counts as success. */
    if (uStatus == OpcUa_BadNoData)
    {
        return OpcUa_Good;
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_BufferList_Append(ppSendQueue, pElement);
    }
    return uStatus;
}

/* Finishes an output stream without losing the order of the chunks or the part the socket did not
   take. Success means that the data was sent or is in the queue, whose elements the caller still
   has to send. */
OpcUa_StatusCode OpcUa_TcpStream_CloseOrQueue(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppSendQueue)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (OpcUa_TcpStream_AsOutput(pStream) == OpcUa_Null || ppSendQueue == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* While older chunks wait, a direct write would overtake them and mix this message into the
       middle of one, so the stream's data goes behind them. */
    if (!OpcUa_BufferList_IsEmpty(*ppSendQueue))
    {
        uStatus = OpcUa_TcpStream_Queue(pStream, ppSendQueue);
        /* Only after queueing, since closing first would flush to the socket. HoldBack has left
           any remaining chunk in the unsent form, which Close does not flush, and the status
           returned is that of the queueing. */
        OpcUa_TcpStream_Close(pStream);
        return uStatus;
    }
    uStatus = OpcUa_TcpStream_Close(pStream);
    /* The socket took only part of the chunk. The stream is closed by now, but HoldBack accepts it
       because the position is below the end of data, and queueing the rest turns the status into
       success. Other errors, such as BadDisconnect, go to the caller as they are. */
    if (uStatus == OpcUa_BadWouldBlock)
    {
        uStatus = OpcUa_TcpStream_Queue(pStream, ppSendQueue);
    }
    return uStatus;
}
