/*
 * Sets up and releases keys, signatures and sets of three keys. A key's Type decides whether its
 * data is a block of bytes to free or a handle that goes to the key's own callback. Initialize
 * must run on a new record before Clear, which acts on the pointers it finds.
 */
#include "opcua_key.h"

#include "opcua_core.h"

static OpcUa_Void OpcUa_Key_ClearBytes(OpcUa_ByteString* pBytes)
{
    OpcUa_Memory_Free(pBytes->Data);
    pBytes->Data = OpcUa_Null;
    /* A length of -1 with null data marks a null ByteString, which differs from an empty one of
       length 0. */
    pBytes->Length = -1;
}

OpcUa_Key* OpcUa_Key_Initialize(OpcUa_Key* pKey)
{
    if (pKey == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Overwrites the fields without releasing anything, so a key in use has to be cleared first. */
    pKey->Type = 0;
    pKey->Key.Length = -1;
    pKey->Key.Data = OpcUa_Null;
    pKey->fpClearHandle = OpcUa_Null;
    pKey->pContexts = OpcUa_Null;
    pKey->fpClearContexts = OpcUa_Null;
    return pKey;
}

OpcUa_Void OpcUa_Key_Clear(OpcUa_Key* pKey)
{
    if (pKey == OpcUa_Null)
    {
        return;
    }
    /* The contexts go first, while Type and the key data are still in place, because the callback
       is given the whole key. */
    if (pKey->pContexts != OpcUa_Null && pKey->fpClearContexts != OpcUa_Null)
    {
        pKey->fpClearContexts(pKey);
    }
    pKey->pContexts = OpcUa_Null;
    pKey->fpClearContexts = OpcUa_Null;
    if (pKey->Type >= OpcUa_Key_FirstHandleType)
    {
        if (pKey->fpClearHandle != OpcUa_Null)
        {
            pKey->fpClearHandle(pKey);
        }
        /* The handle is gone either way; a pointer to it must not stay. */
        pKey->Key.Data = OpcUa_Null;
        pKey->Key.Length = -1;
    }
    else
    {
        /* Below the handle types, Data is heap memory owned by the key, so it must have come from
           the stack's allocator. */
        OpcUa_Key_ClearBytes(&pKey->Key);
    }
    /* Reset last, since the branch above needs the old type to choose how to release the data. */
    pKey->Type = 0;
}

OpcUa_Signature* OpcUa_Signature_Initialize(OpcUa_Signature* pSignature)
{
    if (pSignature == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pSignature->Algorithm = 0;
    pSignature->Signature.Length = -1;
    pSignature->Signature.Data = OpcUa_Null;
    return pSignature;
}

OpcUa_Void OpcUa_Signature_Clear(OpcUa_Signature* pSignature)
{
    if (pSignature == OpcUa_Null)
    {
        return;
    }
    OpcUa_Key_ClearBytes(&pSignature->Signature);
    pSignature->Algorithm = 0;
}

OpcUa_Void OpcUa_SecurityKeyset_Initialize(OpcUa_SecurityKeyset* pKeyset)
{
    if (pKeyset == OpcUa_Null)
    {
        return;
    }
    OpcUa_Key_Initialize(&pKeyset->SigningKey);
    OpcUa_Key_Initialize(&pKeyset->EncryptionKey);
    OpcUa_Key_Initialize(&pKeyset->InitializationVector);
}

OpcUa_Void OpcUa_SecurityKeyset_Clear(OpcUa_SecurityKeyset* pKeyset)
{
    if (pKeyset == OpcUa_Null)
    {
        return;
    }
    /* Each key is released by its own Type and callbacks, so one set may mix byte keys and
       handles. */
    OpcUa_Key_Clear(&pKeyset->SigningKey);
    OpcUa_Key_Clear(&pKeyset->EncryptionKey);
    OpcUa_Key_Clear(&pKeyset->InitializationVector);
}
