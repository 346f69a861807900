/*
 * Carries one HTTP message as an OpcUa_Stream, either received and parsed or collected and framed
 * for sending. Both directions share one record, told apart by its signature. On input, DataReady
 * reads the socket and drives State from start line through headers to body; once State is
 * Complete, Read and SetPosition walk the raw received bytes with a second cursor that skips chunk
 * framing. On output, the create call writes the head to HeaderBuffer, Write fills body buffers
 * that keep room at both ends, and Flush, Close or CloseOrQueue frames the message once, after
 * which unsent buffers leave through DetachBuffer.
 */
#include "opcua_httpstream.h"

#include <stdio.h>
#include <string.h>

#include "opcua_trace.h"

/* Body cursor states. */
#define OPCUA_HTTPSSTREAM_BODY_SIZELINE 0u /* reading a chunk-size line */
/* A body of known length starts here and ends in DONE. A chunked body goes from SIZELINE to DATA
   to DATAEND and back to SIZELINE for each chunk, until a size of zero leads to TRAILER and then
   DONE. */
#define OPCUA_HTTPSSTREAM_BODY_DATA 1u     /* passing chunk (or whole body) data */
#define OPCUA_HTTPSSTREAM_BODY_DATAEND 2u  /* reading the line end after chunk data */
#define OPCUA_HTTPSSTREAM_BODY_TRAILER 3u  /* reading trailer lines after the last chunk */
/* WalkBody stops in this state, so bytes received behind the end of the body are left unread in
   the buffer. */
#define OPCUA_HTTPSSTREAM_BODY_DONE 4u

/* Layout of a send buffer: head room, body data, tail room. PrepareChunk later fills the two rooms
   around the data, so head, data and chunk end go out as one contiguous block without moving the
   body. */
#define OPCUA_HTTPSSTREAM_SEND_BUFFER_SIZE \
    (OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM + OPCUA_HTTPSSTREAM_SEND_BODY_SIZE + OPCUA_HTTPSSTREAM_SEND_TAIL_ROOM)
/* Offset at which Write stops filling. Body data beyond it would take the tail room that the
   chunk's end needs. */
#define OPCUA_HTTPSSTREAM_SEND_BODY_END (OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM + OPCUA_HTTPSSTREAM_SEND_BODY_SIZE)

/* Interim answer that ProcessHeaders sends to a request that asks for it; it is written without
   its closing zero byte. */
static const OpcUa_CharA g_szContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
/* Serves two cases in PrepareChunk: the first 2 bytes are the line end behind a chunk's data, and
   all 7 bytes add the zero chunk and the empty line that end the whole body. */
static const OpcUa_CharA g_szLastChunk[] = "\r\n0\r\n\r\n";

/* ---- records ---- */

static OpcUa_HttpsStream* OpcUa_HttpsStream_Record(OpcUa_Stream* pStream)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;

    /* Handle leads back to the record that contains the stream. A record with neither signature
       counts as no stream, and the null result is what the public functions test before they touch
       any field. */
    if (pStream == OpcUa_Null || pStream->Handle == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pRecord = (OpcUa_HttpsStream*)pStream->Handle;
    if (pRecord->SanityCheck != OpcUa_HttpsStream_InputSignature
        && pRecord->SanityCheck != OpcUa_HttpsStream_OutputSignature)
    {
        return OpcUa_Null;
    }
    return pRecord;
}

/* The record behind an input or output stream whose interface record holds
 * the operation, or null. */
#define OPCUA_HTTPSSTREAM_INPUT(xStream, xSlot, xOperation)                                                   \
    ((OpcUa_HttpsStream_Record(xStream) != OpcUa_Null && (xStream)->xSlot == (xOperation)                    \
      && OpcUa_HttpsStream_Record(xStream)->SanityCheck == OpcUa_HttpsStream_InputSignature)                  \
         ? OpcUa_HttpsStream_Record(xStream)                                                                  \
         : OpcUa_Null)
/* Write and Flush are filled in by CreateOutput alone, so the slot comparison ties the call to
   this implementation. The macro evaluates xStream several times; pass a plain variable, not an
   expression with side effects. */
#define OPCUA_HTTPSSTREAM_OUTPUT(xStream, xSlot, xOperation)                                                  \
    ((OpcUa_HttpsStream_Record(xStream) != OpcUa_Null && (xStream)->xSlot == (xOperation)                    \
      && OpcUa_HttpsStream_Record(xStream)->SanityCheck == OpcUa_HttpsStream_OutputSignature)                 \
         ? OpcUa_HttpsStream_Record(xStream)                                                                  \
         : OpcUa_Null)
/* For operations that input and output streams share; the function then separates the two kinds
   with IsInput where they differ. */
#define OPCUA_HTTPSSTREAM_ANY(xStream, xSlot, xOperation) \
    ((OpcUa_HttpsStream_Record(xStream) != OpcUa_Null && (xStream)->xSlot == (xOperation)) ? OpcUa_HttpsStream_Record(xStream) : OpcUa_Null)

/* A record that passed OpcUa_HttpsStream_Record has one of two signatures, so a false result here
   means an output stream. */
static OpcUa_Boolean OpcUa_HttpsStream_IsInput(const OpcUa_HttpsStream* pRecord)
{
    return pRecord->SanityCheck == OpcUa_HttpsStream_InputSignature ? OpcUa_True : OpcUa_False;
}

/* Builds the part common to both directions: a zeroed record with its signature and the shared
   interface slots. CreateInput and CreateOutput add the slots for their own direction, and the
   caller owns the result. */
static OpcUa_StatusCode OpcUa_HttpsStream_Allocate(OpcUa_Socket hSocket,
                                                   OpcUa_UInt32 uMessageType,
                                                   OpcUa_UInt32 uSignature,
                                                   OpcUa_HttpsStream** ppRecord)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;

    *ppRecord = OpcUa_Null;
    if (uMessageType != OpcUa_HttpsStream_MessageType_Request && uMessageType != OpcUa_HttpsStream_MessageType_Response)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsStream));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroed buffers, counts and pointers are the empty state that Delete can take apart, which
       lets CreateOutput call Delete on a record that is only half set up. */
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->SanityCheck = uSignature;
    pRecord->MessageType = uMessageType;
    pRecord->Socket = hSocket;
    /* Both lines are initialised whatever the message type, because Delete and DetachBuffer clear
       both without asking which one was used. */
    OpcUa_HttpsRequestLine_Initialize(&pRecord->RequestLine);
    OpcUa_HttpsStatusLine_Initialize(&pRecord->StatusLine);
    /* The stream handed out is the Base member; this pointer is how OpcUa_HttpsStream_Record gets
       from it back to the whole record. */
    pRecord->Base.Handle = pRecord;
    pRecord->Base.GetPosition = OpcUa_HttpsStream_GetPosition;
    pRecord->Base.SetPosition = OpcUa_HttpsStream_SetPosition;
    pRecord->Base.GetChunkLength = OpcUa_HttpsStream_GetChunkLength;
    pRecord->Base.DetachBuffer = OpcUa_HttpsStream_DetachBuffer;
    pRecord->Base.AttachBuffer = OpcUa_HttpsStream_AttachBuffer;
    pRecord->Base.Close = OpcUa_HttpsStream_Close;
    pRecord->Base.Delete = OpcUa_HttpsStream_Delete;
    /* Reported as not seekable for both directions, although SetPosition can reposition a
       completed input stream by walking its body again. */
    pRecord->Base.CanSeek = OpcUa_False;
    *ppRecord = pRecord;
    return OpcUa_Good;
}

/* Frees the record with all buffers it still holds and sets the caller's pointer to null. Nothing
   is flushed here: a body that was not framed and sent, or queued, before this call is dropped.
   The socket stays open. */
OpcUa_Void OpcUa_HttpsStream_Delete(OpcUa_Stream** ppStream)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;
    OpcUa_HttpsStream_PfnOnDelete* pfnOnDelete = OpcUa_Null;
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_UInt32 i = 0;

    if (ppStream == OpcUa_Null)
    {
        return;
    }
    /* A null stream, or one whose Delete slot holds another function, is left untouched, and the
       caller's pointer then keeps its value. */
    pRecord = OPCUA_HTTPSSTREAM_ANY(*ppStream, Delete, OpcUa_HttpsStream_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* The parsed fields point into the first receive buffer: they go first. */
    OpcUa_HttpsHeaderCollection_Delete(&pRecord->Headers);
    OpcUa_HttpsRequestLine_Clear(&pRecord->RequestLine);
    OpcUa_HttpsStatusLine_Clear(&pRecord->StatusLine);
    for (i = 0; i < OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_COUNT; ++i)
    {
        /* A buffer that DetachBuffer gave away was zeroed in its slot, so this loop does not
           release memory that has a new owner. The same holds for the body buffers below. */
        OpcUa_Buffer_Clear(&pRecord->ReceiveBuffers[i]);
    }
    OpcUa_Buffer_Clear(&pRecord->HeaderBuffer);
    for (i = 0; i < OPCUA_HTTPSSTREAM_SEND_BUFFER_COUNT; ++i)
    {
        OpcUa_Buffer_Clear(&pRecord->BodyBuffers[i]);
    }
    /* Both values are copied out because the record is freed before the callback runs. The
       callback comes last, when the stream is gone and the caller's pointer is null, and it
       receives nothing but the connection handle. */
    pfnOnDelete = pRecord->pfnOnDelete;
    hConnection = pRecord->hConnection;
    pRecord->SanityCheck = 0;
    OpcUa_Memory_Free(pRecord);
    *ppStream = OpcUa_Null;
    if (pfnOnDelete != OpcUa_Null)
    {
        pfnOnDelete(hConnection);
    }
}

/* Sets the function that Delete calls at its end; null turns the call off. The handle replaces the
   one given to CreateResponse, so it is also what GetConnection returns and what the disconnect
   notice in SendChunk receives from then on. */
OpcUa_StatusCode OpcUa_HttpsStream_SetDeleteCallback(OpcUa_Stream* pStream,
                                                     OpcUa_HttpsStream_PfnOnDelete* pfnOnDelete,
                                                     OpcUa_Handle hConnection)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord->pfnOnDelete = pfnOnDelete;
    pRecord->hConnection = hConnection;
    return OpcUa_Good;
}

/* For an output stream that is not framed yet, closing is what sends the message. BadWouldBlock
   then means that the stream is closed but framed bytes are left over, which can still be fetched
   with DetachBuffer. An input stream is just marked closed and keeps its buffers until Delete. */
OpcUa_StatusCode OpcUa_HttpsStream_Close(OpcUa_Stream* pStream)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_ANY(pStream, Close, OpcUa_HttpsStream_Close);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* Framing happens once per message, so an output that an earlier Flush has framed is not
       flushed again. */
    if (!OpcUa_HttpsStream_IsInput(pRecord) && !pRecord->Framed)
    {
        uStatus = OpcUa_HttpsStream_Flush(pStream, OpcUa_True);
    }
    /* Set after the flush because Flush refuses a closed stream, and set whatever the flush
       returned: a second Close gives BadInvalidState even when the first one failed. */
    pRecord->Closed = OpcUa_True;
    return uStatus;
}

/* Answers 0 for input and output alike, in any state; the call checks nothing but the stream and
   the pointer. */
OpcUa_StatusCode OpcUa_HttpsStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    if (OPCUA_HTTPSSTREAM_ANY(pStream, GetChunkLength, OpcUa_HttpsStream_GetChunkLength) == OpcUa_Null
        || puLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puLength = 0;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsStream_GetMessageType(OpcUa_Stream* pStream, OpcUa_UInt32* puType)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || puType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puType = pRecord->MessageType;
    return OpcUa_Good;
}

/* Hands out the handle without giving it up. No function here closes the socket, so its lifetime
   is the business of whoever created it. */
OpcUa_StatusCode OpcUa_HttpsStream_GetSocket(OpcUa_Stream* pStream, OpcUa_Socket* phSocket)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || phSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phSocket = pRecord->Socket;
    return OpcUa_Good;
}

/* Changes the handle that later reads and writes use and leaves the old socket as it is. With a
   null handle an output stream reports BadDisconnect when it tries to send. */
OpcUa_StatusCode OpcUa_HttpsStream_SetSocket(OpcUa_Stream* pStream, OpcUa_Socket hSocket)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord->Socket = hSocket;
    return OpcUa_Good;
}

/* For output streams only. A request has no connection handle until SetDeleteCallback stores one,
   so the result may be null together with Good. */
OpcUa_StatusCode OpcUa_HttpsStream_GetConnection(OpcUa_OutputStream* pStream, OpcUa_Handle* phConnection)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || phConnection == OpcUa_Null || OpcUa_HttpsStream_IsInput(pRecord))
    {
        return OpcUa_BadInvalidArgument;
    }
    *phConnection = pRecord->hConnection;
    return OpcUa_Good;
}

/* For input streams only, and usable after Close. After DetachBuffer the state reads Created again
   although the stream is closed for good. */
OpcUa_StatusCode OpcUa_HttpsStream_GetState(OpcUa_InputStream* pStream, OpcUa_UInt32* puState)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || puState == OpcUa_Null || !OpcUa_HttpsStream_IsInput(pRecord))
    {
        return OpcUa_BadInvalidArgument;
    }
    *puState = pRecord->State;
    return OpcUa_Good;
}

/* Classifies the method of a received request on first use and remembers the result in the record.
   Output streams and responses give Unknown with Good, not an error. Unknown is not remembered as
   final, so asking before the start line has arrived does not spoil a later call. */
OpcUa_StatusCode OpcUa_HttpsStream_GetMethod(OpcUa_Stream* pStream, OpcUa_UInt32* puMethod)
{
    /* No name in this table is the beginning of another one, so the order of the entries does not
       affect the result. Keep that so when adding a method. */
    static const struct
    {
        const OpcUa_CharA* szName;
        OpcUa_UInt32 uMethod;
    } aMethods[] = {{"POST", OpcUa_HttpsStream_Method_Post},
                    {"GET", OpcUa_HttpsStream_Method_Get},
                    {"HEAD", OpcUa_HttpsStream_Method_Head},
                    {"OPTIONS", OpcUa_HttpsStream_Method_Options}};
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);
    OpcUa_UInt32 i = 0;

    if (pRecord == OpcUa_Null || puMethod == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puMethod = OpcUa_HttpsStream_Method_Unknown;
    if (!OpcUa_HttpsStream_IsInput(pRecord) || pRecord->MessageType != OpcUa_HttpsStream_MessageType_Request)
    {
        return OpcUa_Good;
    }
    if (pRecord->Method == OpcUa_HttpsStream_Method_Unknown)
    {
        /* Compared over the name's length only: a longer method that
         * begins with a name counts as it. */
        for (i = 0; i < sizeof(aMethods) / sizeof(aMethods[0]); ++i)
        {
            if (OpcUa_HttpsMessage_StartsWith(&pRecord->RequestLine.Method, aMethods[i].szName))
            {
                pRecord->Method = aMethods[i].uMethod;
                break;
            }
        }
    }
    *puMethod = pRecord->Method;
    return OpcUa_Good;
}

/* Lets POST and HEAD pass. GET and OPTIONS are recognised by GetMethod but refused here just like
   an unknown method. ParseStartLine calls this right after parsing the request line, so a refused
   request fails before its headers are looked at. */
OpcUa_StatusCode OpcUa_HttpsStream_CheckRequestLine(OpcUa_InputStream* pStream)
{
    OpcUa_UInt32 uMethod = 0;
    OpcUa_StatusCode uStatus = OpcUa_HttpsStream_GetMethod(pStream, &uMethod);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (uMethod == OpcUa_HttpsStream_Method_Post || uMethod == OpcUa_HttpsStream_Method_Head)
    {
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_CheckRequestLine: Unsupported request method!\n");
    return OpcUa_BadHttpMethodNotAllowed;
}

/* With bCopy the caller gets a text of its own. Without it the result refers to bytes in the first
   receive buffer and must not be used after Delete or DetachBuffer on this stream. */
OpcUa_StatusCode OpcUa_HttpsStream_GetRequestUri(OpcUa_InputStream* pStream, OpcUa_Boolean bCopy, OpcUa_String* sUri)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || sUri == OpcUa_Null || !OpcUa_HttpsStream_IsInput(pRecord)
        || pRecord->MessageType != OpcUa_HttpsStream_MessageType_Request)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (bCopy)
    {
        return OpcUa_String_StrnCpy(sUri, &pRecord->RequestLine.RequestUri, OpcUa_String_All);
    }
    /* Releases whatever the caller's string held before it is attached to other bytes. */
    OpcUa_String_Clear(sUri);
    return OpcUa_String_SafeAttachReadOnly(sUri, &pRecord->RequestLine.RequestUri);
}

/* An input answers from the parsed status line: 200 until that line has been parsed, since
   Initialize sets it, and 0 after DetachBuffer has cleared it. An output answers the code given to
   CreateResponse. Request streams are refused. */
OpcUa_StatusCode OpcUa_HttpsStream_GetStatusCode(OpcUa_Stream* pStream, OpcUa_UInt32* puStatusCode)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || puStatusCode == OpcUa_Null
        || pRecord->MessageType != OpcUa_HttpsStream_MessageType_Response)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puStatusCode = OpcUa_HttpsStream_IsInput(pRecord) ? pRecord->StatusLine.StatusCode : pRecord->ResponseCode;
    return OpcUa_Good;
}

/* Looks a header up in a received message. An output stream keeps its headers as plain text in
   HeaderBuffer, not as a collection, so there is nothing to search and the call is not supported.
   A value taken without bCopy lives no longer than the header it refers to. */
OpcUa_StatusCode OpcUa_HttpsStream_GetHeader(OpcUa_Stream* pStream,
                                             const OpcUa_CharA* szName,
                                             OpcUa_Boolean bCopy,
                                             OpcUa_String* sValue)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);

    if (pRecord == OpcUa_Null || szName == OpcUa_Null || sValue == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_HttpsStream_IsInput(pRecord))
    {
        return OpcUa_BadNotSupported;
    }
    /* There is no collection before the first DataReady and after DetachBuffer; both cases look
       like a header that is absent. */
    if (pRecord->Headers == OpcUa_Null)
    {
        OpcUa_String_Clear(sValue);
        return OpcUa_GoodNoData;
    }
    /* The cast works because the text functions behind the collection accept a plain C string as
       well as a string record through this pointer type. */
    return OpcUa_HttpsHeaderCollection_GetValue(pRecord->Headers, (const OpcUa_String*)szName, bCopy, sValue);
}

/* Works differently by direction. On an input the first header of that name gets the new value, or
   a header is added. On an output a line is appended to the head text, so setting the same name
   twice writes two lines. Output headers have to be set before the message is framed, because
   framing copies the head in front of the body. */
OpcUa_StatusCode OpcUa_HttpsStream_SetHeader(OpcUa_Stream* pStream, const OpcUa_CharA* szName, const OpcUa_String* sValue)
{
    OpcUa_HttpsStream* pRecord = OpcUa_HttpsStream_Record(pStream);
    OpcUa_UInt32 uPosition = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || szName == OpcUa_Null || szName[0] == '\0')
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_HttpsStream_IsInput(pRecord))
    {
        if (pRecord->Headers == OpcUa_Null)
        {
            return OpcUa_BadInvalidState;
        }
        return OpcUa_HttpsHeaderCollection_SetValue(pRecord->Headers, (const OpcUa_String*)szName, sValue);
    }
    /* A header that does not fit whole leaves the head as it was. */
    uPosition = pRecord->HeaderBuffer.Position;
    uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, szName, (OpcUa_UInt32)strlen(szName));
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, ": ", 2);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_WriteString(&pRecord->HeaderBuffer, sValue);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, "\r\n", 2);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Both offsets go back together, since PrepareChunk takes EndOfData as the length of the
           head. If the head held 120 bytes and the value did not fit after the name and colon, it
           ends at 120 again and not in half a line. */
        pRecord->HeaderBuffer.Position = uPosition;
        pRecord->HeaderBuffer.EndOfData = uPosition;
    }
    return uStatus;
}

/* ---- receiving ---- */

OpcUa_StatusCode OpcUa_HttpsStream_CreateInput(OpcUa_Socket hSocket,
                                               OpcUa_UInt32 uMessageType,
                                               OpcUa_InputStream** ppStream)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    uStatus = OpcUa_HttpsStream_Allocate(hSocket, uMessageType, OpcUa_HttpsStream_InputSignature, &pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Read and GetRemaining are set for inputs only, which is what the input macro compares
       against. */
    pRecord->Base.Type = OpcUa_StreamType_Input;
    pRecord->Base.Read = OpcUa_HttpsStream_Read;
    pRecord->Base.GetRemaining = OpcUa_HttpsStream_GetRemaining;
    /* No memory for received data exists yet. The first DataReady sees this state, creates the
       first receive buffer and the header collection, and moves on to the start line. */
    pRecord->State = OpcUa_HttpsStream_State_Created;
    *ppStream = &pRecord->Base;
    return OpcUa_Good;
}

/* Adds a receive buffer behind the last; BadRequestTooLarge after the
 * last one there may be. */
static OpcUa_StatusCode OpcUa_HttpsStream_AddReceiveBuffer(OpcUa_HttpsStream* pRecord)
{
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord->BufferCount >= OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_COUNT)
    {
        return OpcUa_BadRequestTooLarge;
    }
    pData = OpcUa_Memory_Alloc(OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE);
    if (pData == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_Buffer_Initialize(&pRecord->ReceiveBuffers[pRecord->BufferCount], pData, 0,
                                      OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE, OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE,
                                      OpcUa_True);
    /* Until the buffer has been initialised the memory still belongs to this function and has to
       be freed here; afterwards it goes with the record. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pData);
        return uStatus;
    }
    /* Counted after the buffer is complete, so index BufferCount - 1 refers to a usable buffer for
       Receive. */
    ++pRecord->BufferCount;
    return OpcUa_Good;
}

/* One socket read into the last receive buffer, of at most uWanted bytes. */
static OpcUa_StatusCode OpcUa_HttpsStream_Receive(OpcUa_HttpsStream* pRecord, OpcUa_UInt32 uWanted)
{
    OpcUa_Buffer* pLast = OpcUa_Null;
    OpcUa_UInt32 uRead = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Needs at least one buffer. DataReady guarantees that by leaving the Created state only after
       AddReceiveBuffer has succeeded. */
    pLast = &pRecord->ReceiveBuffers[pRecord->BufferCount - 1];
    if (pLast->EndOfData == pLast->Size)
    {
        /* Before the body begins a full buffer is an error: ReadHeadLine looks into the first
           buffer alone, so start line and headers must fit into it. Further buffers are added for
           body data only. */
        if (pRecord->State != OpcUa_HttpsStream_State_Body)
        {
            return OpcUa_BadEncodingLimitsExceeded;
        }
        uStatus = OpcUa_HttpsStream_AddReceiveBuffer(pRecord);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_DataReady: Preparing new buffer of size %u.\n",
                    OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE);
        pLast = &pRecord->ReceiveBuffers[pRecord->BufferCount - 1];
    }
    /* A read stays within one buffer. With 100 bytes of room and 300 wanted it asks for 100, and
       the next DataReady adds a buffer for the rest. */
    if (uWanted > pLast->Size - pLast->EndOfData)
    {
        uWanted = pLast->Size - pLast->EndOfData;
    }
    uStatus = OpcUa_Socket_Read(pRecord->Socket, pLast->Data + pLast->EndOfData, uWanted, &uRead);
    /* No data is not a failure. GoodCallAgain differs from Good, so DataReady returns it to its
       caller without starting the parser. */
    if (uStatus == OpcUa_BadWouldBlock)
    {
        return OpcUa_GoodCallAgain;
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* EndOfData counts within this buffer, ReceivedBytes over all buffers and including the head.
       DataReady uses the total to work out how much of the body is missing. */
    pLast->EndOfData += uRead;
    pRecord->ReceivedBytes += uRead;
    return OpcUa_Good;
}

/* The next line of the head, which lies in the first buffer: a view of its
 * bytes without the line end. GoodCallAgain while its line end has not
 * arrived. */
static OpcUa_StatusCode OpcUa_HttpsStream_ReadHeadLine(OpcUa_HttpsStream* pRecord, OpcUa_String* sLine)
{
    const OpcUa_Buffer* pFirst = &pRecord->ReceiveBuffers[0];
    const OpcUa_CharA* pStart = (const OpcUa_CharA*)pFirst->Data + pRecord->HeadOffset;
    /* Bytes received but not yet parsed; HeadOffset marks the start of the next line. */
    OpcUa_UInt32 uAvailable = pFirst->EndOfData - pRecord->HeadOffset;
    OpcUa_UInt32 uLength = 0;

    /* Looks at two bytes at a time, hence uLength + 1. With the 9 bytes of "Host: a" and its line
       end available, the loop stops at uLength 7, and HeadOffset then moves on by 9. A single '\r'
       or '\n' inside the line does not end it. */
    while (uLength + 1 < uAvailable && uLength <= OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH
           && !(pStart[uLength] == '\r' && pStart[uLength + 1] == '\n'))
    {
        ++uLength;
    }
    /* A line of exactly the maximum length is accepted if a '\r' follows or nothing has arrived
       behind it yet. A longer one is refused at once, without waiting for a line end that may not
       come. */
    if (uLength > OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH
        || (uLength == OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH && uAvailable > uLength && pStart[uLength] != '\r'))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_ReadLine: Error reading HTTP protocol line. %u character read.\n",
                    uLength);
        return OpcUa_BadDecodingError;
    }
    /* Covers a line without an end as well as a '\r' whose '\n' is still missing. HeadOffset has
       not moved, so the next call scans the same line again from its start. */
    if (uLength + 1 >= uAvailable)
    {
        return OpcUa_GoodCallAgain;
    }
    pRecord->HeadOffset += uLength + 2;
    OpcUa_String_Initialize(sLine);
    /* An empty line comes back as an initialised, null string. The callers test for that: it is
       skipped before the start line and ends the header block. */
    if (uLength == 0)
    {
        return OpcUa_Good;
    }
    /* The string refers to bytes in the first receive buffer, and the fields parsed from it do so
       too. This is why that buffer may leave the record only after the parsed fields have been
       cleared. */
    return OpcUa_String_AttachToString(pStart, uLength, OpcUa_False, OpcUa_False, sLine);
}

/* A decimal Content-Length: digits, then optional blanks; BadRequestTooLarge
 * beyond what the receive buffers hold behind the head. */
static OpcUa_StatusCode OpcUa_HttpsStream_ParseContentLength(OpcUa_HttpsStream* pRecord, const OpcUa_String* sValue)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sValue, &uLength);
    /* HeadOffset already points behind the empty line, so head and body together stay within the
       maximum message length. */
    OpcUa_UInt64 uCapacity = (OpcUa_UInt64)OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH - pRecord->HeadOffset;
    OpcUa_UInt64 uValue = 0;
    OpcUa_UInt32 i = 0;

    while (i < uLength && pBytes[i] >= '0' && pBytes[i] <= '9')
    {
        uValue = uValue * 10u + (OpcUa_UInt64)(pBytes[i] - '0');
        /* Tested after each digit, so a long row of digits is refused early and cannot wrap the
           value. For "120" followed by a blank the value runs 1, 12, 120; then the blank is passed
           and the text is used up. */
        if (uValue > uCapacity)
        {
            return OpcUa_BadRequestTooLarge;
        }
        ++i;
    }
    /* Without a leading digit there is no length: a sign such as in "-1" or "+5" ends up here. */
    if (i == 0)
    {
        return OpcUa_BadRequestHeaderInvalid;
    }
    while (i < uLength && (pBytes[i] == ' ' || pBytes[i] == '\t'))
    {
        ++i;
    }
    /* Something other than blanks follows the digits. "12a" stops at index 2 of 3 and is refused,
       and so is "12 3". */
    if (i != uLength)
    {
        return OpcUa_BadRequestHeaderInvalid;
    }
    /* Stored after the whole text has been accepted; a refused value leaves the length at 0. */
    pRecord->ContentLength = (OpcUa_UInt32)uValue;
    return OpcUa_Good;
}

/* Reads the length headers and answers "Expect: 100-continue". */
static OpcUa_StatusCode OpcUa_HttpsStream_ProcessHeaders(OpcUa_HttpsStream* pRecord)
{
    OpcUa_ListElement* pElement = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    pRecord->bLengthKnown = OpcUa_False;
    pRecord->bChunked = OpcUa_False;
    pRecord->ContentLength = 0;
    /* The list stays entered for the whole walk. Errors inside the loop are therefore kept in
       uStatus and end it through the loop condition, so that the matching Leave below is reached
       on each path. Do not add a return in between. */
    OpcUa_List_Enter(pRecord->Headers);
    for (pElement = pRecord->Headers->pFirst; pElement != OpcUa_Null && OpcUa_IsGood(uStatus);
         pElement = pElement->pNext)
    {
        const OpcUa_HttpsHeader* pHeader = (const OpcUa_HttpsHeader*)pElement->pData;
        OpcUa_Boolean bLength = OpcUa_HttpsMessage_Equals(&pHeader->Name, "Content-Length", OpcUa_False);
        OpcUa_Boolean bChunked = OpcUa_HttpsMessage_Equals(&pHeader->Name, "Transfer-Encoding", OpcUa_False);

        if (bLength || bChunked)
        {
            if (OpcUa_String_IsEmpty(&pHeader->Value) || OpcUa_String_IsNull(&pHeader->Value))
            {
                uStatus = pRecord->bLengthKnown ? OpcUa_BadInternalError : OpcUa_BadSyntaxError;
            }
            else if (pRecord->bLengthKnown)
            {
                /* A second length header is refused even if it repeats the first. Two
                   Content-Length headers, or one beside a Transfer-Encoding, could disagree about
                   where the body ends. */
                uStatus = OpcUa_BadRequestHeaderInvalid;
            }
            else if (bLength)
            {
                uStatus = OpcUa_HttpsStream_ParseContentLength(pRecord, &pHeader->Value);
            }
            else
            {
                /* Whatever coding is named, the body is read as chunks. */
                pRecord->bChunked = OpcUa_True;
            }
            /* Means that a length header has been seen, not that its value was good; a bad value
               ends the loop through uStatus anyway. */
            pRecord->bLengthKnown = OpcUa_True;
        }
        else if (pRecord->MessageType == OpcUa_HttpsStream_MessageType_Request
                 && OpcUa_HttpsMessage_Equals(&pHeader->Name, "Expect", OpcUa_False)
                 && OpcUa_HttpsMessage_Equals(&pHeader->Value, "100-continue", OpcUa_False))
        {
            (void)OpcUa_Socket_Write(pRecord->Socket, (const OpcUa_Byte*)g_szContinue,
                                     (OpcUa_UInt32)sizeof(g_szContinue) - 1u, OpcUa_False);
        }
    }
    OpcUa_List_Leave(pRecord->Headers);
    /* One of the two headers has to be present, because without it nothing tells where the body
       ends. Reading until the peer closes is not provided for. */
    if (OpcUa_IsGood(uStatus) && !pRecord->bLengthKnown)
    {
        uStatus = OpcUa_BadSyntaxError;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_ProcessHeaders: Error during HTTP header parsing!\n");
    }
    return uStatus;
}

/* Places a cursor at the start of the body. */
static OpcUa_Void OpcUa_HttpsStream_StartBody(OpcUa_HttpsStream* pRecord, OpcUa_HttpsStream_BodyCursor* pCursor)
{
    /* All zero means the first receive buffer, no digits, no line length and no pending '\r'. The
       body can start in the first buffer without a search because the head has to fit there. Used
       for the Scan cursor that checks arriving data and for the Reader cursor behind Read. */
    memset(pCursor, 0, sizeof(*pCursor));
    pCursor->uOffset = pRecord->BodyStart;
    if (pRecord->bChunked)
    {
        pCursor->eState = OPCUA_HTTPSSTREAM_BODY_SIZELINE;
    }
    else
    {
        /* A length of 0 starts out as DONE, so such a message is complete without another byte.
           Otherwise the whole body is treated as one run of data. */
        pCursor->eState = pRecord->ContentLength > 0 ? OPCUA_HTTPSSTREAM_BODY_DATA : OPCUA_HTTPSSTREAM_BODY_DONE;
        pCursor->uRemaining = pRecord->ContentLength;
    }
}

/* Bytes received behind the cursor in its buffer; moves the cursor to the
 * next buffer when its own is used up and full. */
static OpcUa_UInt32 OpcUa_HttpsStream_Available(OpcUa_HttpsStream* pRecord, OpcUa_HttpsStream_BodyCursor* pCursor)
{
    const OpcUa_Buffer* pBuffer = &pRecord->ReceiveBuffers[pCursor->uBuffer];

    /* Moves on only when the cursor's buffer is full to its size. In a partly filled buffer the
       next bytes will still arrive in the same place, so the cursor waits there and the result is
       0. */
    if (pCursor->uOffset == pBuffer->EndOfData && pBuffer->EndOfData == pBuffer->Size
        && pCursor->uBuffer + 1 < pRecord->BufferCount)
    {
        ++pCursor->uBuffer;
        pCursor->uOffset = 0;
        pBuffer = &pRecord->ReceiveBuffers[pCursor->uBuffer];
    }
    return pBuffer->EndOfData - pCursor->uOffset;
}

/* Value of one hexadecimal digit in either case, so 'b' and 'B' give 11; -1 for any other byte. */
static OpcUa_Int32 OpcUa_HttpsStream_HexDigit(OpcUa_CharA cByte)
{
    if (cByte >= '0' && cByte <= '9')
    {
        return cByte - '0';
    }
    if (cByte >= 'a' && cByte <= 'f')
    {
        return cByte - 'a' + 10;
    }
    if (cByte >= 'A' && cByte <= 'F')
    {
        return cByte - 'A' + 10;
    }
    return -1;
}

/* One byte of a line of the chunk framing: Good when it ended the line,
 * GoodCallAgain when the line goes on. */
static OpcUa_StatusCode OpcUa_HttpsStream_LineByte(OpcUa_HttpsStream_BodyCursor* pCursor, OpcUa_CharA cByte)
{
    /* The pending '\r' is kept in the cursor because the two bytes of a line end may arrive in
       different reads or lie in different buffers. A '\r' followed by anything but '\n' is
       refused. */
    if (pCursor->bCarriageReturn)
    {
        if (cByte != '\n')
        {
            return OpcUa_BadDecodingError;
        }
        pCursor->bCarriageReturn = OpcUa_False;
        return OpcUa_Good;
    }
    if (cByte == '\r')
    {
        pCursor->bCarriageReturn = OpcUa_True;
        return OpcUa_GoodCallAgain;
    }
    /* Counts the bytes of the line without its end. The count runs on in the cursor from call to
       call, and whoever handles the end of the line has to set it back to 0. */
    if (++pCursor->uLineLength > OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_ReadLine: Error reading HTTP protocol line. %u character read.\n",
                    pCursor->uLineLength);
        return OpcUa_BadDecodingError;
    }
    return OpcUa_GoodCallAgain;
}

/* One byte of a chunk-size line: the size in hexadecimal after optional
 * blanks; what follows the digits (an extension) is passed over. */
static OpcUa_StatusCode OpcUa_HttpsStream_SizeLineByte(OpcUa_HttpsStream_BodyCursor* pCursor, OpcUa_CharA cByte)
{
    /* For "1A;x" and a line end, '1' gives 1 and 'A' gives 1 * 16 + 10 = 26. The ';' starts the
       extension, 'x' is passed over, and the '\n' sets uRemaining to 26 and moves on to the data. */
    OpcUa_Int32 iDigit = OpcUa_HttpsStream_HexDigit(cByte);
    OpcUa_StatusCode uStatus = OpcUa_HttpsStream_LineByte(pCursor, cByte);

    if (uStatus == OpcUa_Good)
    {
        /* An empty line, or one with blanks only, carries no size and is not taken for a size of
           zero, which would end the body. */
        if (pCursor->uDigits == 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_ReadChunkLength: Chunk size could not be read!\n");
            return OpcUa_BadRequestHeaderInvalid;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_ReadChunkLength: chunk length is %u.\n",
                    (OpcUa_UInt32)pCursor->uChunkSize);
        /* The line fields are shared by size lines and trailer lines, so they start afresh here
           for whichever comes next. */
        pCursor->uLineLength = 0;
        pCursor->uDigits = 0;
        pCursor->bInExtension = OpcUa_False;
        /* The zero chunk has no data and no line end of its own behind it; the trailer begins at
           once. */
        if (pCursor->uChunkSize == 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_ReadChunkLength: zero chunk detected.\n");
            pCursor->eState = OPCUA_HTTPSSTREAM_BODY_TRAILER;
        }
        else
        {
            pCursor->uRemaining = (OpcUa_UInt32)pCursor->uChunkSize;
            pCursor->uChunkSize = 0;
            pCursor->eState = OPCUA_HTTPSSTREAM_BODY_DATA;
        }
        /* The end of this line is not the end of the body. Good is kept for that meaning, and the
           new state tells the walk how to go on. */
        return OpcUa_GoodCallAgain;
    }
    /* The '\r' that starts the line end leaves here, before the tests below would take it for an
       extension or a malformed size. */
    if (OpcUa_IsBad(uStatus) || pCursor->bCarriageReturn || pCursor->bInExtension)
    {
        return uStatus;
    }
    if (iDigit >= 0)
    {
        /* Checked against the maximum after each digit, so the size cannot wrap however many
           digits follow, and it fits the 32 bits of uRemaining when the line ends. Leading zeros
           change nothing but the line length. */
        pCursor->uChunkSize = pCursor->uChunkSize * 16u + (OpcUa_UInt64)iDigit;
        ++pCursor->uDigits;
        return pCursor->uChunkSize > OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH ? OpcUa_BadRequestTooLarge
                                                                           : OpcUa_GoodCallAgain;
    }
    /* The first byte after the digits that is no digit ends the number, a blank included: "1 2" is
       a size of 1 with the rest ignored. */
    if (pCursor->uDigits > 0)
    {
        pCursor->bInExtension = OpcUa_True;
        return OpcUa_GoodCallAgain;
    }
    /* Blanks in front of the first digit are passed; they still count towards the line length. */
    if (cByte == ' ' || cByte == '\t')
    {
        return OpcUa_GoodCallAgain;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_ReadChunkLength: Chunk size could not be read!\n");
    return OpcUa_BadRequestHeaderInvalid;
}

/* One framing byte of a chunked body in the cursor's state. */
static OpcUa_StatusCode OpcUa_HttpsStream_FramingByte(OpcUa_HttpsStream_BodyCursor* pCursor, OpcUa_CharA cByte)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    switch (pCursor->eState)
    {
    case OPCUA_HTTPSSTREAM_BODY_SIZELINE:
        return OpcUa_HttpsStream_SizeLineByte(pCursor, cByte);
    /* LineByte alone would accept ordinary bytes as part of a line, so the test here comes first.
       Data that runs on past the announced chunk size is noticed at this point. */
    case OPCUA_HTTPSSTREAM_BODY_DATAEND:
        /* Nothing but the line end may follow the data. */
        if (!(pCursor->bCarriageReturn ? cByte == '\n' : cByte == '\r'))
        {
            return OpcUa_BadDecodingError;
        }
        if (OpcUa_HttpsStream_LineByte(pCursor, cByte) == OpcUa_Good)
        {
            pCursor->eState = OPCUA_HTTPSSTREAM_BODY_SIZELINE;
        }
        return OpcUa_GoodCallAgain;
    /* Reached for trailer lines, since WalkBody deals with DATA and DONE itself. The trailer's
       fields are checked for their line ends and length but not stored. */
    default:
        uStatus = OpcUa_HttpsStream_LineByte(pCursor, cByte);
        if (uStatus == OpcUa_Good)
        {
            /* The empty line ends the trailer. */
            pCursor->eState = pCursor->uLineLength == 0 ? OPCUA_HTTPSSTREAM_BODY_DONE : OPCUA_HTTPSSTREAM_BODY_TRAILER;
            /* Back to 0 for the next trailer line; otherwise the empty line would not be
               recognised by its length of 0. */
            pCursor->uLineLength = 0;
            return OpcUa_GoodCallAgain;
        }
        return uStatus;
    }
}

/* Walks the received body from the cursor on. With a destination it copies
 * up to *puCount data bytes there and stops when they are copied; without
 * one it passes all data received. *puCount becomes the data bytes passed.
 * Good: the body's end is reached; GoodCallAgain: the received bytes are
 * used up (or the destination is full); Bad: the framing is malformed. */
static OpcUa_StatusCode OpcUa_HttpsStream_WalkBody(OpcUa_HttpsStream* pRecord,
                                                   OpcUa_HttpsStream_BodyCursor* pCursor,
                                                   OpcUa_Byte* pDestination,
                                                   OpcUa_UInt32* puCount)
{
    /* Without a destination there is no limit, and puCount is used for output only. To skip a
       certain number of bytes a caller has to supply a scratch buffer, as SetPosition does. */
    OpcUa_UInt32 uWanted = pDestination != OpcUa_Null ? *puCount : 0xFFFFFFFFu;
    OpcUa_UInt32 uPassed = 0;
    OpcUa_StatusCode uStatus = OpcUa_GoodCallAgain;

    while (pCursor->eState != OPCUA_HTTPSSTREAM_BODY_DONE && uPassed < uWanted)
    {
        /* Has to come before pBytes is taken, because it may move the cursor to the next buffer. */
        OpcUa_UInt32 uAvailable = OpcUa_HttpsStream_Available(pRecord, pCursor);
        const OpcUa_Byte* pBytes = pRecord->ReceiveBuffers[pCursor->uBuffer].Data + pCursor->uOffset;

        /* The cursor keeps its state and place, so a later call goes on exactly here when more
           bytes have arrived. */
        if (uAvailable == 0)
        {
            break;
        }
        if (pCursor->eState == OPCUA_HTTPSSTREAM_BODY_DATA)
        {
            /* Takes the smallest of what the chunk still holds, what this buffer holds and what is
               still wanted. With 26 bytes left in the chunk, 10 available and 100 wanted, 10 are
               taken and 16 remain for the next round. */
            OpcUa_UInt32 uTake = pCursor->uRemaining < uAvailable ? pCursor->uRemaining : uAvailable;

            uTake = uTake < uWanted - uPassed ? uTake : uWanted - uPassed;
            if (pDestination != OpcUa_Null)
            {
                memcpy(pDestination + uPassed, pBytes, uTake);
            }
            uPassed += uTake;
            pCursor->uOffset += uTake;
            pCursor->uRemaining -= uTake;
            /* Only the state changes here. If the wanted count is reached at the same moment, the
               loop ends and the chunk's line end is read by the next walk. */
            if (pCursor->uRemaining == 0)
            {
                pCursor->eState = pRecord->bChunked ? OPCUA_HTTPSSTREAM_BODY_DATAEND : OPCUA_HTTPSSTREAM_BODY_DONE;
            }
            continue;
        }
        uStatus = OpcUa_HttpsStream_FramingByte(pCursor, (OpcUa_CharA)pBytes[0]);
        /* The offset moves after a byte has been accepted, so it stays on the byte that was
           refused. The data passed before it is still reported. */
        if (OpcUa_IsBad(uStatus))
        {
            *puCount = uPassed;
            return uStatus;
        }
        ++pCursor->uOffset;
    }
    *puCount = uPassed;
    /* Ending on a reached count gives GoodCallAgain even when no data is left behind it, because
       the closing framing has not been walked yet. Callers therefore compare counts to find the
       end of data. */
    return pCursor->eState == OPCUA_HTTPSSTREAM_BODY_DONE ? OpcUa_Good : OpcUa_GoodCallAgain;
}

/* The start line, once a line arrived: empty lines before it are passed. */
static OpcUa_StatusCode OpcUa_HttpsStream_ParseStartLine(OpcUa_HttpsStream* pRecord)
{
    OpcUa_String sLine;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    do
    {
        /* Each empty line moves HeadOffset by 2, so this bounds how many of them may come before
           the start line. */
        if (pRecord->HeadOffset > OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH)
        {
            return OpcUa_BadEncodingLimitsExceeded;
        }
        uStatus = OpcUa_HttpsStream_ReadHeadLine(pRecord, &sLine);
        /* Empty lines already passed stay passed: HeadOffset is behind them, and the next call
           continues with the line that was incomplete. */
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
    } while (OpcUa_String_IsNull(&sLine));
    if (pRecord->MessageType == OpcUa_HttpsStream_MessageType_Request)
    {
        uStatus = OpcUa_HttpsRequestLine_Parse(&sLine, &pRecord->RequestLine);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsStream_CheckRequestLine(&pRecord->Base);
        }
    }
    else
    {
        uStatus = OpcUa_HttpsStatusLine_Parse(&sLine, &pRecord->StatusLine);
    }
    return uStatus;
}

/* Header lines up to the empty line that ends them. */
static OpcUa_StatusCode OpcUa_HttpsStream_ParseHeaderLines(OpcUa_HttpsStream* pRecord)
{
    for (;;)
    {
        /* Taken before ReadHeadLine moves HeadOffset past the line; the length limit below is
           measured at the start of the line. */
        OpcUa_UInt32 uLineStart = pRecord->HeadOffset;
        OpcUa_HttpsHeader* pHeader = OpcUa_Null;
        OpcUa_String sLine;
        OpcUa_StatusCode uStatus = OpcUa_HttpsStream_ReadHeadLine(pRecord, &sLine);

        if (uStatus != OpcUa_Good)
        {
            /* GoodCallAgain ends up here too. The headers parsed so far stay in the collection
               with their count, and the next call goes on with the following line. */
            return uStatus;
        }
        /* Tested before the two limits, so a header block that just keeps to them can still be
           ended by its empty line. */
        if (OpcUa_String_IsNull(&sLine))
        {
            return OpcUa_Good;
        }
        /* The offset counts from the start of the buffer and so includes the start line. A line
           that begins within the limit is accepted even if it ends beyond it. */
        if (uLineStart > OPCUA_HTTPS_MAX_RECEIVE_HEADER_LENGTH)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_HttpsStream_DataReady: Length of received HTTP header block exceeds configured maximum.\n");
            return OpcUa_BadEncodingLimitsExceeded;
        }
        if (pRecord->HeaderCount >= OPCUA_HTTPS_MAX_RECEIVE_HEADER_COUNT)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_HttpsStream_DataReady: Number of received HTTP headers exceeds configured maximum.\n");
            return OpcUa_BadEncodingLimitsExceeded;
        }
        uStatus = OpcUa_HttpsHeader_Parse(&sLine, &pHeader);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsHeaderCollection_AddHeader(pRecord->Headers, pHeader);
            if (OpcUa_IsBad(uStatus))
            {
                /* The collection takes the header over only when adding succeeds; after a failure
                   it is still owned here. */
                OpcUa_HttpsHeader_Delete(&pHeader);
            }
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        ++pRecord->HeaderCount;
    }
}

/* True for a response that carries no body whatever its headers say. */
static OpcUa_Boolean OpcUa_HttpsStream_HasNoBody(OpcUa_UInt32 uMessageType, OpcUa_UInt32 uStatusCode)
{
    /* Informational responses, 204 and 304. For a request the result is false whatever code is
       passed, so the caller need not have a meaningful one. */
    return uMessageType == OpcUa_HttpsStream_MessageType_Response
                   && ((uStatusCode >= 100 && uStatusCode <= 199) || uStatusCode == 204 || uStatusCode == 304)
               ? OpcUa_True
               : OpcUa_False;
}

/* Parses on through the states as far as the received bytes go. */
static OpcUa_StatusCode OpcUa_HttpsStream_Advance(OpcUa_HttpsStream* pRecord)
{
    OpcUa_UInt32 uPassed = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Each state is entered after the step before it has finished, and the cases fall through. One
       read that brings the whole message runs from the start line to Complete; otherwise the next
       DataReady resumes at the step that ran out of bytes. */
    switch (pRecord->State)
    {
    case OpcUa_HttpsStream_State_StartLine:
        uStatus = OpcUa_HttpsStream_ParseStartLine(pRecord);
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        pRecord->State = OpcUa_HttpsStream_State_Headers;
        /* fall through */
    case OpcUa_HttpsStream_State_Headers:
        uStatus = OpcUa_HttpsStream_ParseHeaderLines(pRecord);
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        pRecord->State = OpcUa_HttpsStream_State_EvaluateHeaders;
        /* fall through */
    case OpcUa_HttpsStream_State_EvaluateHeaders:
        /* Does not wait for data, so this state is passed within one call and the interim answer
           to a request goes out once. */
        uStatus = OpcUa_HttpsStream_ProcessHeaders(pRecord);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        /* Offset of the first body byte in the first buffer. Both cursors start from it, and
           DetachBuffer hands it out as the position. */
        pRecord->BodyStart = pRecord->HeadOffset;
        if (OpcUa_HttpsStream_HasNoBody(pRecord->MessageType, pRecord->StatusLine.StatusCode))
        {
            /* Overrides what the headers announced: as a body of known length 0 it makes StartBody
               begin in DONE. */
            pRecord->bChunked = OpcUa_False;
            pRecord->ContentLength = 0;
        }
        OpcUa_HttpsStream_StartBody(pRecord, &pRecord->Scan);
        pRecord->State = OpcUa_HttpsStream_State_Body;
        /* fall through */
    case OpcUa_HttpsStream_State_Body:
        /* Checks the framing and counts the data without copying it. The bytes stay where they
           were received, and BodyReceived adds up the data bytes over all calls, without the
           framing. */
        uStatus = OpcUa_HttpsStream_WalkBody(pRecord, &pRecord->Scan, OpcUa_Null, &uPassed);
        pRecord->BodyReceived += uPassed;
        if (pRecord->bChunked && uPassed > 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_DataReady: %i body bytes in buffer.\n", (int)uPassed);
        }
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_DataReady: Data in %u buffers complete.\n",
                    pRecord->BufferCount);
        pRecord->State = OpcUa_HttpsStream_State_Complete;
        /* Reading starts over at the beginning of the body with a cursor of its own, over bytes
           whose framing the scan has already accepted. */
        OpcUa_HttpsStream_StartBody(pRecord, &pRecord->Reader);
        pRecord->BytesRead = 0;
        return OpcUa_Good;
    default:
        return OpcUa_Good;
    }
}

/* To be called when the socket has data. It does at most one socket read and parses what came in.
   Good means the whole message is there and Read may start, GoodCallAgain means more bytes are
   needed, and a bad status means the message was refused or the socket failed. */
OpcUa_StatusCode OpcUa_HttpsStream_DataReady(OpcUa_InputStream* pStream)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_INPUT(pStream, Read, OpcUa_HttpsStream_Read);
    OpcUa_UInt32 uWanted = OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* Once the message is complete, further calls succeed without touching the socket. */
    if (pRecord->State == OpcUa_HttpsStream_State_Complete)
    {
        return OpcUa_Good;
    }
    if (pRecord->State == OpcUa_HttpsStream_State_Created)
    {
        uStatus = OpcUa_HttpsStream_AddReceiveBuffer(pRecord);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsHeaderCollection_Create(&pRecord->Headers);
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        pRecord->State = OpcUa_HttpsStream_State_StartLine;
    }
    /* A body of known length is read no further than its end. */
    if (pRecord->State == OpcUa_HttpsStream_State_Body && !pRecord->bChunked)
    {
        /* Bytes still missing: with the body starting at 200, a length of 1000 and 700 bytes
           received, 200 + 1000 - 700 = 500 are asked for. The result is above 0, because a body
           that is fully there has already left this state. */
        uWanted = pRecord->BodyStart + pRecord->ContentLength - pRecord->ReceivedBytes;
    }
    uStatus = OpcUa_HttpsStream_Receive(pRecord, uWanted);
    if (uStatus != OpcUa_Good)
    {
        return uStatus;
    }
    return OpcUa_HttpsStream_Advance(pRecord);
}

/* Copies body data without its framing and moves the Reader cursor. It works on a complete message
   only and so does not have to wait, which is why the callback is not used. On return puCount
   holds the bytes copied, also when the status is bad. */
OpcUa_StatusCode OpcUa_HttpsStream_Read(OpcUa_InputStream* pStream,
                                        OpcUa_Byte* pBuffer,
                                        OpcUa_UInt32* puCount,
                                        OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                        OpcUa_Void* pCallbackData)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_INPUT(pStream, Read, OpcUa_HttpsStream_Read);
    OpcUa_UInt32 uWanted = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)pfnCallback;
    (void)pCallbackData;
    if (pRecord == OpcUa_Null || pBuffer == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed || pRecord->State != OpcUa_HttpsStream_State_Complete)
    {
        *puCount = 0;
        return OpcUa_BadInvalidState;
    }
    /* Kept because the walk overwrites the count with what it delivered. */
    uWanted = *puCount;
    uStatus = OpcUa_HttpsStream_WalkBody(pRecord, &pRecord->Reader, pBuffer, puCount);
    pRecord->BytesRead += *puCount;
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* All data has been received, so a short count can only mean the end of the body. Asking for
       16 bytes of a 10-byte body copies 10 and returns BadEndOfStream; asking for exactly 10
       returns Good, and the next read of one byte or more gives BadEndOfStream with 0. */
    if (*puCount < uWanted)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_Read: End of Stream reached! Buffer %u of %u!\n",
                    pRecord->Reader.uBuffer + 1, pRecord->BufferCount);
        return OpcUa_BadEndOfStream;
    }
    return OpcUa_Good;
}

/* Counts body data only, without chunk framing, and follows the moves made by Read and
   SetPosition. Refused until the message is complete, since the total is not known earlier. */
OpcUa_StatusCode OpcUa_HttpsStream_GetRemaining(OpcUa_InputStream* pStream, OpcUa_UInt32* puRemaining)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_INPUT(pStream, GetRemaining, OpcUa_HttpsStream_GetRemaining);

    if (pRecord == OpcUa_Null || puRemaining == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed || pRecord->State != OpcUa_HttpsStream_State_Complete)
    {
        return OpcUa_BadInvalidState;
    }
    *puRemaining = pRecord->BodyReceived > pRecord->BytesRead ? pRecord->BodyReceived - pRecord->BytesRead : 0;
    return OpcUa_Good;
}

/* ---- sending ---- */

/* A body buffer with its head room in front; BadOutOfMemory. */
static OpcUa_StatusCode OpcUa_HttpsStream_AddBodyBuffer(OpcUa_HttpsStream* pRecord)
{
    /* The caller makes sure that a slot is free: CreateOutput asks for the first one and Write
       checks the count before it asks for another. */
    OpcUa_Buffer* pBuffer = &pRecord->BodyBuffers[pRecord->BodyCount];
    OpcUa_Byte* pData = OpcUa_Memory_Alloc(OPCUA_HTTPSSTREAM_SEND_BUFFER_SIZE);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pData == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_Buffer_Initialize(pBuffer, pData, OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM, OPCUA_HTTPSSTREAM_SEND_BUFFER_SIZE,
                                      OPCUA_HTTPSSTREAM_SEND_BUFFER_SIZE, OpcUa_True);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pData);
        return uStatus;
    }
    /* An empty body buffer has Position and EndOfData at the end of the head room. Write appends
       at Position and keeps the two equal, so until framing the buffer shows nothing to send. */
    pBuffer->Position = OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    ++pRecord->BodyCount;
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_HttpsStream_CreateOutput(OpcUa_Socket hSocket,
                                                       OpcUa_UInt32 uMessageType,
                                                       OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect,
                                                       OpcUa_HttpsStream** ppRecord)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsStream_Allocate(hSocket, uMessageType, OpcUa_HttpsStream_OutputSignature, &pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pRecord->Base.Type = OpcUa_StreamType_Output;
    pRecord->Base.Write = OpcUa_HttpsStream_Write;
    pRecord->Base.Flush = OpcUa_HttpsStream_Flush;
    pRecord->pfnNotifyDisconnect = pfnNotifyDisconnect;
    /* The head may grow no larger than the room in front of the body data, so a head that would
       not fit there fails when it is written. */
    uStatus = OpcUa_Buffer_Initialize(&pRecord->HeaderBuffer, OpcUa_Null, 0, OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM,
                                      OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM, OpcUa_True);
    if (OpcUa_IsGood(uStatus))
    {
        /* The first body buffer exists from the start, so a message with an empty body still has a
           buffer to carry its head. */
        uStatus = OpcUa_HttpsStream_AddBodyBuffer(pRecord);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Stream* pStream = &pRecord->Base;

        /* Takes the half-built record apart again. No delete callback is set at this point, so
           none is called. */
        OpcUa_HttpsStream_Delete(&pStream);
        return uStatus;
    }
    *ppRecord = pRecord;
    return OpcUa_Good;
}

/* Appends the header text, when there is one, to the head. */
static OpcUa_StatusCode OpcUa_HttpsStream_AddHeaderText(OpcUa_HttpsStream* pRecord, const OpcUa_CharA* szHeaders)
{
    if (szHeaders == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* The text goes in as it is and has to consist of whole lines, each with its line end. The
       empty line that closes the head is added by PrepareChunk. */
    return OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, szHeaders, (OpcUa_UInt32)strlen(szHeaders));
}

OpcUa_StatusCode OpcUa_HttpsStream_CreateRequest(OpcUa_Socket hSocket,
                                                 const OpcUa_CharA* szMethod,
                                                 const OpcUa_String* sRequestUri,
                                                 const OpcUa_CharA* szHeaders,
                                                 OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect,
                                                 OpcUa_OutputStream** ppStream)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    /* The header text is required for a request, though it may be empty; CreateResponse also
       accepts null. */
    if (szMethod == OpcUa_Null || szMethod[0] == '\0' || OpcUa_String_IsNull(sRequestUri) || szHeaders == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsStream_CreateOutput(hSocket, OpcUa_HttpsStream_MessageType_Request, pfnNotifyDisconnect,
                                             &pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppStream = &pRecord->Base;
    /* Method and URI are attached without a copy, just long enough to be serialised into the head.
       The caller's texts need not outlive this call. */
    uStatus = OpcUa_String_AttachReadOnly(&pRecord->RequestLine.Method, szMethod);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_SafeAttachReadOnly(&pRecord->RequestLine.RequestUri, sRequestUri);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsRequestLine_Serialize(&pRecord->RequestLine, &pRecord->HeaderBuffer);
    }
    /* The caller's texts are written: the record keeps no view of them. */
    OpcUa_HttpsRequestLine_Clear(&pRecord->RequestLine);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_AddHeaderText(pRecord, szHeaders);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Also sets the caller's pointer back to null, so a failed call leaves no stream behind. */
        OpcUa_HttpsStream_Delete(ppStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_HttpsStream_CreateResponse(OpcUa_Socket hSocket,
                                                  OpcUa_UInt32 uStatusCode,
                                                  const OpcUa_CharA* szReason,
                                                  const OpcUa_CharA* szHeaders,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect,
                                                  OpcUa_OutputStream** ppStream)
{
    OpcUa_HttpsStream* pRecord = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    /* Keeps the code to three digits, the form that the status line parser of the receiving side
       expects. */
    if (uStatusCode < 100 || uStatusCode > 999)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsStream_CreateOutput(hSocket, OpcUa_HttpsStream_MessageType_Response, pfnNotifyDisconnect,
                                             &pRecord);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppStream = &pRecord->Base;
    /* The stream does not own this handle. It passes it to the disconnect notice if sending fails
       and returns it from GetConnection. */
    pRecord->hConnection = hConnection;
    /* Kept besides the status line, because GetStatusCode and Frame read the code of an output
       from here. */
    pRecord->ResponseCode = uStatusCode;
    pRecord->StatusLine.StatusCode = uStatusCode;
    if (szReason != OpcUa_Null && szReason[0] != '\0')
    {
        uStatus = OpcUa_String_AttachCopy(&pRecord->StatusLine.ReasonPhrase, szReason);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStatusLine_Serialize(&pRecord->StatusLine, &pRecord->HeaderBuffer);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_AddHeaderText(pRecord, szHeaders);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* No delete callback has been set yet, so the connection's owner learns of the failure
           from the returned status only. */
        OpcUa_HttpsStream_Delete(ppStream);
    }
    return uStatus;
}

/* Collects body data; nothing goes to the socket before the message is framed. Refused once the
   stream is framed or closed, because the length and the chunk sizes are fixed by then. */
OpcUa_StatusCode OpcUa_HttpsStream_Write(OpcUa_OutputStream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_OUTPUT(pStream, Write, OpcUa_HttpsStream_Write);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || (pBuffer == OpcUa_Null && uCount > 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed || pRecord->Framed)
    {
        return OpcUa_BadInvalidState;
    }
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    for (;;)
    {
        OpcUa_Buffer* pLast = &pRecord->BodyBuffers[pRecord->BodyCount - 1];
        /* With 10 bytes of room and 25 to write, this round takes 10 and the buffers added behind
           it take the other 15. A buffer that is exactly full gives a room of 0 and the loop goes
           on to add one. */
        OpcUa_UInt32 uRoom = OPCUA_HTTPSSTREAM_SEND_BODY_END - pLast->Position;
        OpcUa_UInt32 uTake = uCount < uRoom ? uCount : uRoom;

        memcpy(pLast->Data + pLast->Position, pBuffer, uTake);
        pLast->Position += uTake;
        pLast->EndOfData = pLast->Position;
        /* Total of the data over all buffers; it becomes the Content-Length value and the position
           that GetPosition reports. */
        pRecord->BodyLength += uTake;
        pBuffer += uTake;
        uCount -= uTake;
        if (uCount == 0)
        {
            return OpcUa_Good;
        }
        /* A new buffer only for data that follows: every buffer but the
         * last is full. */
        if (pRecord->BodyCount == OPCUA_HTTPSSTREAM_SEND_BUFFER_COUNT)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsStream_Write: Message too long!\n");
            /* What was copied before the limit was hit stays in the body, and GetPosition tells
               how much that is. The same holds if no memory is left for another buffer. */
            return OpcUa_BadEncodingLimitsExceeded;
        }
        uStatus = OpcUa_HttpsStream_AddBodyBuffer(pRecord);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
}

/* Writes szText so that it ends at uEnd of the buffer; *puStart becomes
 * where it begins. */
static OpcUa_StatusCode OpcUa_HttpsStream_PlaceBefore(OpcUa_Buffer* pBuffer,
                                                      OpcUa_UInt32 uEnd,
                                                      const OpcUa_Byte* pText,
                                                      OpcUa_UInt32 uLength,
                                                      OpcUa_UInt32* puStart)
{
    /* Checked first because the unsigned subtraction below would wrap. With uEnd 64 and a text of
       5 bytes, the text takes the bytes 59 to 63 and the start becomes 59. */
    if (uLength > uEnd)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    memcpy(pBuffer->Data + uEnd - uLength, pText, uLength);
    *puStart = uEnd - uLength;
    return OpcUa_Good;
}

/* Completes a body buffer for sending: the head (or the chunk-size line)
 * in the room in front of the data, the chunk's line end behind it; the
 * bytes to send then run from the position to the end of data. */
static OpcUa_StatusCode OpcUa_HttpsStream_PrepareChunk(OpcUa_HttpsStream* pRecord,
                                                       OpcUa_Buffer* pBuffer,
                                                       OpcUa_Boolean bChunked,
                                                       OpcUa_Boolean bFirst,
                                                       OpcUa_Boolean bLast)
{
    OpcUa_CharA szSizeLine[16];
    OpcUa_UInt32 uEnd = pBuffer->EndOfData;
    /* Size of the data alone. It has to be taken before the tail is added, since the end of data
       moves then. */
    OpcUa_UInt32 uLength = uEnd - OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    /* For 300 bytes of data this gives "12C" and a line end, 5 bytes. The largest 32-bit value
       needs 8 digits, so the array is large enough. */
    OpcUa_UInt32 uSizeLine = (OpcUa_UInt32)snprintf(szSizeLine, sizeof(szSizeLine), "%X\r\n", uLength);
    OpcUa_UInt32 uStart = OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (bFirst)
    {
        /* Ends the header block. In a chunked message the size line of the first chunk follows
           directly in HeaderBuffer, so head and size line together have to fit the head room. */
        uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, "\r\n", 2);
        if (OpcUa_IsGood(uStatus) && bChunked)
        {
            uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, szSizeLine, uSizeLine);
        }
        if (OpcUa_IsGood(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_PrepareChunk: HTTP header length is %u.\n",
                        pRecord->HeaderBuffer.EndOfData);
            /* Right-aligned against the data, so head and body form one run of bytes. The unused
               part of the room lies in front of the start and is not sent. */
            uStatus = OpcUa_HttpsStream_PlaceBefore(pBuffer, OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM, pRecord->HeaderBuffer.Data,
                                                    pRecord->HeaderBuffer.EndOfData, &uStart);
        }
    }
    else if (bChunked)
    {
        uStatus = OpcUa_HttpsStream_PlaceBefore(pBuffer, OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM, (const OpcUa_Byte*)szSizeLine,
                                                uSizeLine, &uStart);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (bChunked)
    {
        /* A chunk in the middle gets the 2 bytes of its line end; the last one gets all 7, which
           also close the body. The tail room has to hold the longer form. */
        OpcUa_UInt32 uTail = bLast ? (OpcUa_UInt32)sizeof(g_szLastChunk) - 1u : 2u;

        memcpy(pBuffer->Data + uEnd, g_szLastChunk, uTail);
        uEnd += uTail;
    }
    /* Changed at the end, after all steps that can fail, so a failure leaves the offsets as they
       were. */
    pBuffer->EndOfData = uEnd;
    pBuffer->Position = uStart;
    return OpcUa_Good;
}

/* One non-blocking write of the buffer's bytes to send. */
static OpcUa_StatusCode OpcUa_HttpsStream_SendChunk(OpcUa_HttpsStream* pRecord, OpcUa_Buffer* pBuffer)
{
    OpcUa_UInt32 uCount = pBuffer->EndOfData - pBuffer->Position;
    OpcUa_Int32 iWritten = 0;

    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_SendChunk: Sending block of %d bytes!\n", (int)uCount);
    /* A missing socket is treated like a write that failed, so both take the same way out below. */
    iWritten = pRecord->Socket != OpcUa_Null
                   ? OpcUa_Socket_Write(pRecord->Socket, pBuffer->Data + pBuffer->Position, uCount, OpcUa_False)
                   : -1;
    if (iWritten < 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsStream_SendChunk: Error writing to socket: 0x%08X!\n",
                    pRecord->Socket != OpcUa_Null ? OpcUa_Socket_GetLastError(pRecord->Socket) : OpcUa_BadInvalidState);
        /* Tells the connection's owner that the peer is gone. The callback must not delete this
           stream, because Frame and Close still use the record after this function has returned. */
        if (pRecord->pfnNotifyDisconnect != OpcUa_Null && pRecord->hConnection != OpcUa_Null)
        {
            pRecord->pfnNotifyDisconnect(pRecord->hConnection);
        }
        return OpcUa_BadDisconnect;
    }
    /* Covers 0 bytes written as well. After 400 of 1000 bytes the position moves on by 400, so the
       remaining 600 are exactly what a later DetachBuffer hands over. */
    if ((OpcUa_UInt32)iWritten < uCount)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_SendChunk: Only %u bytes of %u written!\n",
                    (OpcUa_UInt32)iWritten, uCount);
        pBuffer->Position += (OpcUa_UInt32)iWritten;
        return OpcUa_BadWouldBlock;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_SendChunk: Buffer emptied!\n");
    /* Leaves nothing between position and end of data, so DetachBuffer passes over this buffer. */
    OpcUa_Buffer_SetEmpty(pBuffer);
    return OpcUa_Good;
}

/* Frames the whole message and, with bSend, writes it until the socket
 * would block; without, it only frames it, for a send queue. */
static OpcUa_StatusCode OpcUa_HttpsStream_Frame(OpcUa_HttpsStream* pRecord, OpcUa_Boolean bSend)
{
    /* The body's size decides the framing: a body that fits one buffer gets a Content-Length, and
       a larger one is sent with one chunk per buffer. */
    OpcUa_Boolean bChunked = pRecord->BodyCount > 1 ? OpcUa_True : OpcUa_False;
    /* Starting out as blocked makes the loop frame all buffers without a single write, which is
       what a caller with a send queue needs. */
    OpcUa_Boolean bBlocked = !bSend;
    OpcUa_CharA szLength[48];
    OpcUa_UInt32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord->Framed || OpcUa_HttpsStream_HasNoBody(pRecord->MessageType, pRecord->ResponseCode))
    {
        return OpcUa_BadInvalidState;
    }
    /* Framed once: the head is not written twice, whatever follows. */
    pRecord->Framed = OpcUa_True;
    if (bChunked)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_Flush: Message consists of %u chunks.\n",
                    pRecord->BodyCount);
        uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, "Transfer-Encoding: chunked\r\n", 28);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_Flush: Message consists of 1 chunk.\n");
        /* The length argument is evaluated before the call is made, so snprintf has filled
           szLength by the time its bytes are appended. */
        uStatus = OpcUa_HttpsMessage_Write(&pRecord->HeaderBuffer, szLength,
                                           (OpcUa_UInt32)snprintf(szLength, sizeof(szLength), "Content-Length: %u\r\n",
                                                                  pRecord->BodyLength));
    }
    /* Goes through the buffers to the end even when the socket stops taking data. All of them have
       to be framed, since they leave the stream as raw bytes. */
    for (i = 0; i < pRecord->BodyCount && OpcUa_IsGood(uStatus); ++i)
    {
        uStatus = OpcUa_HttpsStream_PrepareChunk(pRecord, &pRecord->BodyBuffers[i], bChunked, i == 0 ? OpcUa_True : OpcUa_False,
                                                 i + 1 == pRecord->BodyCount ? OpcUa_True : OpcUa_False);
        if (OpcUa_IsGood(uStatus) && !bBlocked)
        {
            uStatus = OpcUa_HttpsStream_SendChunk(pRecord, &pRecord->BodyBuffers[i]);
            if (uStatus == OpcUa_BadWouldBlock)
            {
                /* The rest is framed for the owner's send queue. */
                bBlocked = OpcUa_True;
                /* Cleared so that the loop goes on; bBlocked remembers what happened and keeps
                   later buffers from overtaking the unsent rest of this one. */
                uStatus = OpcUa_Good;
            }
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsStream_Flush: could not flush stream. (0x%08X)\n", uStatus);
        return uStatus;
    }
    /* Not a loss of data: the message is completely framed, and the bytes that were not written
       wait in the body buffers for DetachBuffer. */
    if (bSend && bBlocked)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_Flush: send would block\n");
        return OpcUa_BadWouldBlock;
    }
    if (bSend)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStream_Flush: All chunks send successfully!\n");
    }
    return OpcUa_Good;
}

/* Works for the last call only. The choice between Content-Length and chunks needs the complete
   body, so a partial flush is refused. A second flush gives BadInvalidState, because the message
   is framed by then. */
OpcUa_StatusCode OpcUa_HttpsStream_Flush(OpcUa_OutputStream* pStream, OpcUa_Boolean bLastCall)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_OUTPUT(pStream, Flush, OpcUa_HttpsStream_Flush);

    if (pRecord == OpcUa_Null || !bLastCall)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_HttpsStream_Frame(pRecord, OpcUa_True);
}

/* Counts body data only: bytes read so far on an input, bytes accepted by Write on an output. Head
   and chunk framing are not included. */
OpcUa_StatusCode OpcUa_HttpsStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_ANY(pStream, GetPosition, OpcUa_HttpsStream_GetPosition);

    if (pRecord == OpcUa_Null || puPosition == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    *puPosition = OpcUa_HttpsStream_IsInput(pRecord) ? pRecord->BytesRead : pRecord->BodyLength;
    return OpcUa_Good;
}

/* Repositions a completed input stream. The received bytes still contain the chunk framing, so an
   offset cannot be computed and the walk starts again from the beginning, even for a short step
   forward. The cost grows with the position. */
OpcUa_StatusCode OpcUa_HttpsStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_ANY(pStream, SetPosition, OpcUa_HttpsStream_SetPosition);
    OpcUa_UInt32 uPassed = uPosition;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    if (!OpcUa_HttpsStream_IsInput(pRecord))
    {
        return OpcUa_BadNotSupported;
    }
    if (pRecord->State != OpcUa_HttpsStream_State_Complete)
    {
        return OpcUa_BadInvalidState;
    }
    /* The body is walked again from its start, skipping its framing. */
    OpcUa_HttpsStream_StartBody(pRecord, &pRecord->Reader);
    if (uPosition == OpcUa_StreamPosition_End)
    {
        /* Walking without a destination passes all data and returns its total, which is the new
           position. */
        uStatus = OpcUa_HttpsStream_WalkBody(pRecord, &pRecord->Reader, OpcUa_Null, &uPassed);
        pRecord->BytesRead = uPassed;
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
    }
    pRecord->BytesRead = 0;
    while (pRecord->BytesRead < uPosition)
    {
        /* WalkBody keeps to a count only when it has a destination, so the skipped bytes are
           copied here and dropped. Going to 600 takes rounds of 256, 256 and 88. */
        OpcUa_Byte skipped[256];
        OpcUa_UInt32 uCount = uPosition - pRecord->BytesRead < sizeof(skipped) ? uPosition - pRecord->BytesRead
                                                                               : (OpcUa_UInt32)sizeof(skipped);
        uStatus = OpcUa_HttpsStream_WalkBody(pRecord, &pRecord->Reader, skipped, &uCount);
        pRecord->BytesRead += uCount;
        /* A count of 0 means that the body ended before the position. The stream is then back at
           its start, not at its former position. A position equal to the body's length is still
           reached with Good. */
        if (OpcUa_IsBad(uStatus) || uCount == 0)
        {
            OpcUa_HttpsStream_StartBody(pRecord, &pRecord->Reader);
            pRecord->BytesRead = 0;
            return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BadEndOfStream;
        }
    }
    return OpcUa_Good;
}

/* Passes a buffer with its memory to the caller. From an input it takes the first receive buffer
   and closes the stream; from an output it takes the next body buffer with unsent bytes, and is
   called again until it returns BadNoData. It also works on a closed output, which is what
   CloseOrQueue relies on. */
OpcUa_StatusCode OpcUa_HttpsStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_ANY(pStream, DetachBuffer, OpcUa_HttpsStream_DetachBuffer);
    OpcUa_UInt32 i = 0;

    if (pRecord == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Set to false in both directions, so it does not tell whether an output has further buffers;
       the closing BadNoData does. */
    if (pbMoreData != OpcUa_Null)
    {
        *pbMoreData = OpcUa_False;
    }
    if (OpcUa_HttpsStream_IsInput(pRecord))
    {
        if (pRecord->BufferCount == 0)
        {
            return OpcUa_BadNoData;
        }
        /* The parsed head points into the buffer that leaves. */
        OpcUa_HttpsHeaderCollection_Delete(&pRecord->Headers);
        OpcUa_HttpsRequestLine_Clear(&pRecord->RequestLine);
        OpcUa_HttpsStatusLine_Clear(&pRecord->StatusLine);
        *pBuffer = pRecord->ReceiveBuffers[0];
        /* The caller gets the whole buffer with the head still in it, and the position at the
           first body byte, or at 0 if the headers were not finished. Chunk framing is not removed. */
        pBuffer->Position = pRecord->BodyStart;
        /* The memory now belongs to the caller. Without zeroing the slot, Delete would free it as
           well. */
        memset(&pRecord->ReceiveBuffers[0], 0, sizeof(OpcUa_Buffer));
        pRecord->State = OpcUa_HttpsStream_State_Created;
        /* Closed, so that DataReady, Read and SetPosition refuse from now on; their cursors refer
           to the buffer that has left. */
        pRecord->Closed = OpcUa_True;
        return OpcUa_Good;
    }
    for (i = 0; i < pRecord->BodyCount; ++i)
    {
        OpcUa_Buffer* pBody = &pRecord->BodyBuffers[i];

        /* Shows unsent bytes only after framing, since Write keeps position and end equal. Buffers
           that were sent completely or detached before are passed over, and the order of the bytes
           is kept. */
        if (pBody->Data != OpcUa_Null && pBody->EndOfData > pBody->Position)
        {
            *pBuffer = *pBody;
            memset(pBody, 0, sizeof(OpcUa_Buffer));
            return OpcUa_Good;
        }
    }
    return OpcUa_BadNoData;
}

/* For output streams that are not framed yet. Despite the name the bytes are copied, through
   Write, and may spread over further buffers. On success the caller's buffer is cleared; on
   failure the caller keeps it, but the former content of the last buffer is gone. */
OpcUa_StatusCode OpcUa_HttpsStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_ANY(pStream, AttachBuffer, OpcUa_HttpsStream_AttachBuffer);
    OpcUa_Buffer* pLast = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_HttpsStream_IsInput(pRecord))
    {
        return OpcUa_BadNotSupported;
    }
    if (pRecord->Closed || pRecord->Framed)
    {
        return OpcUa_BadInvalidState;
    }
    /* The last buffer's content gives way; the new bytes go in with the
     * stream's framing room around them. */
    pLast = &pRecord->BodyBuffers[pRecord->BodyCount - 1];
    /* The dropped bytes must leave the total before Write adds the new ones; otherwise the
       Content-Length would not match the body. */
    pRecord->BodyLength -= pLast->EndOfData - OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    pLast->Position = OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    pLast->EndOfData = OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM;
    /* Takes the bytes from the start of the memory to the end of data, whatever the buffer's
       position is. */
    uStatus = OpcUa_HttpsStream_Write(pStream, pBuffer->Data, pBuffer->Data != OpcUa_Null ? pBuffer->EndOfData : 0);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Buffer_Clear(pBuffer);
    }
    return uStatus;
}

/* Ends an output stream without losing bytes the socket does not take at once: what cannot be
   written now is appended to the caller's send queue. Good means sent or queued, so the caller
   sees no BadWouldBlock from the send itself. */
OpcUa_StatusCode OpcUa_HttpsStream_CloseOrQueue(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppSendQueue)
{
    OpcUa_HttpsStream* pRecord = OPCUA_HTTPSSTREAM_OUTPUT(pStream, Flush, OpcUa_HttpsStream_Flush);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppSendQueue == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* With bytes already waiting in the queue, writing directly would let this message overtake
       them. So the message is sent at once when the queue is empty, and otherwise framed without a
       write. */
    if (OpcUa_BufferList_IsEmpty(*ppSendQueue) || pRecord->Framed)
    {
        uStatus = OpcUa_HttpsStream_Close(pStream);
        /* Sent completely or failed: either way there is nothing to queue. Only a send that
           blocked goes on to the loop below. */
        if (uStatus != OpcUa_BadWouldBlock)
        {
            return uStatus;
        }
    }
    else
    {
        uStatus = OpcUa_HttpsStream_Frame(pRecord, OpcUa_False);
        /* Close is not called on this path because it would try to send, so the stream is marked
           closed here, also when framing failed. */
        pRecord->Closed = OpcUa_True;
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    for (;;)
    {
        OpcUa_BufferList* pElement = OpcUa_Null;

        /* Takes the remaining buffers from the stream one after the other and appends them in that
           order, until none with unsent bytes is left. If this fails midway, the elements appended
           before stay in the queue. */
        uStatus = OpcUa_BufferList_CreateFromStream(pStream, &pElement);
        if (uStatus == OpcUa_BadNoData)
        {
            return OpcUa_Good;
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        OpcUa_BufferList_Append(ppSendQueue, pElement);
    }
}
