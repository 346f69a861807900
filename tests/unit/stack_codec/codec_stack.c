/*
 * Brings up the platform, the stack, the type table and the namespace table in that order, each
 * fallible step running only while the status is still good, and returns the first failure. The
 * context is filled whatever the status, so a caller must check the result before using it. Call
 * it once: every call sets up the same two static tables, which the context points at.
 */
#include "codec_stack.h"

#include <string.h>

#include "codec_test_types.h"
#include "opcua_proxystub.h"
#include "opcua_trace.h"

static OpcUa_EncodeableTypeTable CodecTest_Types;
static OpcUa_StringTable CodecTest_Namespaces;

OpcUa_StatusCode CodecTest_StartStack(OpcUa_MessageContext* pContext)
{
    static const OpcUa_CharA* const namespaces[] = {"http://opcfoundation.org/UA/", "urn:kelvo:codec", NULL};
    OpcUa_ProxyStub_Configuration configuration;
    OpcUa_Port_CallTable* pPlatform = NULL;
    OpcUa_StatusCode uStatus = OpcUa_P_Initialize(&pPlatform);

    /* Every limit at its default. */
    memset(&configuration, 0xFF, sizeof(configuration));
    /* These override the 0xFF fill above, which covers the whole configuration, so a field set
       here must come after it. */
    configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    configuration.TraceLevel = 0;
    configuration.bSecureListener_ThreadPool_Enabled = OpcUa_False;
    configuration.bSecureListener_ThreadPool_BlockOnAdd = OpcUa_True;
    configuration.bTcpListener_ClientThreadsEnabled = OpcUa_False;
    configuration.bTcpStream_ExpectWriteToBlock = OpcUa_True;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ProxyStub_Initialize(pPlatform, &configuration);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_EncodeableTypeTable_Create(&CodecTest_Types);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_EncodeableTypeTable_AddTypes(&CodecTest_Types, 0, CodecTest_KnownTypes);
    }
    OpcUa_StringTable_Initialize(&CodecTest_Namespaces);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_StringTable_AddStringList(&CodecTest_Namespaces, namespaces, OpcUa_False);
    }
    OpcUa_MessageContext_Initialize(pContext);
    pContext->KnownTypes = &CodecTest_Types;
    pContext->NamespaceUris = &CodecTest_Namespaces;
    return uStatus;
}
