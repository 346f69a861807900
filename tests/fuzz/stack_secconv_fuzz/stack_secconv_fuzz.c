/* Arbitrary chunks for the opening side of secure conversation. The first
 * byte picks the policy, the mode and the kind of chunk (MSG under the
 * channel's symmetric keys, or OPN under the receiver's certificate); the
 * rest are chunks of one message, each behind a two-byte little-endian
 * length. They go to an input stream as the secure listener hands them
 * over: header type, security header, the keys of the token named, then
 * AppendInput; what opens is read to its end. Leaks, overflows and
 * undefined behaviour are the sanitizers' to find.
 *
 * Initialisation writes a sealed message of every case into the first
 * corpus folder, so that mutations start from chunks that open. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "opcua_builtintypes.h"
#include "opcua_core.h"
#include "opcua_memorystream.h"
#include "opcua_proxystub.h"
#include "opcua_secureconversation.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/* Bounds the loop over an input, sizes the arrays for the decoded certificates and is the chunk
   limit given to the input streams. The arrays are indexed by chunk, so loop and arrays must share
   this value. */
#define FUZZ_MAX_CHUNKS 4u
/* Large enough for a seed's 200-byte body in one chunk, and small enough for the chunk's length to
   fit the two-byte prefix. */
#define FUZZ_CHUNK_SIZE 8192u

/* The mode is the OPC UA message security mode: 1 is none, 2 is sign, 3 is sign and encrypt. */
typedef struct
{
    const char* szPolicyUri;
    OpcUa_UInt32 uMode;
    OpcUa_Boolean bOpen; /* OPN chunks */
} Fuzz_Case;

/* The index is part of the corpus format, since an input picks its case by its first byte modulo
   the number of entries. With these 11, byte 12 gives case 1, MSG chunks under Basic128Rsa15 with
   mode 2; cases 7 to 10 are the OPN ones. Inserting or reordering entries changes what existing
   corpus files mean. */
static const Fuzz_Case g_cases[] = {
    {OpcUa_SecurityPolicy_None, 1, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic128Rsa15, 2, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic128Rsa15, 3, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic256, 2, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic256, 3, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic256Sha256, 2, OpcUa_False},
    {OpcUa_SecurityPolicy_Basic256Sha256, 3, OpcUa_False},
    {OpcUa_SecurityPolicy_None, 1, OpcUa_True},
    {OpcUa_SecurityPolicy_Basic128Rsa15, 3, OpcUa_True},
    {OpcUa_SecurityPolicy_Basic256, 3, OpcUa_True},
    {OpcUa_SecurityPolicy_Basic256Sha256, 3, OpcUa_True},
};
#define FUZZ_CASES (sizeof(g_cases) / sizeof(g_cases[0]))

/* Per case: the sending and the receiving end of one channel. */
static OpcUa_SecureChannel* g_senders[FUZZ_CASES];
/* Made once and used by all inputs of the case, so the state a chunk changes has to be reset
   before the next input. */
static OpcUa_SecureChannel* g_receivers[FUZZ_CASES];
/* Only its address is used, as the transport connection that both ends are opened with. */
static int g_connection;

/* The receiver's certificate and key for OPN chunks, and the sender's. */
static unsigned char* g_receiverCertificate;
static int g_receiverCertificateLength;
static unsigned char* g_receiverKey;
static int g_receiverKeyLength;
/* The sender's pair is needed only to seal the OPN seeds; the receiving path takes the sender's
   certificate from the chunk itself. */
static unsigned char* g_senderCertificate;
static int g_senderCertificateLength;
static unsigned char* g_senderKey;
static int g_senderKeyLength;

/* Makes a self-signed RSA certificate and returns it and its private key in DER form. The pair is
   new in each process, so an OPN chunk encrypted for an earlier run's receiver no longer opens;
   the seeds are therefore sealed anew at each start. */
static void Fuzz_MakeCertificate(unsigned char** ppCertificate,
                                 int* piCertificateLength,
                                 unsigned char** ppKey,
                                 int* piKeyLength)
{
    EVP_PKEY* pKey = EVP_RSA_gen(2048);
    X509* pX509 = X509_new();

    if (pKey == NULL || pX509 == NULL)
    {
        abort();
    }
    /* The version field counts from 0, so 2 means X.509 version 3. */
    X509_set_version(pX509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pX509), 1);
    X509_gmtime_adj(X509_getm_notBefore(pX509), 0);
    X509_gmtime_adj(X509_getm_notAfter(pX509), 3600);
    X509_set_pubkey(pX509, pKey);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(pX509), "CN", MBSTRING_ASC, (const unsigned char*)"fuzz", -1, -1,
                               0);
    /* Issuer and subject are the same, as the certificate signs itself. Names, key and validity
       must all be set before X509_sign, whose signature covers them. */
    X509_set_issuer_name(pX509, X509_get_subject_name(pX509));
    if (X509_sign(pX509, pKey, EVP_sha256()) <= 0)
    {
        abort();
    }
    *ppCertificate = NULL;
    *ppKey = NULL;
    *piCertificateLength = i2d_X509(pX509, ppCertificate);
    *piKeyLength = i2d_PrivateKey(pKey, ppKey);
    /* The DER forms are blocks of their own, as the i2d functions allocate when given a null
       pointer, so the objects can go. */
    X509_free(pX509);
    EVP_PKEY_free(pKey);
}

/* Wraps the bytes without copying them: the key is valid only as long as pData is, and it must not
   be cleared as if it owned them. */
static OpcUa_Key Fuzz_KeyOver(unsigned char* pData, int iLength, OpcUa_UInt32 uType)
{
    OpcUa_Key key;
    memset(&key, 0, sizeof(key));
    key.Type = uType;
    key.Key.Data = pData;
    key.Key.Length = iLength;
    return key;
}

/* Aborts instead of returning NULL, so callers use the result unchecked. The provider is a heap
   block because it is handed to a channel that lives on after the caller has returned. */
static OpcUa_CryptoProvider* Fuzz_NewProvider(const char* szPolicyUri)
{
    OpcUa_CryptoProvider* pProvider = (OpcUa_CryptoProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_CryptoProvider));

    if (pProvider == NULL || OpcUa_IsBad(OpcUa_CryptoProvider_Create(szPolicyUri, pProvider)))
    {
        abort();
    }
    return pProvider;
}

/* Both ends of a channel with keys derived from fixed nonces. */
static void Fuzz_OpenChannel(size_t uCase)
{
    /* Index 0 is the sending end and index 1 the receiving one; the choice of keysets below
       depends on this order. */
    OpcUa_SecureChannel** ends[2] = {&g_senders[uCase], &g_receivers[uCase]};
    OpcUa_Byte clientNonce[32];
    OpcUa_Byte serverNonce[32];
    int end = 0;

    /* With fixed nonces the symmetric keys are the same at both ends and in every run, so MSG
       chunks in a saved corpus keep opening and a finding can be reproduced. */
    memset(clientNonce, 0x11, sizeof(clientNonce));
    memset(serverNonce, 0x22, sizeof(serverNonce));
    for (end = 0; end < 2; end++)
    {
        OpcUa_CryptoProvider* pProvider = Fuzz_NewProvider(g_cases[uCase].szPolicyUri);
        /* The nonces are as long as the policy's symmetric key, or 32 bytes where it has none.
           Both arrays hold 32 bytes, so a policy with a longer key would need larger ones. */
        OpcUa_ByteString client = {pProvider->SymmetricKeyLength > 0 ? pProvider->SymmetricKeyLength : 32, clientNonce};
        OpcUa_ByteString server = {client.Length, serverNonce};
        OpcUa_SecurityKeyset* pClientKeyset = NULL;
        OpcUa_SecurityKeyset* pServerKeyset = NULL;
        /* OPN chunks are protected by the certificates and not by the channel's keys, so their
           channels are opened with mode 1. The case's own mode goes to the OPN streams instead. */
        OpcUa_UInt32 uMode = g_cases[uCase].bOpen ? 1u : g_cases[uCase].uMode;

        /* Each end derives both keysets for itself, and the two ends pass them to Open in opposite
           order, so that what one end seals with is what the other opens with. The remaining
           values, 9 and 1 among them, must agree for the chunks of one end to fit the other. */
        if (OpcUa_IsBad(OpcUa_TcpSecureChannel_Create(ends[end])) ||
            OpcUa_IsBad(OpcUa_SecureChannel_DeriveKeys(uMode, pProvider, client, server, &pClientKeyset,
                                                       &pServerKeyset)) ||
            OpcUa_IsBad(OpcUa_TcpSecureChannel_Open(*ends[end], &g_connection, 9, 1, OpcUa_DateTime_UtcNow(), 600000,
                                                    uMode, NULL, NULL, end == 0 ? pServerKeyset : pClientKeyset,
                                                    end == 0 ? pClientKeyset : pServerKeyset, pProvider)))
        {
            abort();
        }
    }
}

/* The first chunk of a sealed message of the case, as a corpus file. */
static void Fuzz_WriteSeed(const char* szFolder, size_t uCase)
{
    const Fuzz_Case* pCase = &g_cases[uCase];
    OpcUa_Stream* pInner = NULL;
    OpcUa_Stream* pOutput = NULL;
    OpcUa_Byte body[200];
    OpcUa_ByteString senderCertificate = {g_senderCertificateLength, g_senderCertificate};
    OpcUa_ByteString receiverCertificate = {g_receiverCertificateLength, g_receiverCertificate};
    OpcUa_Byte thumbprint[SHA_DIGEST_LENGTH];
    OpcUa_ByteString thumbprintValue = {SHA_DIGEST_LENGTH, thumbprint};
    OpcUa_Key senderKey = Fuzz_KeyOver(g_senderKey, g_senderKeyLength, OpcUa_Crypto_KeyType_Rsa_Private);
    OpcUa_CryptoProvider* pProvider = g_senders[uCase]->CurrentCryptoProvider;
    OpcUa_StatusCode uStatus = OpcUa_MemoryStream_CreateWriteable(FUZZ_CHUNK_SIZE, FUZZ_CHUNK_SIZE, &pInner);
    char szPath[4096];
    FILE* pFile = NULL;
    OpcUa_Buffer* pChunk = NULL;

    /* The thumbprint is the SHA-1 of the DER certificate and names the receiver's certificate in
       the OPN header. */
    SHA1(g_receiverCertificate, (size_t)g_receiverCertificateLength, thumbprint);
    memset(body, 0x5A, sizeof(body));
    if (OpcUa_IsGood(uStatus))
    {
        /* An OPN stream needs the sender's key to sign and the receiver's certificate to encrypt;
           a MSG stream finds its keys in the channel. */
        uStatus = pCase->bOpen ? OpcUa_SecureStream_CreateOpenSecureChannelOutput(
                                     pInner, g_senders[uCase], 3, OpcUa_String_FromCString(pCase->szPolicyUri),
                                     (OpcUa_Int32)pCase->uMode, pProvider, &senderCertificate, &senderCertificate,
                                     &senderKey, &receiverCertificate, &thumbprintValue, &pOutput)
                               : OpcUa_SecureStream_CreateOutput(pInner, OpcUa_SecureStream_MessageType_Message, 3,
                                                                 g_senders[uCase], &pOutput);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The output stream has taken over the inner one. With the pointer cleared, the delete at
           the end cannot free it a second time. */
        pInner = NULL;
        uStatus = OpcUa_Stream_Write(pOutput, body, sizeof(body));
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The body is far smaller than a chunk and stays buffered until the close seals it as the
           final chunk, so the buffer may be read only after this. */
        uStatus = OpcUa_Stream_Close(pOutput);
    }
    if (OpcUa_IsBad(uStatus))
    {
        abort();
    }
    /* The final chunk stays in the stream's buffer once sent. */
    pChunk = &((OpcUa_SecureStream*)pOutput->Handle)->Buffers[0];
    snprintf(szPath, sizeof(szPath), "%s/sealed_%02u", szFolder, (unsigned)uCase);
    pFile = fopen(szPath, "wb");
    /* A file that cannot be opened is skipped and the run goes on. This also covers a run on a
       single input file, where the argument is not a folder. */
    if (pFile != NULL)
    {
        /* The same layout that LLVMFuzzerTestOneInput reads: the case, then the chunk's length
           with the low byte first. For case 7 and a chunk of 300 bytes (0x012C) the prefix is 07
           2C 01. */
        OpcUa_Byte prefix[3] = {(OpcUa_Byte)uCase, (OpcUa_Byte)(pChunk->EndOfData & 0xFF),
                                (OpcUa_Byte)(pChunk->EndOfData >> 8)};
        fwrite(prefix, 1, sizeof(prefix), pFile);
        fwrite(pChunk->Data, 1, pChunk->EndOfData, pFile);
        fclose(pFile);
    }
    OpcUa_Stream_Delete(&pOutput);
    OpcUa_Stream_Delete(&pInner);
}

int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OpcUa_ProxyStub_Configuration configuration;
    OpcUa_Port_CallTable* pPlatform = NULL;
    const char* szCorpus = NULL;
    size_t uCase = 0;
    int i = 0;

    /* Filling with 0xFF makes each signed integer field -1. The trace settings and the booleans
       need proper values and are set one by one. */
    memset(&configuration, 0xFF, sizeof(configuration));
    configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    configuration.TraceLevel = 0;
    configuration.bSecureListener_ThreadPool_Enabled = OpcUa_False;
    configuration.bSecureListener_ThreadPool_BlockOnAdd = OpcUa_True;
    configuration.bTcpListener_ClientThreadsEnabled = OpcUa_False;
    configuration.bTcpStream_ExpectWriteToBlock = OpcUa_True;
    if (OpcUa_IsBad(OpcUa_P_Initialize(&pPlatform)) ||
        OpcUa_IsBad(OpcUa_ProxyStub_Initialize(pPlatform, &configuration)))
    {
        abort();
    }
    /* Both pairs must exist before the seeds are written, as an OPN seed is signed with the
       sender's key and encrypted for the receiver's certificate. */
    Fuzz_MakeCertificate(&g_senderCertificate, &g_senderCertificateLength, &g_senderKey, &g_senderKeyLength);
    Fuzz_MakeCertificate(&g_receiverCertificate, &g_receiverCertificateLength, &g_receiverKey, &g_receiverKeyLength);
    for (uCase = 0; uCase < FUZZ_CASES; uCase++)
    {
        Fuzz_OpenChannel(uCase);
    }
    /* libFuzzer's options start with a dash, so the first argument without one is the first corpus
       folder. Without such an argument no seeds are written. */
    for (i = 1; i < *argc; i++)
    {
        if ((*argv)[i][0] != '-')
        {
            szCorpus = (*argv)[i];
            break;
        }
    }
    for (uCase = 0; szCorpus != NULL && uCase < FUZZ_CASES; uCase++)
    {
        Fuzz_WriteSeed(szCorpus, uCase);
    }
    return 0;
}

/* A readable transport stream over a copy of the chunk, read past its
 * message header: as the transport hands a chunk over. */
static OpcUa_Stream* Fuzz_TransportStream(const uint8_t* pData, size_t uLength, OpcUa_Int32* peType)
{
    /* The input is const and belongs to libFuzzer, while the stream is to own its buffer, hence
       the copy. The extra byte keeps the allocation from having size zero when the chunk is empty. */
    OpcUa_Byte* pCopy = (OpcUa_Byte*)OpcUa_Memory_Alloc(uLength + 1);
    OpcUa_Stream* pTransport = NULL;

    if (pCopy == NULL)
    {
        return NULL;
    }
    memcpy(pCopy, pData, uLength);
    if (OpcUa_IsBad(OpcUa_MemoryStream_CreateReadable(pCopy, (OpcUa_UInt32)uLength, OpcUa_True, &pTransport)))
    {
        /* The stream owns the copy only once it has been created, so after a failure it is freed
           here. */
        OpcUa_Memory_Free(pCopy);
        return NULL;
    }
    /* This reads the message header and leaves the stream at the security header, where the
       decoding of both kinds of chunk starts. A bad header gives NULL, like a failed allocation. */
    if (OpcUa_IsBad(OpcUa_SecureStream_CheckInputHeaderType(pTransport, peType)))
    {
        OpcUa_Stream_Delete(&pTransport);
    }
    return pTransport;
}

/* One MSG chunk under the keys of the token it names. */
static OpcUa_StatusCode Fuzz_AppendMessageChunk(OpcUa_Stream* pInput,
                                                OpcUa_SecureChannel* pReceiver,
                                                OpcUa_Stream** ppTransport)
{
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_SecurityKeyset* pKeys = NULL;
    OpcUa_CryptoProvider* pProvider = NULL;
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_DecodeSymmetricSecurityHeader(*ppTransport, &uChannelId, &uTokenId);

    if (OpcUa_IsGood(uStatus))
    {
        /* The token comes from the chunk, so an unknown one fails here and nothing is appended.
           The keys still belong to the receiver and are only borrowed until the release. */
        uStatus = pReceiver->GetSecuritySet(pReceiver, uTokenId, &pKeys, NULL, &pProvider);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_AppendInput(ppTransport, pInput, pReceiver, &pKeys->SigningKey,
                                                 &pKeys->EncryptionKey, &pKeys->InitializationVector, pProvider);
        /* Released whether or not the chunk opened, but only after a successful GetSecuritySet, so
           that the calls stay paired. */
        pReceiver->ReleaseSecuritySet(pReceiver, uTokenId);
    }
    return uStatus;
}

/* One OPN chunk: the input stream is made for the chunk's sender. */
static OpcUa_StatusCode Fuzz_AppendOpenChunk(const Fuzz_Case* pCase,
                                             OpcUa_Stream** ppInput,
                                             OpcUa_SecureChannel* pReceiver,
                                             OpcUa_Stream** ppTransport,
                                             OpcUa_ByteString* pSenderCertificate,
                                             OpcUa_ByteString* pThumbprint)
{
    OpcUa_ByteString ownCertificate = {g_receiverCertificateLength, g_receiverCertificate};
    OpcUa_Key ownKey = Fuzz_KeyOver(g_receiverKey, g_receiverKeyLength, OpcUa_Crypto_KeyType_Rsa_Private);
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_String uri;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_String_Initialize(&uri);
    uStatus = OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(*ppTransport, &uChannelId, &uri, pSenderCertificate,
                                                                pThumbprint);
    /* The policy named in the chunk is not used further, as the case decides the provider. It is
       cleared before the status is looked at, so a header that fails halfway leaks nothing. */
    OpcUa_String_Clear(&uri);
    /* The stream can be made only now, as the sender's certificate stands in the chunk's header.
       Later chunks find *ppInput set and join the same stream. */
    if (OpcUa_IsGood(uStatus) && *ppInput == NULL)
    {
        uStatus = OpcUa_SecureStream_CreateOpenSecureChannelInput(pReceiver->CurrentCryptoProvider,
                                                                  (OpcUa_Int32)pCase->uMode, &ownCertificate, &ownKey,
                                                                  pSenderCertificate, pThumbprint, FUZZ_MAX_CHUNKS,
                                                                  ppInput);
    }
    /* The sender's public key is taken from the stream, which was made with the first chunk's
       certificate. A later chunk that brings another certificate is therefore still checked
       against the first sender. No initialization vector is passed, as RSA uses none. */
    if (OpcUa_IsGood(uStatus))
    {
        /* The key is used while the chunk is appended only. */
        uStatus = OpcUa_SecureStream_AppendInput(ppTransport, *ppInput, pReceiver,
                                                 ((OpcUa_SecureStream*)(*ppInput)->Handle)->SenderPublicKey, &ownKey,
                                                 NULL, pReceiver->CurrentCryptoProvider);
    }
    return uStatus;
}

int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const Fuzz_Case* pCase = NULL;
    OpcUa_SecureChannel* pReceiver = NULL;
    OpcUa_Stream* pInput = NULL;
    /* One slot for each chunk, because the input stream is given pointers to the first chunk's
       values and a later header must not overwrite them. */
    OpcUa_ByteString senderCertificates[FUZZ_MAX_CHUNKS];
    OpcUa_ByteString thumbprints[FUZZ_MAX_CHUNKS];
    OpcUa_StatusCode uStatus = OpcUa_Good;
    size_t uOffset = 1;
    unsigned uChunk = 0;

    if (uSize < 1)
    {
        return 0;
    }
    pCase = &g_cases[pData[0] % FUZZ_CASES];
    pReceiver = g_receivers[pData[0] % FUZZ_CASES];
    /* Every input starts on a fresh channel. */
    pReceiver->State = OpcUa_SecureChannelState_Opened;
    /* Otherwise the first chunk's sequence number would be judged against the previous input's
       last one, and the result would depend on the order of the inputs. */
    pReceiver->ReceivedSequenceNumberValid = OpcUa_False;
    /* Slots that no chunk fills must be empty, since all of them are cleared at the end. */
    memset(senderCertificates, 0, sizeof(senderCertificates));
    memset(thumbprints, 0, sizeof(thumbprints));
    /* A MSG stream needs nothing from the chunks and is made up front; an OPN stream has to wait
       for its first chunk. No input byte beyond the case plays a part here, so a failure aborts. */
    if (!pCase->bOpen &&
        OpcUa_IsBad(OpcUa_SecureStream_CreateInput(pReceiver->CurrentCryptoProvider, (OpcUa_Int32)pCase->uMode,
                                                   FUZZ_MAX_CHUNKS, &pInput)))
    {
        abort();
    }

    /* Both length bytes must be present, so a single byte left at the end is ignored. */
    while (OpcUa_IsGood(uStatus) && uChunk < FUZZ_MAX_CHUNKS && uOffset + 2 <= uSize)
    {
        size_t uLength = (size_t)pData[uOffset] | ((size_t)pData[uOffset + 1] << 8);
        OpcUa_Stream* pTransport = NULL;
        OpcUa_Int32 eType = -1;

        uOffset += 2;
        /* A length beyond the input is cut to what is left, so a truncated input still delivers
           its last chunk. With 100 bytes in all and the offset at 3, a length of 300 becomes 97.
           The loop's condition keeps the offset within the size, so the subtraction cannot wrap. */
        if (uLength > uSize - uOffset)
        {
            uLength = uSize - uOffset;
        }
        pTransport = Fuzz_TransportStream(pData + uOffset, uLength, &eType);
        uOffset += uLength;
        if (pTransport == NULL)
        {
            /* The status is still Good here, so the chunks appended before the bad one are read
               below. */
            break;
        }
        /* The case picks the path, not the type found in the header, so a chunk of one kind can
           also reach the decoding of the other. */
        uStatus = pCase->bOpen ? Fuzz_AppendOpenChunk(pCase, &pInput, pReceiver, &pTransport,
                                                      &senderCertificates[uChunk], &thumbprints[uChunk])
                               : Fuzz_AppendMessageChunk(pInput, pReceiver, &pTransport);
        OpcUa_Stream_Delete(&pTransport);
        uChunk++;
    }

    /* The stream is still NULL when an OPN case got no usable chunk. After a chunk that was
       refused, nothing is read. */
    if (pInput != NULL && OpcUa_IsGood(uStatus))
    {
        OpcUa_Byte block[1024];
        OpcUa_UInt32 uCount = 0;

        /* Appending works on the latest chunk, so reading has to be set back to the first one. */
        OpcUa_SecureStream_Rewind(pInput);
        do
        {
            /* The read overwrites the count with the bytes delivered, so the capacity is set each
               time. A Good read of zero bytes also ends the loop, which could otherwise run
               forever. */
            uCount = sizeof(block);
            uStatus = OpcUa_Stream_Read(pInput, block, &uCount, NULL, NULL);
        } while (OpcUa_IsGood(uStatus) && uCount > 0);
    }
    /* Deleted before the certificates and thumbprints are cleared, as an OPN stream was created
       with pointers to them. */
    OpcUa_Stream_Delete(&pInput);
    for (uChunk = 0; uChunk < FUZZ_MAX_CHUNKS; uChunk++)
    {
        OpcUa_ByteString_Clear(&senderCertificates[uChunk]);
        OpcUa_ByteString_Clear(&thumbprints[uChunk]);
    }
    return 0;
}
