/*
 * Manages the life of coder records and the states behind their slot 0. Create makes a prototype
 * from the type's template, Open then copies that prototype into a handle for one stream and
 * context, Close ends a handle, and Delete ends either. Record and state are separate allocations
 * that are made and freed together, and the signature in the state ties a record to its coder
 * type.
 */
#include "opcua_codecrecord.h"

#include <string.h>

#include "opcua_core.h"

/* Slot 0 of every record. */
static OpcUa_CodecState* OpcUa_CodecRecord_Slot0(const OpcUa_Void* pRecord)
{
    return *(OpcUa_CodecState* const*)pRecord;
}

/* pRecord must be null or point to readable memory that begins with a state pointer, because slot
   0 is followed before the signature can be compared. */
OpcUa_CodecState* OpcUa_CodecRecord_GetState(const OpcUa_CodecRecordType* pType, const OpcUa_Void* pRecord)
{
    OpcUa_CodecState* pState = OpcUa_Null;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pState = OpcUa_CodecRecord_Slot0(pRecord);
    return (pState != OpcUa_Null && pState->Signature == pType->Signature) ? pState : OpcUa_Null;
}

/* The caller works out bArguments and bSlot before the call, so an expression that looks into the
   record must itself cope with a null hRecord. *ppState is written only on Good. */
OpcUa_StatusCode OpcUa_CodecRecord_Enter(const OpcUa_CodecRecordType* pType,
                                         const OpcUa_Void* hRecord,
                                         OpcUa_Boolean bArguments,
                                         OpcUa_Boolean bSlot,
                                         OpcUa_CodecState** ppState)
{
    OpcUa_CodecState* pState = OpcUa_Null;

    if (hRecord == OpcUa_Null || !bArguments)
    {
        return OpcUa_BadInvalidArgument;
    }
    pState = OpcUa_CodecRecord_GetState(pType, hRecord);
    if (pState == OpcUa_Null || !bSlot)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    *ppState = pState;
    return OpcUa_Good;
}

/* A record copied from pSource with a new zeroed state in slot 0. */
static OpcUa_StatusCode OpcUa_CodecRecord_Make(const OpcUa_CodecRecordType* pType,
                                               const OpcUa_Void* pSource,
                                               OpcUa_Void** ppRecord)
{
    OpcUa_Void* pRecord = OpcUa_Memory_Alloc(pType->RecordSize);
    OpcUa_CodecState* pState = OpcUa_Memory_Alloc(pType->StateSize);

    *ppRecord = OpcUa_Null;
    if (pRecord == OpcUa_Null || pState == OpcUa_Null)
    {
        OpcUa_Memory_Free(pRecord);
        OpcUa_Memory_Free(pState);
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pRecord, pSource, pType->RecordSize);
    memset(pState, 0, pType->StateSize);
    pState->Signature = pType->Signature;
    pState->Record = pRecord;
    /* Must follow the record copy, which brought along the source's slot 0. In Open that is the
       prototype's state, and a handle still pointing to it would free it when closed. */
    memcpy(pRecord, &pState, sizeof(pState));
    *ppRecord = pRecord;
    return OpcUa_Good;
}

static OpcUa_Void OpcUa_CodecRecord_Free(OpcUa_Void* pRecord)
{
    /* Fetched first, because the way to the state is lost once the record is freed. A mutex is not
       deleted here. */
    OpcUa_CodecState* pState = OpcUa_CodecRecord_Slot0(pRecord);

    pState->Signature = 0;
    OpcUa_Memory_Free(pState);
    OpcUa_Memory_Free(pRecord);
}

OpcUa_StatusCode OpcUa_CodecRecord_Create(const OpcUa_CodecRecordType* pType, OpcUa_Void** ppRecord)
{
    OpcUa_CodecState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_CodecRecord_Make(pType, pType->Template, ppRecord);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pState = OpcUa_CodecRecord_Slot0(*ppRecord);
    /* The zeroed state from Make counts as open. This flag makes it a prototype, which Enter and
       Close refuse and Open requires. */
    pState->Closed = OpcUa_True;
    uStatus = OpcUa_Mutex_Create(&pState->Mutex);
    if (OpcUa_IsBad(uStatus))
    {
        /* No mutex exists yet, so freeing the two blocks undoes everything. */
        OpcUa_CodecRecord_Free(*ppRecord);
        *ppRecord = OpcUa_Null;
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_CodecRecord_Open(const OpcUa_CodecRecordType* pType,
                                        OpcUa_Void* pPrototype,
                                        OpcUa_Stream* pStream,
                                        OpcUa_MessageContext* pContext,
                                        OpcUa_Void** phRecord)
{
    OpcUa_CodecState* pPrototypeState = OpcUa_CodecRecord_GetState(pType, pPrototype);
    OpcUa_CodecState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (phRecord != OpcUa_Null)
    {
        *phRecord = OpcUa_Null;
    }
    if (pPrototypeState == OpcUa_Null || pStream == OpcUa_Null || pContext == OpcUa_Null || phRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Only a prototype has a mutex; a handle is refused before one is
     * needed. */
    if (!pPrototypeState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* Held while the prototype's slots are copied, and released below whether or not the copy
       succeeded. */
    OpcUa_Mutex_Lock(pPrototypeState->Mutex);
    /* The handle keeps whatever slots the prototype has. */
    uStatus = OpcUa_CodecRecord_Make(pType, pPrototype, phRecord);
    if (OpcUa_IsGood(uStatus))
    {
        pState = OpcUa_CodecRecord_Slot0(*phRecord);
        /* Only the pointers are kept, so the stream and context must outlive the handle. */
        pState->Stream = pStream;
        pState->Context = pContext;
        /* A stream of the other direction lends nothing to write into or
         * read from. */
        pState->Block = pStream->Type == pType->StreamType ? OpcUa_Stream_GetBlock(pStream) : OpcUa_Null;
    }
    OpcUa_Mutex_Unlock(pPrototypeState->Mutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_CodecRecord_Close(const OpcUa_CodecRecordType* pType, OpcUa_Void* hRecord)
{
    OpcUa_CodecState* pState = OpcUa_CodecRecord_GetState(pType, hRecord);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A prototype is deleted, not closed: closing it would lose its mutex. */
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    OpcUa_CodecRecord_Free(hRecord);
    return OpcUa_Good;
}

OpcUa_Boolean OpcUa_CodecRecord_Delete(const OpcUa_CodecRecordType* pType, OpcUa_Void* pRecord)
{
    OpcUa_CodecState* pState = OpcUa_CodecRecord_GetState(pType, pRecord);

    if (pState == OpcUa_Null)
    {
        return OpcUa_False;
    }
    /* Make's zeroing leaves a handle's mutex null, so this one path serves prototypes and handles.
       The mutex has to go before the state that holds it. */
    if (pState->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pState->Mutex);
    }
    OpcUa_CodecRecord_Free(pRecord);
    return OpcUa_True;
}
