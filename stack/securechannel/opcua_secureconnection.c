/* The secure connection's life cycle: creation, connect with the
 * credential it copies, disconnect with its CloseSecureChannel message,
 * deletion, and what the owner may ask. Sending, receiving and the
 * OpenSecureChannel exchange have files of their own. */
#include "opcua_secureconnection.h"

#include <string.h>

#include "opcua_secureconnection_internal.h"
#include "opcua_secureconversation.h"
#include "opcua_securestream.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/* How often pending requests are checked for their time-out: a silent
 * server is given up at most this long after a request's TimeoutHint, so
 * that a caller bounded by a network time-out is not held a second more. */
#define OPCUA_SECURECONNECTION_WATCHDOG_INTERVAL 250u

/* Manages the client end of a secure channel from allocation to release. Create builds a record
   behind an OpcUa_Connection and fills in its function table; Connect copies the credential into
   the record, checks the server certificate and starts the transport, whose events then go to
   OnNotify; Disconnect stops the renewal, sends the closing message and completes what is pending;
   Delete frees the rest. The record's State, which Connect and Disconnect change under both
   mutexes, decides which calls are accepted. Timers are deleted and callbacks run only after the
   mutexes are released. */
OpcUa_SecureConnection* OpcUa_SecureConnection_Record(OpcUa_Connection* pConnection)
{
    OpcUa_SecureConnection* pRecord = OpcUa_Null;

    if (pConnection == OpcUa_Null || pConnection->Handle == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pRecord = (OpcUa_SecureConnection*)pConnection->Handle;
    /* A handle counts as a secure connection only if it carries the signature Create wrote. Delete
       sets that field to 0 before it tears the record down, so a lookup made during the teardown
       yields null. */
    return pRecord->SanityCheck == OpcUa_SecureConnection_Signature ? pRecord : OpcUa_Null;
}

/* The order is fixed: a thread that took the receive mutex first and then waited for the send
   mutex could deadlock with one that came through here. Because a request keeps the send mutex
   from its begin to its end, this call also waits until a request another thread is sending has
   been ended or aborted. */
OpcUa_Void OpcUa_SecureConnection_LockBoth(OpcUa_SecureConnection* pRecord)
{
    OpcUa_Mutex_Lock(pRecord->SendMutex);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
}

/* Undoes LockBoth in reverse order. An early return between the two has to come through here as
   well, as the state check in Connect does. */
OpcUa_Void OpcUa_SecureConnection_UnlockBoth(OpcUa_SecureConnection* pRecord)
{
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
}

/* Notes in Lost whether a working connection went away without its owner asking. Only the direct
   step from Connected to Disconnected counts: 3 to 6 sets Lost, while an orderly Disconnect goes
   3, 5, 6 and leaves it unset. The old state must therefore be tested before it is overwritten. */
OpcUa_Void OpcUa_SecureConnection_SetState(OpcUa_SecureConnection* pRecord, OpcUa_UInt32 uState)
{
    if (uState == OpcUa_SecureConnectionState_Disconnected && pRecord->State == OpcUa_SecureConnectionState_Connected)
    {
        pRecord->Lost = OpcUa_True;
    }
    pRecord->State = uState;
}

/* Chooses the error for a call that needs a connection. After a connection that ended by itself
   the answer is BadConnectionClosed; one never connected, or closed by its owner, gives
   BadInvalidState. Connect resets Lost, so the answer concerns the latest connection only. */
OpcUa_StatusCode OpcUa_SecureConnection_NotConnectedStatus(const OpcUa_SecureConnection* pRecord)
{
    return pRecord->Lost ? OpcUa_BadConnectionClosed : OpcUa_BadInvalidState;
}

/*============================================================================
 * Life cycle
 *===========================================================================*/

static OpcUa_Void OpcUa_SecureConnection_FreeByteString(OpcUa_ByteString** ppValue)
{
    /* The field is passed by address so that it can be nulled. A second call then does nothing,
       which lets ClearCredential run on a record that was only partly filled. */
    if (*ppValue != OpcUa_Null)
    {
        OpcUa_ByteString_Clear(*ppValue);
        OpcUa_Memory_Free(*ppValue);
        *ppValue = OpcUa_Null;
    }
}

/* A copy of the bytes, or null for none. */
static OpcUa_StatusCode OpcUa_SecureConnection_CopyByteString(const OpcUa_ByteString* pSource,
                                                              OpcUa_ByteString** ppCopy)
{
    OpcUa_ByteString* pCopy = OpcUa_Null;

    *ppCopy = OpcUa_Null;
    /* No source, no data and a length of zero or less (a null ByteString may carry -1) all count
       as "none": the result is Good with a null copy. Callers must therefore test the pointer and
       not just the status. The check also keeps a negative length from being cast to a huge
       unsigned size below. */
    if (pSource == OpcUa_Null || pSource->Length <= 0 || pSource->Data == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    pCopy = (OpcUa_ByteString*)OpcUa_Memory_Alloc(sizeof(OpcUa_ByteString));
    if (pCopy == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    pCopy->Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)pSource->Length);
    if (pCopy->Data == OpcUa_Null)
    {
        /* The structure is not yet visible to the caller, so it has to be freed here; *ppCopy is
           still null. */
        OpcUa_Memory_Free(pCopy);
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pCopy->Data, pSource->Data, (OpcUa_Size)pSource->Length);
    pCopy->Length = pSource->Length;
    *ppCopy = pCopy;
    return OpcUa_Good;
}

static OpcUa_Void OpcUa_SecureConnection_FreePkiConfig(OpcUa_CertificateStoreConfiguration** ppConfig)
{
    /* Delete gets the address of the field, and the test skips a record that was connected without
       a store configuration. */
    if (*ppConfig != OpcUa_Null)
    {
        OpcUa_CertificateStoreConfiguration_Delete(ppConfig);
    }
}

/* The store configuration is copied: the provider refers to it for its
 * whole life. */
static OpcUa_StatusCode OpcUa_SecureConnection_CopyPkiConfig(const OpcUa_CertificateStoreConfiguration* pSource,
                                                             OpcUa_CertificateStoreConfiguration** ppCopy)
{
    /* The two arrays pair each source text with the field of the copy it belongs to, so one loop
       can duplicate all five. Entry n of one must name the same member as entry n of the other,
       and a text added to the configuration needs an entry in both and a larger loop bound. */
    const OpcUa_CharA* const* ppSourceTexts[5];
    OpcUa_StringA* ppTargetTexts[5];
    OpcUa_CertificateStoreConfiguration* pCopy = OpcUa_Null;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_CertificateStoreConfiguration_Create(&pCopy);

    *ppCopy = OpcUa_Null;
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    ppSourceTexts[0] = (const OpcUa_CharA* const*)&pSource->strPkiType;
    ppSourceTexts[1] = (const OpcUa_CharA* const*)&pSource->strTrustedCertificateListLocation;
    ppSourceTexts[2] = (const OpcUa_CharA* const*)&pSource->strRevokedCertificateListLocation;
    ppSourceTexts[3] = (const OpcUa_CharA* const*)&pSource->strIssuerCertificateStoreLocation;
    ppSourceTexts[4] = (const OpcUa_CharA* const*)&pSource->strRevokedIssuerCertificateListLocation;
    ppTargetTexts[0] = &pCopy->strPkiType;
    ppTargetTexts[1] = &pCopy->strTrustedCertificateListLocation;
    ppTargetTexts[2] = &pCopy->strRevokedCertificateListLocation;
    ppTargetTexts[3] = &pCopy->strIssuerCertificateStoreLocation;
    ppTargetTexts[4] = &pCopy->strRevokedIssuerCertificateListLocation;
    for (uIndex = 0; uIndex < 5 && OpcUa_IsGood(uStatus); uIndex++)
    {
        const OpcUa_CharA* szText = *ppSourceTexts[uIndex];
        OpcUa_Size nLength = 0;

        /* A text that is not set is no error; the field in the copy stays as Create left it. */
        if (szText == OpcUa_Null)
        {
            continue;
        }
        /* The terminating zero is counted and copied too: for "pki" strlen gives 3, so 4 bytes are
           allocated and copied. */
        nLength = strlen(szText) + 1;
        *ppTargetTexts[uIndex] = (OpcUa_StringA)OpcUa_Memory_Alloc(nLength);
        if (*ppTargetTexts[uIndex] == OpcUa_Null)
        {
            uStatus = OpcUa_BadOutOfMemory;
            break;
        }
        memcpy(*ppTargetTexts[uIndex], szText, nLength);
    }
    pCopy->iFlags = pSource->iFlags;
    pCopy->iReserved = pSource->iReserved;
    if (OpcUa_IsBad(uStatus))
    {
        /* Texts copied before the failure already hang on the copy, so the whole configuration is
           deleted and not just the last text. *ppCopy has been null since the start, so the caller
           sees nothing of the partial copy. */
        OpcUa_CertificateStoreConfiguration_Delete(&pCopy);
        return uStatus;
    }
    *ppCopy = pCopy;
    return OpcUa_Good;
}

/* Delete releases what the provider holds, Free the structure itself, which TakeCredential
   allocated. Only a provider whose Create succeeded may reach this point; TakeCredential frees and
   nulls the others itself. */
static OpcUa_Void OpcUa_SecureConnection_FreeProvider(OpcUa_CryptoProvider** ppProvider)
{
    if (*ppProvider != OpcUa_Null)
    {
        OpcUa_CryptoProvider_Delete(*ppProvider);
        OpcUa_Memory_Free(*ppProvider);
        *ppProvider = OpcUa_Null;
    }
}

/* Releases what one Connect copied and made. Both mutexes held. */
static OpcUa_Void OpcUa_SecureConnection_ClearCredential(OpcUa_SecureConnection* pRecord)
{
    /* Each pointer is nulled as it is released, so this can run on an empty, partial or complete
       record and more than once. TakeCredential relies on that at its start, Connect after a
       failure, and Delete at the end. The security mode and the requested lifetime are left alone,
       since the next TakeCredential overwrites them. */
    if (pRecord->ClientPrivateKey != OpcUa_Null)
    {
        OpcUa_Key_Clear(pRecord->ClientPrivateKey);
        OpcUa_Memory_Free(pRecord->ClientPrivateKey);
        pRecord->ClientPrivateKey = OpcUa_Null;
    }
    if (pRecord->PkiProvider != OpcUa_Null)
    {
        /* The provider goes before its configuration, because it refers to that configuration for
           as long as it exists. */
        OpcUa_PKIProvider_Delete(pRecord->PkiProvider);
        OpcUa_Memory_Free(pRecord->PkiProvider);
        pRecord->PkiProvider = OpcUa_Null;
    }
    OpcUa_SecureConnection_FreePkiConfig(&pRecord->PkiConfig);
    OpcUa_Memory_Free(pRecord->Chain);
    pRecord->Chain = OpcUa_Null;
    pRecord->ChainCount = 0;
    /* Only an alias, either of ClientCertificate or of the first element of Chain, so it is nulled
       and never freed. Freeing it would release the same memory twice. */
    pRecord->ClientOwnCertificate = OpcUa_Null;
    OpcUa_SecureConnection_FreeByteString(&pRecord->ClientCertificate);
    OpcUa_SecureConnection_FreeByteString(&pRecord->ServerCertificate);
    if (pRecord->SecurityPolicyUri != OpcUa_Null)
    {
        OpcUa_String_Clear(pRecord->SecurityPolicyUri);
        OpcUa_Memory_Free(pRecord->SecurityPolicyUri);
        pRecord->SecurityPolicyUri = OpcUa_Null;
    }
    OpcUa_SecureConnection_FreeProvider(&pRecord->CryptoProvider);
}

/* The client certificate chain split into its certificates; a PKI that
 * cannot split leaves the whole chain as the own certificate. */
static OpcUa_StatusCode OpcUa_SecureConnection_SplitClientChain(OpcUa_SecureConnection* pRecord)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord->ClientCertificate == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Set before any splitting is tried, so that the paths below that cannot split still leave a
       usable value. The alias points at the record's copy, not at the caller's credential. */
    pRecord->ClientOwnCertificate = pRecord->ClientCertificate;
    if (pRecord->PkiProvider == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    uStatus = OpcUa_PKIProvider_SplitCertificateChain(pRecord->PkiProvider, pRecord->ClientCertificate,
                                                      &pRecord->ChainCount, &pRecord->Chain);
    /* A provider without this function is not a failure: the alias set above stays, and Connect
       can go on. */
    if (OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        return OpcUa_Good;
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* With a chain of three certificates, ChainCount is 3 and the own certificate becomes element
       0, while ClientCertificate still holds all three in one string. Should the split report Good
       but yield nothing, the whole chain stays the own certificate. */
    if (pRecord->ChainCount > 0 && pRecord->Chain != OpcUa_Null)
    {
        pRecord->ClientOwnCertificate = &pRecord->Chain[0];
    }
    return OpcUa_Good;
}

/* A secured channel goes only to a server whose certificate the store
 * trusts. A PKI of type "None" asks for no validation (it answers
 * BadNotSupported); a secured mode without any store configuration is
 * refused. */
static OpcUa_StatusCode OpcUa_SecureConnection_ValidateServerCertificate(OpcUa_SecureConnection* pRecord)
{
    OpcUa_Void* pStore = OpcUa_Null;
    OpcUa_Int32 iValidationCode = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* With mode None the server certificate is not looked at, so a missing one is no error here.
       In the other modes the checks below run in order: a missing certificate gives
       BadCertificateInvalid, a missing provider BadCertificateUntrusted, and only then is the
       store opened. */
    if (pRecord->MessageSecurityMode == OpcUa_SecureChannel_SecurityMode_None)
    {
        return OpcUa_Good;
    }
    if (pRecord->ServerCertificate == OpcUa_Null)
    {
        return OpcUa_BadCertificateInvalid;
    }
    if (pRecord->PkiProvider == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureConnection_Connect: No certificate store to check the server certificate with!\n");
        return OpcUa_BadCertificateUntrusted;
    }
    uStatus = OpcUa_PKIProvider_OpenCertificateStore(pRecord->PkiProvider, &pStore);
    if (OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureConnection_Connect: The PKI checks no certificates; server certificate accepted.\n");
        return OpcUa_Good;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_PKIProvider_ValidateCertificate(pRecord->PkiProvider, pRecord->ServerCertificate, pStore,
                                                        &iValidationCode);
        /* The store is closed whether or not the certificate passed, and the result of closing is
           not assigned, so that the verdict in uStatus survives. */
        OpcUa_PKIProvider_CloseCertificateStore(pRecord->PkiProvider, &pStore);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* The code is 0 when the store could not be opened, because validation then never ran and
           the variable keeps its initial value. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureConnection_Connect: Server certificate refused! 0x%08X (code %d)\n", uStatus,
                    iValidationCode);
    }
    return uStatus;
}

/* Takes over copies of everything the credential names. Both mutexes
 * held. */
static OpcUa_StatusCode OpcUa_SecureConnection_TakeCredential(OpcUa_SecureConnection* pRecord,
                                                              const OpcUa_ClientCredential* pCredential)
{
    /* Works as a chain of steps that each run only while uStatus is good, so the first failure
       skips the rest and is returned. What was copied up to then stays in the record; Connect
       answers a failure with ClearCredential. The order matters: the provider must exist before
       the client chain is split, the policy URI before the crypto provider is made from it, and
       the mode, the provider and the server certificate before the final validation. */
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Releases what an earlier connection left behind. Disconnect does not clear the credential,
       so without this a second Connect would overwrite the old pointers and leak their memory. */
    OpcUa_SecureConnection_ClearCredential(pRecord);
    pRecord->MessageSecurityMode = pCredential->eMessageSecurityMode;
    pRecord->RequestedLifetime = pCredential->uRequestedLifetime;
    if (pCredential->pPkiConfig != OpcUa_Null)
    {
        /* The provider is later built on this copy and not on the caller's configuration, so the
           caller may release its credential once Connect has returned. Without a configuration the
           provider stays null, which the validation at the end refuses for a secured mode. */
        uStatus = OpcUa_SecureConnection_CopyPkiConfig(
            (const OpcUa_CertificateStoreConfiguration*)pCredential->pPkiConfig, &pRecord->PkiConfig);
        if (OpcUa_IsGood(uStatus))
        {
            pRecord->PkiProvider = (OpcUa_PKIProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_PKIProvider));
            uStatus = pRecord->PkiProvider != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
        }
        if (OpcUa_IsGood(uStatus))
        {
            memset(pRecord->PkiProvider, 0, sizeof(OpcUa_PKIProvider));
            uStatus = OpcUa_PKIProvider_Create(pRecord->PkiConfig, pRecord->PkiProvider);
            if (OpcUa_IsBad(uStatus))
            {
                /* Only the memory is freed, since Create did not finish the provider. With the
                   pointer nulled, ClearCredential will not call OpcUa_PKIProvider_Delete on it. */
                OpcUa_Memory_Free(pRecord->PkiProvider);
                pRecord->PkiProvider = OpcUa_Null;
            }
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_SecureConnection_CopyByteString(pCredential->pClientCertificate, &pRecord->ClientCertificate);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_SplitClientChain(pRecord);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pRecord->SecurityPolicyUri = (OpcUa_String*)OpcUa_Memory_Alloc(sizeof(OpcUa_String));
        uStatus = pRecord->SecurityPolicyUri != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Memory fresh from the allocator has no defined content, so the string is put into a
           valid empty state before the copy writes to it and before ClearCredential could clear
           it. */
        OpcUa_String_Initialize(pRecord->SecurityPolicyUri);
        uStatus = OpcUa_String_StrnCpy(pRecord->SecurityPolicyUri, pCredential->pRequestedSecurityPolicyUri,
                                       OpcUa_String_All);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pRecord->CryptoProvider = (OpcUa_CryptoProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_CryptoProvider));
        uStatus = pRecord->CryptoProvider != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        memset(pRecord->CryptoProvider, 0, sizeof(OpcUa_CryptoProvider));
        uStatus = OpcUa_CryptoProvider_Create(OpcUa_String_GetRawString(pRecord->SecurityPolicyUri),
                                              pRecord->CryptoProvider);
        if (OpcUa_IsBad(uStatus))
        {
            /* As with the PKI provider, an unfinished crypto provider is freed and nulled here, so
               that FreeProvider never deletes it. */
            OpcUa_Memory_Free(pRecord->CryptoProvider);
            pRecord->CryptoProvider = OpcUa_Null;
        }
    }
    /* The private key is optional at this point: a null or empty one leaves ClientPrivateKey null
       and the status good. */
    if (OpcUa_IsGood(uStatus) && pCredential->pClientPrivateKey != OpcUa_Null &&
        pCredential->pClientPrivateKey->Length > 0)
    {
        pRecord->ClientPrivateKey = (OpcUa_Key*)OpcUa_Memory_Alloc(sizeof(OpcUa_Key));
        uStatus = pRecord->ClientPrivateKey != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
        if (OpcUa_IsGood(uStatus))
        {
            OpcUa_ByteString* pKeyBytes = OpcUa_Null;

            OpcUa_Key_Initialize(pRecord->ClientPrivateKey);
            uStatus = OpcUa_SecureConnection_CopyByteString(pCredential->pClientPrivateKey, &pKeyBytes);
            if (OpcUa_IsGood(uStatus))
            {
                pRecord->ClientPrivateKey->Type = OpcUa_Crypto_KeyType_Rsa_Private;
                /* Assigning the structure moves the ownership of the bytes into the key, so only
                   the ByteString structure is freed afterwards. Calling FreeByteString here would
                   release the bytes the key now uses. */
                pRecord->ClientPrivateKey->Key = *pKeyBytes;
                OpcUa_Memory_Free(pKeyBytes);
            }
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_SecureConnection_CopyByteString(pCredential->pServerCertificate, &pRecord->ServerCertificate);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Comes last and before any network traffic: a refused server certificate ends Connect
           before the transport is asked to connect. */
        uStatus = OpcUa_SecureConnection_ValidateServerCertificate(pRecord);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureConnection_Connect(OpcUa_Connection* pConnection,
                                                OpcUa_String* sUrl,
                                                OpcUa_ClientCredential* pCredential,
                                                OpcUa_UInt32 uTimeout,
                                                OpcUa_Connection_EventCallback* pfnCallback,
                                                OpcUa_Void* pCallbackData)
{
    OpcUa_SecureConnection* pRecord =
        OPCUA_SECURECONNECTION_RECORD(pConnection, Connect, OpcUa_SecureConnection_Connect);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The security policy URI is required even for an unsecured connection, because the crypto
       provider is made from it. */
    if (pRecord == OpcUa_Null || sUrl == OpcUa_Null || pCredential == OpcUa_Null || pfnCallback == OpcUa_Null ||
        pCredential->pRequestedSecurityPolicyUri == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_SecureConnection_LockBoth(pRecord);
    /* The state is tested and changed under the same hold of the mutexes, so of two threads that
       call Connect together one gets through and the other finds Connecting and receives
       BadInvalidState. */
    if (pRecord->State != OpcUa_SecureConnectionState_Disconnected)
    {
        OpcUa_SecureConnection_UnlockBoth(pRecord);
        return OpcUa_BadInvalidState;
    }
    uStatus = OpcUa_SecureConnection_TakeCredential(pRecord, pCredential);
    if (OpcUa_IsGood(uStatus))
    {
        /* The callback and the state must be in place before the mutexes are let go: OnNotify can
           run on the network thread as soon as the transport starts, and it works from these
           fields. */
        pRecord->EventCallback = pfnCallback;
        pRecord->EventCallbackData = pCallbackData;
        pRecord->State = OpcUa_SecureConnectionState_Connecting;
        pRecord->Lost = OpcUa_False;
    }
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    if (OpcUa_IsGood(uStatus))
    {
        /* Without the mutexes: the transport's Connect event may arrive
         * before its Connect returns. */
        uStatus = OpcUa_Connection_Connect(pRecord->TransportConnection, sUrl, pCredential, uTimeout,
                                           OpcUa_SecureConnection_OnNotify, pConnection);
    }
    /* Reached by a failure of either step, the credential or the transport. The partial or
       complete credential is released and the callback forgotten. The state becomes Error and not
       Disconnected, so a later Connect on this object fails the state check above. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureConnection_LockBoth(pRecord);
        OpcUa_SecureConnection_ClearCredential(pRecord);
        pRecord->EventCallback = OpcUa_Null;
        pRecord->EventCallbackData = OpcUa_Null;
        pRecord->State = OpcUa_SecureConnectionState_Error;
        OpcUa_SecureConnection_UnlockBoth(pRecord);
    }
    return uStatus;
}

/* Encodes and sends a CloseSecureChannel message; nothing waits for an
 * answer. The send mutex is taken here and let go by EndSendRequest or
 * AbortSendRequest, as for any request. */
static OpcUa_StatusCode OpcUa_SecureConnection_SendCloseSecureChannel(OpcUa_SecureConnection* pRecord)
{
    OpcUa_CloseSecureChannelRequest request;
    OpcUa_MessageContext context;
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Both early returns below happen before a stream exists, so they must unlock here themselves.
       Once the stream is made, the unlocking is left to the functions that end or abort it. */
    OpcUa_Mutex_Lock(pRecord->SendMutex);
    if (pRecord->SecureChannel == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return OpcUa_BadSecureChannelClosed;
    }
    /* The channel counts the streams that use it. The stream is counted before it is created, and
       the count is taken back if creation fails, so that it matches the streams that exist. */
    uStatus = OpcUa_SecureConnection_CountStream(pRecord->SecureChannel, OpcUa_True,
                                                 "OpcUa_SecureConnection_BeginSendCloseSecureChannelRequest: %u "
                                                 "streams now active at channel %u\n");
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_CreateOutputStream(pRecord, OpcUa_SecureStream_MessageType_CloseSecureChannel,
                                                            &pStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_SecureConnection_CountStream(pRecord->SecureChannel, OpcUa_False, OpcUa_Null);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return uStatus;
    }
    OpcUa_CloseSecureChannelRequest_Initialize(&request);
    request.RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
    OpcUa_MessageContext_Initialize(&context);
    /* The namespace table and the known types are only lent to the context for the encoding; they
       stay borrowed from whoever created the connection. */
    context.NamespaceUris = pRecord->NamespaceUris;
    context.KnownTypes = pRecord->KnownTypes;
    uStatus = pRecord->Encoder->Open(pRecord->Encoder, pStream, &context, &hEncoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hEncoder->WriteMessage(hEncoder, &request, &OpcUa_CloseSecureChannelRequest_EncodeableType);
        /* Closed after a failed write too, since the encoder handle exists as soon as Open has
           succeeded. This must come before the stream is ended or aborted, because the encoder
           writes to that stream. */
        OpcUa_Encoder_Close(pRecord->Encoder, &hEncoder);
    }
    OpcUa_MessageContext_Clear(&context);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureConnection_AbortSendRequest(pRecord->Interface, uStatus, OpcUa_Null, &pStream);
        return uStatus;
    }
    /* No callback is passed, so no pending request is registered, and EndSendRequest deletes the
       stream even when sending fails. That is why there is no abort after it. */
    return OpcUa_SecureConnection_EndSendRequest(pRecord->Interface, &pStream, 0, OpcUa_Null, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_SecureConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOwner)
{
    OpcUa_SecureConnection* pRecord =
        OPCUA_SECURECONNECTION_RECORD(pConnection, Disconnect, OpcUa_SecureConnection_Disconnect);
    OpcUa_SecureConnection_Outcome outcome;
    OpcUa_UInt32 uState = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_Disconnect: Disconnecting!\n");
    OpcUa_SecureConnection_Outcome_Initialize(&outcome);
    OpcUa_SecureConnection_LockBoth(pRecord);
    /* The timer is moved out of the record under the mutexes, so no other thread finds it there,
       and is handed to Finish through the outcome for deletion once they are free. */
    outcome.DeleteTimer = pRecord->RenewTimer;
    pRecord->RenewTimer = OpcUa_Null;
    /* The state at entry is kept because the record's own is changed just below; the remaining
       steps choose their branch by this copy. */
    uState = pRecord->State;
    if (uState == OpcUa_SecureConnectionState_Connected)
    {
        pRecord->State = OpcUa_SecureConnectionState_Closing;
    }
    else if (uState == OpcUa_SecureConnectionState_Connecting || uState == OpcUa_SecureConnectionState_Opening)
    {
        /* No channel is open yet, so there is nothing to announce to the server and the Closing
           step is skipped. */
        pRecord->State = OpcUa_SecureConnectionState_Disconnected;
    }
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    /* The renew timer's callback takes the mutexes: deleted with none held. */
    OpcUa_SecureConnection_Finish(pRecord, &outcome);

    if (uState == OpcUa_SecureConnectionState_Connected)
    {
        uStatus = OpcUa_SecureConnection_SendCloseSecureChannel(pRecord);
        /* A failed close message does not stop the shutdown: the transport is disconnected all the
           same. The failure is still what this function returns at the end, whereas the result of
           disconnecting the transport is not looked at. */
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_SecureConnection_Disconnect: Could NOT close securechannel remotely, disconnecting "
                        "transport\n");
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_Disconnect: Disconnecting transport.\n");
        }
        OpcUa_SecureConnection_LockBoth(pRecord);
        pRecord->State = OpcUa_SecureConnectionState_Disconnected;
        OpcUa_SecureConnection_UnlockBoth(pRecord);
    }
    if (uState == OpcUa_SecureConnectionState_Connected || uState == OpcUa_SecureConnectionState_Connecting ||
        uState == OpcUa_SecureConnectionState_Opening)
    {
        OpcUa_Connection_Disconnect(pRecord->TransportConnection, OpcUa_False);
    }
    else
    {
        /* Covers Closing, Disconnected and Error. A second Disconnect after a successful one
           therefore returns BadInvalidState and leaves the transport alone. */
        uStatus = OpcUa_BadInvalidState;
    }
    if (bNotifyOwner)
    {
        OpcUa_SecureConnection_NotifyOwner(pRecord, OpcUa_ConnectionEvent_Disconnect, OpcUa_Good);
    }
    if (uState == OpcUa_SecureConnectionState_Connected)
    {
        /* Runs after the owner has been notified and with no mutex held here, since the response
           callbacks may start new requests. The state is already Disconnected by then. */
        OpcUa_SecureConnection_CancelOpenRequests(pRecord, OpcUa_BadDisconnect);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureConnection_Create(OpcUa_Connection* pTransportConnection,
                                               OpcUa_Encoder* pEncoder,
                                               OpcUa_Decoder* pDecoder,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_EncodeableTypeTable* pKnownTypes,
                                               OpcUa_Connection** ppConnection)
{
    OpcUa_SecureConnection* pRecord = OpcUa_Null;
    OpcUa_Connection* pInterface = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Checked apart from the other arguments, so that *ppConnection can be nulled before they are
       examined; a caller then finds null after any later failure. */
    if (ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    if (pTransportConnection == OpcUa_Null || pEncoder == OpcUa_Null || pDecoder == OpcUa_Null ||
        pNamespaceUris == OpcUa_Null || pKnownTypes == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord = (OpcUa_SecureConnection*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureConnection));
    pInterface = (OpcUa_Connection*)OpcUa_Memory_Alloc(sizeof(OpcUa_Connection));
    if (pRecord == OpcUa_Null || pInterface == OpcUa_Null)
    {
        OpcUa_Memory_Free(pRecord);
        OpcUa_Memory_Free(pInterface);
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroing makes the mutexes, the timers, the list and the channel null, which the cleanup
       below and the null tests in the other functions depend on. */
    memset(pRecord, 0, sizeof(OpcUa_SecureConnection));
    memset(pInterface, 0, sizeof(OpcUa_Connection));
    pRecord->SanityCheck = OpcUa_SecureConnection_Signature;
    pRecord->State = OpcUa_SecureConnectionState_Disconnected;
    pRecord->NextRequestId = 1;
    pRecord->TransportConnection = pTransportConnection;
    pRecord->Encoder = pEncoder;
    pRecord->Decoder = pDecoder;
    pRecord->NamespaceUris = pNamespaceUris;
    pRecord->KnownTypes = pKnownTypes;
    pRecord->MaxResponseChunks = 1;
    pRecord->Interface = pInterface;
    /* The record and the interface point at each other: calls from the owner reach the record
       through Handle, while functions that start from the record pass Interface on to those that
       expect a connection. */
    pInterface->Handle = pRecord;
    pInterface->Connect = OpcUa_SecureConnection_Connect;
    pInterface->Disconnect = OpcUa_SecureConnection_Disconnect;
    pInterface->BeginSendRequest = OpcUa_SecureConnection_BeginSendRequest;
    pInterface->EndSendRequest = OpcUa_SecureConnection_EndSendRequest;
    pInterface->AbortSendRequest = OpcUa_SecureConnection_AbortSendRequest;
    pInterface->Delete = OpcUa_SecureConnection_Delete;

    uStatus = OpcUa_Mutex_Create(&pRecord->ReceiveMutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pRecord->SendMutex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_List_Create(&pRecord->PendingRequests);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The watchdog is created last, because its callback runs on the timer thread and needs
           the mutexes and the list to be there. It also means that the cleanup below has no timer
           to delete: if this step fails, none exists. */
        uStatus = OpcUa_Timer_Create(&pRecord->WatchdogTimer, OPCUA_SECURECONNECTION_WATCHDOG_INTERVAL,
                                     OpcUa_SecureConnection_WatchdogTimerCallback,
                                     OpcUa_SecureConnection_WatchdogTimerKillCallback, pInterface);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Undoes the steps in reverse. A null mutex is one whose creation failed or was never
           reached. */
        OpcUa_List_Delete(&pRecord->PendingRequests);
        if (pRecord->SendMutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pRecord->SendMutex);
        }
        if (pRecord->ReceiveMutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pRecord->ReceiveMutex);
        }
        OpcUa_Memory_Free(pRecord);
        OpcUa_Memory_Free(pInterface);
        return uStatus;
    }
    *ppConnection = pInterface;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_SecureConnection_Delete(OpcUa_Connection** ppConnection)
{
    OpcUa_SecureConnection* pRecord = OpcUa_Null;
    OpcUa_Timer hRenewTimer = OpcUa_Null;

    if (ppConnection == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_SECURECONNECTION_RECORD(*ppConnection, Delete, OpcUa_SecureConnection_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* Timers first and with no mutex held: their callbacks take them, and
     * the watchdog's kill callback completes what is pending. */
    OpcUa_SecureConnection_LockBoth(pRecord);
    /* Taken out of the record while locked, as in Disconnect, so that the timer is deleted by one
       thread only. */
    hRenewTimer = pRecord->RenewTimer;
    pRecord->RenewTimer = OpcUa_Null;
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    if (hRenewTimer != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&hRenewTimer);
    }
    OpcUa_Timer_Delete(&pRecord->WatchdogTimer);
    /* Catches requests still in the list after the watchdog is gone. It has to precede the
       deletion of the list, or their callbacks would never be called. */
    OpcUa_SecureConnection_CancelOpenRequests(pRecord, OpcUa_BadOperationAbandoned);

    OpcUa_SecureConnection_LockBoth(pRecord);
    pRecord->SanityCheck = 0;
    OpcUa_SecureConnection_ClearCredential(pRecord);
    OpcUa_TcpSecureChannel_Delete(&pRecord->SecureChannel);
    OpcUa_List_Delete(&pRecord->PendingRequests);
    /* The mutexes are released before they are deleted, and the record is freed only after that,
       since it holds them. The transport connection, the encoder, the decoder and the tables are
       borrowed and stay untouched. */
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    OpcUa_Mutex_Delete(&pRecord->SendMutex);
    OpcUa_Mutex_Delete(&pRecord->ReceiveMutex);
    OpcUa_Memory_Free(pRecord);
    OpcUa_Memory_Free(*ppConnection);
    *ppConnection = OpcUa_Null;
}

/*============================================================================
 * Queries
 *===========================================================================*/

/* The channel's id or its current token's id, under both mutexes. */
static OpcUa_StatusCode OpcUa_SecureConnection_ReadChannel(OpcUa_Connection* pConnection,
                                                           OpcUa_Boolean bTokenId,
                                                           OpcUa_UInt32* puValue)
{
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record(pConnection);
    OpcUa_StatusCode uStatus = OpcUa_BadInvalidArgument;

    if (pRecord == OpcUa_Null || puValue == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_SecureConnection_LockBoth(pRecord);
    if (pRecord->SecureChannel != OpcUa_Null)
    {
        /* The channel's own mutex is taken inside the other two, so code that holds it must not go
           on to call LockBoth. It keeps the id from being read while another thread that holds it
           is changing the channel. */
        OpcUa_Mutex_Lock(pRecord->SecureChannel->StateMutex);
        *puValue = bTokenId ? pRecord->SecureChannel->CurrentToken.TokenId : pRecord->SecureChannel->SecureChannelId;
        OpcUa_Mutex_Unlock(pRecord->SecureChannel->StateMutex);
        uStatus = OpcUa_Good;
    }
    /* Without a channel, uStatus still has its initial BadInvalidArgument and *puValue has not
       been written. */
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureConnection_GetChannelId(OpcUa_Connection* pConnection, OpcUa_UInt32* puChannelId)
{
    return OpcUa_SecureConnection_ReadChannel(pConnection, OpcUa_False, puChannelId);
}

OpcUa_StatusCode OpcUa_SecureConnection_GetCurrentTokenId(OpcUa_Connection* pConnection, OpcUa_UInt32* puTokenId)
{
    return OpcUa_SecureConnection_ReadChannel(pConnection, OpcUa_True, puTokenId);
}

OpcUa_StatusCode OpcUa_SecureConnection_GetSecurityToken(OpcUa_Connection* pConnection,
                                                         OpcUa_ChannelSecurityToken** ppToken)
{
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record(pConnection);

    /* The result points into the channel object itself, so it is valid only as long as that
       channel exists, and its content changes when the channel's current token does. A caller that
       needs just the id gets a copied value from GetCurrentTokenId. */
    if (pRecord == OpcUa_Null || ppToken == OpcUa_Null || pRecord->SecureChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppToken = &pRecord->SecureChannel->CurrentToken;
    return OpcUa_Good;
}
