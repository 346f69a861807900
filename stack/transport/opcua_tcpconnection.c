/*
 * Implements the client side of the OPC UA TCP transport behind the OpcUa_Connection function
 * table. Connect opens a socket whose events arrive in OpcUa_TcpConnection_SocketCallback: the
 * connect event sends a Hello, the Acknowledge that answers it makes the record Connected, and
 * from then on requests go out through BeginSendRequest and EndSendRequest while chunks read are
 * handed to the owner as events. State, limits, send queue and the partly read stream are shared
 * by callers and the network thread under the record's mutex. Events reach the owner through
 * OpcUa_TcpConnection_Notify, which releases its own lock before it calls.
 */
#include "opcua_tcpconnection.h"

#include <string.h>

#include "opcua_proxystub.h"
#include "opcua_socketeventname.h"
#include "opcua_tcpmessage.h"
#include "opcua_tcpstream.h"
#include "opcua_trace.h"

/* Read from the configuration at each call, so a changed value counts from the next Create,
   Connect or Hello on. */
static OpcUa_UInt32 OpcUa_TcpConnection_DefaultChunkSize(OpcUa_Void)
{
    return (OpcUa_UInt32)OpcUa_ProxyStub_g_Configuration.iTcpConnection_DefaultChunkSize;
}

/* The record behind an interface whose slot for the operation holds it, or
 * null. */
#define OPCUA_TCPCONNECTION_RECORD(xConnection, xSlot, xOperation)                                        \
    (((xConnection) != OpcUa_Null && (xConnection)->Handle != OpcUa_Null                                   \
      && (xConnection)->xSlot == (xOperation)                                                              \
      && ((OpcUa_TcpConnection*)(xConnection)->Handle)->SanityCheck == OpcUa_TcpConnection_Signature)      \
         ? (OpcUa_TcpConnection*)(xConnection)->Handle                                                     \
         : OpcUa_Null)

/* The sizes and limits a Hello offers, from the configuration; a connect
 * starts from them again. Until the Acknowledge states the server's, the
 * request limits are the same. */
static OpcUa_Void OpcUa_TcpConnection_ResetLimits(OpcUa_TcpConnection* pRecord)
{
    pRecord->ReceiveBufferSize = OpcUa_TcpConnection_DefaultChunkSize();
    pRecord->SendBufferSize = OpcUa_TcpConnection_DefaultChunkSize();
    /* Derived from the receive size, which therefore has to be set first. */
    OpcUa_TcpMessage_GetResponseLimits(pRecord->ReceiveBufferSize, &pRecord->ResponseMaxMessageSize,
                                       &pRecord->ResponseMaxChunkCount);
    pRecord->MaxMessageSize = pRecord->ResponseMaxMessageSize;
    pRecord->MaxChunkCount = pRecord->ResponseMaxChunkCount;
    pRecord->uProtocolVersion = 0;
    /* A message of the previous connection may have been cut off after some chunks; without this
       they would count towards the first response of the new one. */
    pRecord->uCurrentChunk = 0;
    pRecord->uMessageSize = 0;
}

/* Raises an event; the callback is read under the lock and called
 * without it. */
static OpcUa_Void OpcUa_TcpConnection_Notify(OpcUa_TcpConnection* pRecord,
                                             OpcUa_ConnectionEvent eEvent,
                                             OpcUa_InputStream** ppStream,
                                             OpcUa_StatusCode uStatus)
{
    OpcUa_Connection_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pCallbackData = OpcUa_Null;

    /* Callback and data are copied under one lock, so that a Connect replacing both cannot leave a
       mix of old and new. Holding the mutex during the call would block other threads for as long
       as the owner takes. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pfnCallback = pRecord->NotifyCallback;
    pCallbackData = pRecord->CallbackData;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    if (pfnCallback != OpcUa_Null)
    {
        /* The stream goes by address: an owner that wants to keep it nulls the pointer, and what
           is left non-null the read handler deletes afterwards. */
        pfnCallback(pRecord->pInterface, pCallbackData, eEvent, ppStream, OpcUa_Null, uStatus);
    }
}

/* Accepts a pointer that is already null, so callers can run it without asking whether the owner
   took the stream. */
static OpcUa_Void OpcUa_TcpConnection_DeleteStream(OpcUa_InputStream** ppStream)
{
    if (*ppStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppStream);
        OpcUa_Stream_Delete(ppStream);
    }
}

/* Closes the socket of a broken connection and tells the owner, once, with
 * the event and status given. */
static OpcUa_StatusCode OpcUa_TcpConnection_HandleFailure(OpcUa_TcpConnection* pRecord,
                                                          OpcUa_ConnectionEvent eEvent,
                                                          OpcUa_StatusCode uStatus)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_HandleDisconnect!\n");
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Test and change of state happen under one lock, so when a read and a write find the break at
       the same time, only the first raises an event and the other returns Good. ErrorReceived is
       not Disconnected: a socket that breaks after an Error message still gets its event. */
    if (pRecord->ConnectionState == OpcUa_TcpConnection_State_Disconnected)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Good;
    }
    if (pRecord->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRecord->Socket);
        pRecord->Socket = OpcUa_Null;
    }
    pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Raised after the state has changed and the lock is released, so the owner finds the
       connection already down, and a Connect made from the event is not refused because of its
       state. */
    OpcUa_TcpConnection_Notify(pRecord, eEvent, OpcUa_Null, uStatus);
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_TcpConnection_HandleDisconnect(OpcUa_TcpConnection* pRecord)
{
    return OpcUa_TcpConnection_HandleFailure(pRecord, OpcUa_ConnectionEvent_Disconnect, OpcUa_BadDisconnect);
}

/* BeginSendRequest gives this to each request's output stream, with the record as the handle, so
   that a broken socket noticed while sending ends the connection the same way a failed read does.
   A handle without the record's signature is ignored. */
OpcUa_Void OpcUa_TcpConnection_ConnectionDisconnectCB(OpcUa_Handle hConnection)
{
    OpcUa_TcpConnection* pRecord = (OpcUa_TcpConnection*)hConnection;

    if (pRecord == OpcUa_Null || pRecord->SanityCheck != OpcUa_TcpConnection_Signature)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_TcpConnection_ConnectionDisconnectCB: Connection %p is being reported as broken!\n",
                (OpcUa_Void*)pRecord);
    OpcUa_TcpConnection_HandleDisconnect(pRecord);
}

/* Encodes the offered sizes and the URL into a Hello and sends it, or queues what the socket does
   not take. The stream gets no disconnect callback, unlike those of requests; a failure comes back
   as the status. */
static OpcUa_StatusCode OpcUa_TcpConnection_SendHelloMessage(OpcUa_TcpConnection* pRecord, OpcUa_Socket hSocket)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_TcpMessage_Limits limits;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_TcpStream_CreateOutput(hSocket, OpcUa_TcpStream_MessageType_Hello, OpcUa_Null,
                                           OpcUa_TcpConnection_DefaultChunkSize(), OpcUa_Null, 0, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* A Hello states what this side accepts, hence the response limits here and not MaxMessageSize
       and MaxChunkCount, which bound requests. */
    limits.ProtocolVersion = pRecord->uProtocolVersion;
    limits.ReceiveBufferSize = pRecord->ReceiveBufferSize;
    limits.SendBufferSize = pRecord->SendBufferSize;
    limits.MaxMessageSize = pRecord->ResponseMaxMessageSize;
    limits.MaxChunkCount = pRecord->ResponseMaxChunkCount;
    uStatus = OpcUa_TcpMessage_EncodeHello(pStream, &limits, &pRecord->sURL);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "Requesting: SB:%u RB:%u\n", limits.SendBufferSize, limits.ReceiveBufferSize);
    if (OpcUa_IsGood(uStatus))
    {
        /* What stays in the queue goes out with a later write event. The handler of the
           Acknowledge relies on this queue to tell whether the Hello has left completely. */
        uStatus = OpcUa_TcpStream_CloseOrQueue(pStream, &pRecord->pSendQueue);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_Stream_Delete(&pStream);
    return uStatus;
}

/* Records the event's socket and starts the handshake. The state stays Connecting until the
   Acknowledge has been handled, so BeginSendRequest refuses requests until then. */
static OpcUa_StatusCode OpcUa_TcpConnection_ConnectEventHandler(OpcUa_TcpConnection* pRecord, OpcUa_Socket hSocket)
{
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->Socket = hSocket;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_TcpConnection_SendHelloMessage(pRecord, hSocket);
}

/* Applies the server's Acknowledge and reports the connect's outcome. */
static OpcUa_StatusCode OpcUa_TcpConnection_ProcessAcknowledgeMessage(OpcUa_TcpConnection* pRecord,
                                                                      OpcUa_InputStream* pStream)
{
    OpcUa_TcpMessage_Limits acknowledged;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Turns away a second Acknowledge or one outside the handshake. A queue that still holds bytes
       means the Hello is not out yet, so this cannot be the answer to it. */
    if (pRecord->ConnectionState != OpcUa_TcpConnection_State_Connecting
        || !OpcUa_BufferList_IsEmpty(pRecord->pSendQueue))
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Bad;
    }
    memset(&acknowledged, 0, sizeof(acknowledged));
    uStatus = OpcUa_TcpMessage_DecodeAcknowledge(pStream, &acknowledged);
    if (OpcUa_IsGood(uStatus))
    {
        pRecord->uProtocolVersion = acknowledged.ProtocolVersion;
        /* Only a size that leaves no room for a chunk's headers is refused;
         * larger sizes than the Hello's are the server's fault and harmless,
         * as each direction keeps to the smaller one. */
        if (acknowledged.ReceiveBufferSize < OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE
            || acknowledged.SendBufferSize < OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE)
        {
            uStatus = OpcUa_BadConnectionRejected;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Requests go in chunks the server can receive and keep to the
         * limits it states; responses keep to the Hello's, which the
         * server's send buffer does not change. Some servers read the
         * Acknowledge's send size as the client's: requests fit that too. */
        if (acknowledged.ReceiveBufferSize < pRecord->SendBufferSize)
        {
            pRecord->SendBufferSize = acknowledged.ReceiveBufferSize;
        }
        /* Example: the Hello offered 65536 and the Acknowledge states receive 16384 and send 8192.
           The test above lowers the request chunk size to 16384, this one to 8192. With the two
           values swapped the first test already gives 8192 and this one changes nothing. */
        if (acknowledged.SendBufferSize < pRecord->SendBufferSize)
        {
            pRecord->SendBufferSize = acknowledged.SendBufferSize;
        }
        /* Taken over as stated, even when larger than the Hello's values: they bound what the
           server receives and leave the response limits alone. */
        pRecord->MaxMessageSize = acknowledged.MaxMessageSize;
        pRecord->MaxChunkCount = acknowledged.MaxChunkCount;
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "Set:       SB:%u RB:%u\n", pRecord->SendBufferSize,
                    pRecord->ReceiveBufferSize);
    }
    /* Connected even when refused: the owner disconnects. */
    pRecord->ConnectionState = OpcUa_TcpConnection_State_Connected;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* A refused or undecodable Acknowledge is reported as a Connect event as well, with the Bad
       status. The state is set before, so the owner can begin its first request from within the
       event. Good is returned because the event has already carried the outcome. */
    OpcUa_TcpConnection_Notify(pRecord, OpcUa_ConnectionEvent_Connect, OpcUa_Null, uStatus);
    return OpcUa_Good;
}

/* Hands an Error message or a secure conversation chunk to the owner. */
static OpcUa_StatusCode OpcUa_TcpConnection_ProcessResponse(OpcUa_TcpConnection* pRecord, OpcUa_InputStream** ppStream)
{
    OpcUa_TcpInputStream* pInput = (OpcUa_TcpInputStream*)(*ppStream)->Handle;
    OpcUa_ConnectionEvent eEvent = OpcUa_ConnectionEvent_Response;
    const OpcUa_CharA* szExceeded = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* An abort ends the message before its final chunk, so both counters go back to 0 for the next
       one. The status stays Good, and the chunk still reaches the owner below, as a ResponseAbort. */
    if (pInput->IsAbort)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpConnection_ProcessResponse: Message aborted after %u chunks!\n",
                    pRecord->uCurrentChunk);
        pRecord->uCurrentChunk = 0;
        pRecord->uMessageSize = 0;
        eEvent = OpcUa_ConnectionEvent_ResponseAbort;
    }
    else
    {
        /* The counters live in the record because each chunk of a message arrives in its own call.
           They are held against the limits this side offered, not those the server stated for
           requests. */
        uStatus = OpcUa_TcpMessage_CountChunk(pInput->IsFinal, pInput->MessageLength, pRecord->ResponseMaxChunkCount,
                                              pRecord->ResponseMaxMessageSize, &pRecord->uCurrentChunk,
                                              &pRecord->uMessageSize, &szExceeded);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_ProcessResponse: %s limit exceeded!\n",
                        szExceeded);
        }
        else if (!pInput->IsFinal)
        {
            eEvent = OpcUa_ConnectionEvent_ResponsePartial;
        }
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* A chunk over a limit is not handed on: the owner gets a Response event with the Bad status
       and no stream, and the read handler deletes the chunk. Good is returned, as the failure has
       been reported. */
    if (OpcUa_IsNotGood(uStatus))
    {
        OpcUa_TcpConnection_Notify(pRecord, eEvent, OpcUa_Null, uStatus);
        return OpcUa_Good;
    }

    if (pInput->MessageType == OpcUa_TcpStream_MessageType_Error)
    {
        OpcUa_StatusCode uError = OpcUa_Good;
        OpcUa_String sReason;

        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_ProcessResponse: Error Message!\n");
        /* Initialised before decoding, so that it can be cleared or kept whichever way the
           decoding ends. */
        OpcUa_String_Initialize(&sReason);
        uStatus = OpcUa_TcpMessage_DecodeError(
            *ppStream, &uError, &sReason, (OpcUa_UInt32)OpcUa_ProxyStub_g_Configuration.iSerializer_MaxStringLength);
        if (OpcUa_IsBad(uStatus))
        {
            /* Still the server's last word: the owner learns of it now
             * rather than waiting for its time-out, with the status when
             * that much was readable. */
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_TcpConnection_ProcessResponse: Error message not decodable (0x%08X)!\n", uStatus);
            /* The status may have been read before the reason failed to decode. A Bad one is kept,
               as it says more than the decoding failure; otherwise BadDecodingError takes its
               place. */
            if (!OpcUa_IsBad(uError))
            {
                uError = OpcUa_BadDecodingError;
            }
            OpcUa_String_Clear(&sReason);
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_ProcessResponse: Status 0x%08x!\n", uError);
        /* The length is passed as the precision as well, so the trace does not depend on a
           terminating zero. */
        if (OpcUa_String_StrSize(&sReason) > 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_ProcessResponse: Reason: %*.*s\n",
                        (int)OpcUa_String_StrSize(&sReason), (int)OpcUa_String_StrSize(&sReason),
                        OpcUa_String_GetRawString(&sReason));
        }
        /* An Error message ends the connection whatever its status claims:
         * every owner hears of it as the transport's own failure, the server's words kept. */
        if (!OpcUa_IsBad(uError))
        {
            uError = OpcUa_BadCommunicationError;
        }
        /* Kept before the owner hears of the error, so that it can tell
         * its own caller why the server gave up. */
        OpcUa_Mutex_Lock(pRecord->Mutex);
        /* In this state socket events are still handled, but BeginSendRequest refuses new
           requests. The record has to become Disconnected before Connect accepts it again. */
        pRecord->ConnectionState = OpcUa_TcpConnection_State_ErrorReceived;
        OpcUa_String_Clear(&pRecord->ErrorReason);
        /* The struct copy moves the text into the record, so sReason must not be cleared after
           this. The previous reason is cleared first, or its text would leak. */
        pRecord->ErrorReason = sReason;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_TcpConnection_Notify(pRecord, OpcUa_ConnectionEvent_UnexpectedError, OpcUa_Null, uError);
        return OpcUa_Good;
    }
    if (pInput->MessageType == OpcUa_TcpStream_MessageType_SecureChannel)
    {
        /* The owner reads from the chunk header on. */
        OpcUa_Stream_SetPosition(*ppStream, 0);
        /* The event is Response for a final chunk, ResponsePartial for one with more to follow and
           ResponseAbort for an abort, so the owner can assemble the message without reading the
           flags itself. */
        OpcUa_TcpConnection_Notify(pRecord, eEvent, ppStream, OpcUa_Good);
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ERROR: Message Type %d cannot be handled!\n", (int)pInput->MessageType);
    return OpcUa_BadInternalError;
}

/* Changes nothing: it names the statuses it knows in the trace and prints others as a number. */
static OpcUa_Void OpcUa_TcpConnection_TraceReadFailure(OpcUa_StatusCode uStatus, OpcUa_Socket hSocket)
{
    switch (uStatus)
    {
    case OpcUa_BadDecodingError:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: OpcUa_BadDecodingError on socket %p!\n",
                    hSocket);
        break;
    case OpcUa_BadDisconnect:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: OpcUa_BadDisconnect on socket %p!\n",
                    hSocket);
        break;
    case OpcUa_BadCommunicationError:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpConnection_ReadEventHandler: OpcUa_BadCommunicationError on socket %p!\n", hSocket);
        break;
    case OpcUa_BadConnectionClosed:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpConnection_ReadEventHandler: OpcUa_BadConnectionClosed on socket %p!\n", hSocket);
        break;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: Bad (%x) status on socket %p!\n",
                    uStatus, hSocket);
        break;
    }
}

/* Reads on one chunk per event and, once it is complete, hands it to the handler for its message
   type. An unfinished chunk waits in IncomingStream for the next read event; a finished one leaves
   the record before it is processed. */
static OpcUa_StatusCode OpcUa_TcpConnection_ReadEventHandler(OpcUa_TcpConnection* pRecord, OpcUa_Socket hSocket)
{
    OpcUa_InputStream* pStream = OpcUa_Null;
    OpcUa_TcpStream_MessageType eMessageType = OpcUa_TcpStream_MessageType_Unknown;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* A chunk may take several read events: if the first brings only part of it, the stream stays
       here and the next event reads on in the same one. A new stream is created only when none is
       pending. */
    if (pRecord->IncomingStream == OpcUa_Null)
    {
        /* Chunks are as large as the Hello offered to receive. */
        uStatus = OpcUa_TcpStream_CreateInput(hSocket, pRecord->ReceiveBufferSize, &pRecord->IncomingStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Mutex_Unlock(pRecord->Mutex);
            return uStatus;
        }
    }
    uStatus = OpcUa_TcpStream_DataReady(pRecord->IncomingStream);
    /* An incomplete chunk is no failure, so the socket callback gets Good and the stream is kept. */
    if (uStatus == OpcUa_GoodCallAgain)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpConnection_ReadEventHandler: CallAgain result for stream %p on socket %p!\n",
                    (OpcUa_Void*)pRecord->IncomingStream, hSocket);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Good;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* An Error message too large to read is still the server's last
         * word: the owner hears of it as of one it could read, not as of a
         * connection that broke. */
        const OpcUa_Boolean bErrorTooLarge =
            uStatus == OpcUa_BadRequestTooLarge
            && ((OpcUa_TcpInputStream*)pRecord->IncomingStream->Handle)->MessageType
                   == OpcUa_TcpStream_MessageType_Error;

        /* The message type had to be read above, since this frees the stream that holds it.
           Nulling the record's pointer also keeps a later read from going on with a failed chunk. */
        OpcUa_TcpConnection_DeleteStream(&pRecord->IncomingStream);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_TcpConnection_TraceReadFailure(uStatus, hSocket);
        if (bErrorTooLarge)
        {
            /* Called after the unlock, because it takes the mutex itself. It closes the socket
               too, since the unread rest of the message would make the following bytes
               meaningless. */
            return OpcUa_TcpConnection_HandleFailure(pRecord, OpcUa_ConnectionEvent_UnexpectedError,
                                                     OpcUa_BadTcpMessageTooLarge);
        }
        return OpcUa_TcpConnection_HandleDisconnect(pRecord);
    }
    /* The next read starts a new chunk. */
    pStream = pRecord->IncomingStream;
    /* From here the local pointer owns the stream. The handlers can then take the mutex
       themselves, and the owner's callback runs outside this function's lock. */
    pRecord->IncomingStream = OpcUa_Null;
    OpcUa_Mutex_Unlock(pRecord->Mutex);

    eMessageType = ((OpcUa_TcpInputStream*)pStream->Handle)->MessageType;
    switch (eMessageType)
    {
    case OpcUa_TcpStream_MessageType_Acknowledge:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: MessageType ACKNOWLEDGE\n");
        /* Gets the stream by value and cannot keep it, so the delete below always releases it. */
        uStatus = OpcUa_TcpConnection_ProcessAcknowledgeMessage(pRecord, pStream);
        break;
    case OpcUa_TcpStream_MessageType_Error:
    case OpcUa_TcpStream_MessageType_SecureChannel:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: MessageType MESSAGE\n");
        uStatus = OpcUa_TcpConnection_ProcessResponse(pRecord, &pStream);
        break;
    /* The status is left as the read gave it: a chunk of another type is dropped with its stream
       and the connection goes on. */
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_ReadEventHandler: Invalid MessageType (%d)\n",
                    (int)eMessageType);
        break;
    }
    /* A stream the owner did not take stays the connection's. */
    OpcUa_TcpConnection_DeleteStream(&pStream);
    return uStatus;
}

/* Sends queued elements for as long as the socket takes them, then tells the owner that the queue
   is empty. The outer loop runs again when the owner queued more during that event. */
static OpcUa_StatusCode OpcUa_TcpConnection_WriteEventHandler(OpcUa_TcpConnection* pRecord, OpcUa_Socket hSocket)
{
    OpcUa_UInt32 uWritten = 0;
    OpcUa_Boolean bMore = OpcUa_True;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    while (bMore)
    {
        OpcUa_Mutex_Lock(pRecord->Mutex);
        /* The mutex is held for the whole run, so nothing can be put between two elements of the
           queue while they go out. */
        while (!OpcUa_BufferList_IsEmpty(pRecord->pSendQueue))
        {
            uStatus = OpcUa_BufferList_WriteFirst(hSocket, &pRecord->pSendQueue, &uWritten, OpcUa_Null);
            /* Stops for a failure and for GoodCallAgain alike; the two are told apart once the
               mutex is released. */
            if (uStatus != OpcUa_Good)
            {
                break;
            }
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_WriteEventHandler: data sent!\n");
        }
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        if (OpcUa_IsBad(uStatus))
        {
            /* The connection is lost, whatever the owner asked for. */
            OpcUa_TcpConnection_HandleDisconnect(pRecord);
            return uStatus;
        }
        /* The socket is full. The first element has kept its new position and the next write event
           continues there. The owner gets no AsyncWriteComplete yet, as bytes are still waiting. */
        if (uStatus == OpcUa_GoodCallAgain)
        {
            /* Holds the count of the last write only; elements sent earlier in this run are not
               included. */
            if (uWritten == 0)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpConnection_WriteEventHandler: no data sent\n");
            }
            return OpcUa_GoodCallAgain;
        }
        /* Raised once per emptied queue and not per element: two queued elements give one event.
           If the owner adds a third during it, the loop sends that and raises a second event. A
           write event that finds nothing queued raises it too. */
        OpcUa_TcpConnection_Notify(pRecord, OpcUa_ConnectionEvent_AsyncWriteComplete, OpcUa_Null, OpcUa_Good);
        /* The owner may have queued more during the event. */
        OpcUa_Mutex_Lock(pRecord->Mutex);
        bMore = !OpcUa_BufferList_IsEmpty(pRecord->pSendQueue);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    return OpcUa_Good;
}

/* A socket error, or a TCP connect that failed. */
static OpcUa_StatusCode OpcUa_TcpConnection_ExceptEventHandler(OpcUa_TcpConnection* pRecord, OpcUa_Socket hSocket)
{
    /* A connect that fails before any Hello also ends here, so the owner must expect
       UnexpectedError as an outcome of Connect, besides a Connect event with a Bad status. The
       state is Disconnected before the event is raised. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->ConnectionState != OpcUa_TcpConnection_State_Disconnected)
    {
        pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
    }
    OpcUa_Socket_Close(hSocket);
    pRecord->Socket = OpcUa_Null;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_TcpConnection_Notify(pRecord, OpcUa_ConnectionEvent_UnexpectedError, OpcUa_Null, OpcUa_BadCommunicationError);
    return OpcUa_Good;
}

/* Entry point for the events of the socket that Connect created, with the record as user data. It
   filters by signature and state and passes the event to one handler. A handler's Bad status is
   traced and returned; telling the owner is up to the handlers. */
OpcUa_StatusCode OpcUa_TcpConnection_SocketCallback(OpcUa_Socket hSocket,
                                                    OpcUa_UInt32 uSocketEvent,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_UInt16 uPort,
                                                    OpcUa_Boolean bIsSsl)
{
    OpcUa_TcpConnection* pRecord = (OpcUa_TcpConnection*)pUserData;
    OpcUa_TcpConnection_State eState = OpcUa_TcpConnection_State_Disconnected;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)bIsSsl;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_TcpConnection_SocketCallback: Socket(%p), Port(%d), Data(%p), Event(%s)\n",
                hSocket, (int)uPort, pUserData, OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_False));
    if (pRecord == OpcUa_Null || pRecord->SanityCheck != OpcUa_TcpConnection_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The state is only a snapshot, since the handlers run without this lock. A handler that
       depends on the state tests it again, as the one for the Acknowledge does. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    eState = pRecord->ConnectionState;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Events still under way when the connection went down are dropped here. ErrorReceived is let
       through, so that the server's close after an Error message is still noticed by a failing
       read. */
    if (eState != OpcUa_TcpConnection_State_Connecting && eState != OpcUa_TcpConnection_State_Connected
        && eState != OpcUa_TcpConnection_State_ErrorReceived)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    " * OpcUa_TcpConnection_SocketCallback: Ignoring Socket(%p) Event(%s) due state %u!\n", hSocket,
                    OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_False), (OpcUa_UInt32)eState);
        return OpcUa_Good;
    }
    switch (uSocketEvent)
    {
    case OPCUA_SOCKET_READ_EVENT:
        uStatus = OpcUa_TcpConnection_ReadEventHandler(pRecord, hSocket);
        break;
    case OPCUA_SOCKET_WRITE_EVENT:
        uStatus = OpcUa_TcpConnection_WriteEventHandler(pRecord, hSocket);
        break;
    case OPCUA_SOCKET_EXCEPT_EVENT:
        uStatus = OpcUa_TcpConnection_ExceptEventHandler(pRecord, hSocket);
        break;
    case OPCUA_SOCKET_CONNECT_EVENT:
        uStatus = OpcUa_TcpConnection_ConnectEventHandler(pRecord, hSocket);
        break;
    default:
        /* A peer's close reaches the connection as a failing read. */
        break;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_SocketCallback: Handler returned error 0x%08X!\n",
                    uStatus);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_TcpConnection_SocketCallback: Event Handler returned.\n");
    return uStatus;
}

/* Builds the record and the interface that points to it. Nothing is connected yet; the network
   side is only prepared, and the caller gives both back through the interface's Delete. */
OpcUa_StatusCode OpcUa_TcpConnection_Create(OpcUa_Connection** ppConnection)
{
    OpcUa_TcpConnection* pRecord = OpcUa_Null;
    OpcUa_Connection* pInterface = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    pRecord = OpcUa_Memory_Alloc(sizeof(OpcUa_TcpConnection));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The failure branch below depends on the zeroes: a mutex that is still null was never created
       and must not be deleted. */
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->SanityCheck = OpcUa_TcpConnection_Signature;
    pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
    /* Gives GetReceiveBufferSize a useful answer before the first Connect. */
    OpcUa_TcpConnection_ResetLimits(pRecord);
    OpcUa_String_Initialize(&pRecord->sURL);
    OpcUa_String_Initialize(&pRecord->ErrorReason);
    uStatus = OpcUa_Mutex_Create(&pRecord->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        pInterface = OpcUa_Memory_Alloc(sizeof(OpcUa_Connection));
        uStatus = pInterface != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        memset(pInterface, 0, sizeof(*pInterface));
        /* Created last, so the failure branch never has a socket manager to delete. A new step
           that can fail after this one would have to add that. */
        uStatus = OpcUa_SocketManager_Create(&pRecord->SocketManager, 1, 0);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pInterface);
        if (pRecord->Mutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pRecord->Mutex);
        }
        OpcUa_Memory_Free(pRecord);
        return uStatus;
    }
    pInterface->Handle = pRecord;
    /* The slots also identify the transport: each operation compares its slot with itself before
       it trusts Handle. An interface whose slot holds another function is answered with
       BadInvalidArgument by the operation of this transport. */
    pInterface->Connect = OpcUa_TcpConnection_Connect;
    pInterface->Disconnect = OpcUa_TcpConnection_Disconnect;
    pInterface->BeginSendRequest = OpcUa_TcpConnection_BeginSendRequest;
    pInterface->EndSendRequest = OpcUa_TcpConnection_EndSendRequest;
    pInterface->AbortSendRequest = OpcUa_TcpConnection_AbortSendRequest;
    pInterface->GetReceiveBufferSize = OpcUa_TcpConnection_GetReceiveBufferSize;
    pInterface->Delete = OpcUa_TcpConnection_Delete;
    pInterface->AddToSendQueue = OpcUa_TcpConnection_AddToSendQueue;
    /* The way back from the record: events name this interface to the owner, and Delete frees it
       together with the record. */
    pRecord->pInterface = pInterface;
    *ppConnection = pInterface;
    return OpcUa_Good;
}

/* Starts connecting and returns before the outcome is known. Credential and time-out are ignored,
   so an owner that wants to limit the wait must do so itself. */
OpcUa_StatusCode OpcUa_TcpConnection_Connect(OpcUa_Connection* pConnection,
                                             OpcUa_String* sUrl,
                                             OpcUa_ClientCredential* pCredential,
                                             OpcUa_UInt32 uTimeout,
                                             OpcUa_Connection_EventCallback* pfnCallback,
                                             OpcUa_Void* pCallbackData)
{
    OpcUa_TcpConnection* pRecord = OPCUA_TCPCONNECTION_RECORD(pConnection, Connect, OpcUa_TcpConnection_Connect);
    OpcUa_Socket hSocket = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)pCredential;
    (void)uTimeout;
    if (pRecord == OpcUa_Null || OpcUa_String_IsNull(sUrl) || pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Held until the new socket is stored. An event that arrives on the network thread meanwhile
       waits at the socket callback's lock and then finds a complete record. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->ConnectionState != OpcUa_TcpConnection_State_Disconnected)
    {
        /* Its one socket is taken. */
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    /* Callback and state must be in place before the socket exists, since its first event may
       follow at once. */
    pRecord->NotifyCallback = pfnCallback;
    pRecord->CallbackData = pCallbackData;
    pRecord->ConnectionState = OpcUa_TcpConnection_State_Connecting;
    OpcUa_TcpConnection_ResetLimits(pRecord);
    /* Left from the connection before: nothing of it belongs to this one. */
    OpcUa_TcpConnection_DeleteStream(&pRecord->IncomingStream);
    OpcUa_BufferList_Delete(&pRecord->pSendQueue);
    OpcUa_String_Clear(&pRecord->ErrorReason);
    /* The record keeps its own copy, because the Hello needs the URL later, when the caller's
       string may be gone. */
    uStatus = OpcUa_String_StrnCpy(&pRecord->sURL, sUrl, OpcUa_String_All);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SocketManager_CreateClient(pRecord->SocketManager, OpcUa_String_GetRawString(&pRecord->sURL), 0,
                                                   OpcUa_Null, OpcUa_Null, OpcUa_Null,
                                                   OpcUa_TcpConnection_SocketCallback, OpcUa_Null, pRecord, &hSocket);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Back to Disconnected, so that Connect can be tried again. No event is raised for this
           failure; the return value is all the caller gets. */
        pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return uStatus;
    }
    pRecord->Socket = hSocket;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Says only that the attempt is under way. The result follows as a Connect event, or as an
       UnexpectedError or Disconnect event when the socket fails first. */
    return OpcUa_GoodCompletesAsynchronously;
}

/* Takes the connection down at the caller's wish. The send queue and a partly read chunk stay in
   the record; the next Connect or Delete disposes of them. */
OpcUa_StatusCode OpcUa_TcpConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete)
{
    OpcUa_TcpConnection* pRecord = OPCUA_TCPCONNECTION_RECORD(pConnection, Disconnect, OpcUa_TcpConnection_Disconnect);
    OpcUa_Connection_EventCallback* pfnCallback = OpcUa_Null;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Also the answer when the connection broke by itself just before: the owner has its event
       from then and gets no second one. */
    if (pRecord->ConnectionState == OpcUa_TcpConnection_State_Disconnected)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    /* Set before the close, so that events the close sets off are ignored by the socket callback. */
    pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
    if (pRecord->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRecord->Socket);
        pRecord->Socket = OpcUa_Null;
    }
    pfnCallback = pRecord->NotifyCallback;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    if (!bNotifyOnComplete)
    {
        return OpcUa_Good;
    }
    /* Matters only to a caller that asked for the event. The connection is already down at this
       point, whatever is returned. */
    if (pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Runs on the caller's thread, before this function returns. Good tells a wanted disconnect
       from a broken one, which reports BadDisconnect. */
    OpcUa_TcpConnection_Notify(pRecord, OpcUa_ConnectionEvent_Disconnect, OpcUa_Null, OpcUa_Good);
    return OpcUa_Good;
}

/* Opens an output stream for one request. The caller writes into it and gives it back through
   EndSendRequest or AbortSendRequest, one of which must follow. */
OpcUa_StatusCode OpcUa_TcpConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_TcpConnection* pRecord =
        OPCUA_TCPCONNECTION_RECORD(pConnection, BeginSendRequest, OpcUa_TcpConnection_BeginSendRequest);
    /* Stays the answer when the state is not Connected, so a request before the Acknowledge or
       after an Error message gets BadConnectionClosed. */
    OpcUa_StatusCode uStatus = OpcUa_BadConnectionClosed;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppOutputStream = OpcUa_Null;
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->ConnectionState == OpcUa_TcpConnection_State_Connected)
    {
        /* The stream takes the negotiated values as they are now: chunks no larger than the server
           receives and no more of them than it allows. */
        uStatus = OpcUa_TcpStream_CreateOutput(pRecord->Socket, OpcUa_TcpStream_MessageType_SecureChannel, OpcUa_Null,
                                               pRecord->SendBufferSize, OpcUa_TcpConnection_ConnectionDisconnectCB,
                                               pRecord->MaxChunkCount, ppOutputStream);
    }
    /* True only when a stream was created. Its hConnection must be the record and not the
       interface, because the disconnect callback casts the handle to the record and checks its
       signature. */
    if (OpcUa_IsGood(uStatus))
    {
        ((OpcUa_TcpOutputStream*)(*ppOutputStream)->Handle)->hConnection = pRecord;
        OpcUa_TcpStream_SetMaxMessageSize(*ppOutputStream, pRecord->MaxMessageSize);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

/* Sends a finished request and ends its stream. The response arrives through the callback given to
   Connect; the time-out and callback passed here are not used. */
OpcUa_StatusCode OpcUa_TcpConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                    OpcUa_OutputStream** ppOutputStream,
                                                    OpcUa_UInt32 uTimeout,
                                                    OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                    OpcUa_Void* pCallbackData)
{
    OpcUa_TcpConnection* pRecord =
        OPCUA_TCPCONNECTION_RECORD(pConnection, EndSendRequest, OpcUa_TcpConnection_EndSendRequest);
    OpcUa_StatusCode uStatus = OpcUa_BadConnectionClosed;

    (void)uTimeout;
    (void)pfnCallback;
    (void)pCallbackData;
    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null || *ppOutputStream == OpcUa_Null
        || (*ppOutputStream)->Handle == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Tested again, as the connection may have gone down since BeginSendRequest. The request is
       then dropped unsent with BadConnectionClosed. */
    if (pRecord->ConnectionState == OpcUa_TcpConnection_State_Connected)
    {
        /* Done under the mutex, which guards the queue: bytes the socket does not take now must
           line up behind those already waiting, or requests would get mixed on the wire. */
        uStatus = OpcUa_TcpStream_CloseOrQueue(*ppOutputStream, &pRecord->pSendQueue);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_TcpConnection_EndSendRequest: close failed! 0x%08X \n", uStatus);
        }
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Happens whether or not the request was sent. Once the arguments were accepted, the caller
       must neither use the stream again nor abort it. */
    OpcUa_Stream_Delete(ppOutputStream);
    return uStatus;
}

/* Gives up a request that was begun. Status and reason are not used and no message is sent for
   them. Without a stream there is nothing to abort and the result is Good. */
OpcUa_StatusCode OpcUa_TcpConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_StatusCode uStatus,
                                                      OpcUa_String* sReason,
                                                      OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_TcpConnection* pRecord =
        OPCUA_TCPCONNECTION_RECORD(pConnection, AbortSendRequest, OpcUa_TcpConnection_AbortSendRequest);

    (void)uStatus;
    (void)sReason;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (ppOutputStream != OpcUa_Null && *ppOutputStream != OpcUa_Null)
    {
        if ((*ppOutputStream)->Handle == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
        /* Only deleted and not closed first, as closing is the step by which EndSendRequest sends
           what was written. */
        OpcUa_Stream_Delete(ppOutputStream);
    }
    return OpcUa_Good;
}

/* Reports the size offered in the Hello. The Acknowledge does not lower it; only the request
   side's SendBufferSize is adjusted then. */
OpcUa_StatusCode OpcUa_TcpConnection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize)
{
    OpcUa_TcpConnection* pRecord =
        OPCUA_TCPCONNECTION_RECORD(pConnection, GetReceiveBufferSize, OpcUa_TcpConnection_GetReceiveBufferSize);

    if (pRecord == OpcUa_Null || puSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    *puSize = pRecord->ReceiveBufferSize;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_Good;
}

/* Takes over a chain of prepared buffers but writes nothing itself; they go out with the next
   write event. The state is not tested: what is queued while disconnected is dropped by the next
   Connect. When the arguments are refused, the chain remains the caller's. */
OpcUa_StatusCode OpcUa_TcpConnection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                    OpcUa_BufferList* pBufferList,
                                                    OpcUa_UInt32 uFlags)
{
    OpcUa_TcpConnection* pRecord =
        OPCUA_TCPCONNECTION_RECORD(pConnection, AddToSendQueue, OpcUa_TcpConnection_AddToSendQueue);

    (void)uFlags;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    OpcUa_BufferList_Append(&pRecord->pSendQueue, pBufferList);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_Good;
}

/* Gives the caller a copy of the text from the server's last Error message, which the caller then
   clears. The text stays available after a disconnect, until the next Connect or another Error
   message replaces it. */
OpcUa_StatusCode OpcUa_TcpConnection_GetErrorReason(OpcUa_Connection* pConnection, OpcUa_String* pReason)
{
    /* This function has no slot of its own in the interface, so the Delete slot serves to
       recognise the transport. */
    OpcUa_TcpConnection* pRecord = OPCUA_TCPCONNECTION_RECORD(pConnection, Delete, OpcUa_TcpConnection_Delete);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pReason == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Overwrites whatever the string held without freeing it, so the caller must pass one that
       owns no text. With no reason stored it stays in this state and the result is Good. */
    OpcUa_String_Initialize(pReason);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (!OpcUa_String_IsNull(&pRecord->ErrorReason))
    {
        uStatus = OpcUa_String_StrnCpy(pReason, &pRecord->ErrorReason, OpcUa_String_All);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

/* Ends the connection without an event and frees record and interface. The order matters: refuse
   further events, stop the network thread, and only then release what its handlers use. An
   interface of another transport is left alone, its pointer unchanged. */
OpcUa_Void OpcUa_TcpConnection_Delete(OpcUa_Connection** ppConnection)
{
    OpcUa_TcpConnection* pRecord = OpcUa_Null;

    if (ppConnection == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_TCPCONNECTION_RECORD(*ppConnection, Delete, OpcUa_TcpConnection_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->ConnectionState != OpcUa_TcpConnection_State_Disconnected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpConnection_Delete: Rude disconnect!\n");
        /* From here on the socket callback ignores events that have not yet passed its state test. */
        pRecord->ConnectionState = OpcUa_TcpConnection_State_Disconnected;
    }
    if (pRecord->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRecord->Socket);
        pRecord->Socket = OpcUa_Null;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpConnection_Delete: Stopping communication.\n");
    /* The mutex must be free before the network thread is joined: a handler may be waiting for it,
       and each side would then wait for the other. For the same reason the owner must not call
       Delete from an event raised on that thread. */
    OpcUa_Mutex_Unlock(pRecord->Mutex);

    /* Joins the network thread: no event is handled after this. */
    OpcUa_SocketManager_Delete(&pRecord->SocketManager);

    OpcUa_Mutex_Lock(pRecord->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpConnection_Delete: Communication stopped.\n");
    OpcUa_String_Clear(&pRecord->sURL);
    OpcUa_String_Clear(&pRecord->ErrorReason);
    /* Left over when the connection ended in the middle of a chunk, as neither a disconnect nor a
       failure elsewhere clears the pending stream. */
    if (pRecord->IncomingStream != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_TcpConnection_Delete: INVALID STATE! Active Streams! Internal Error!\n");
        OpcUa_TcpConnection_DeleteStream(&pRecord->IncomingStream);
    }
    OpcUa_BufferList_Delete(&pRecord->pSendQueue);
    /* Cleared before the memory goes, after everything that needed a valid record is done. */
    pRecord->SanityCheck = 0;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_Mutex_Delete(&pRecord->Mutex);
    /* Create allocated the interface separately, so it needs its own free, and before the record,
       which holds the pointer to it. */
    OpcUa_Memory_Free(pRecord->pInterface);
    OpcUa_Memory_Free(pRecord);
    *ppConnection = OpcUa_Null;
}
