/*
 * Brings the stack up and down and keeps its global state: platform call table, configuration,
 * known encodeable types and namespace URIs. Initialisation is counted, so the first Initialize
 * configures and starts the stack and the last matching Clear takes it apart. In between, callers
 * register channels and endpoints, and while one is registered the configuration cannot be
 * replaced. One table describing the configuration fields drives both the filling in of defaults
 * and the text form of the configuration. A single mutex guards the counters, the replacement of
 * the configuration and the text buffer.
 */
#include "opcua_proxystub.h"

#include <stddef.h>
#include <string.h>

#include "opcua_config.h"
#include "opcua_core.h"
#include "opcua_trace.h"
#include "opcua_types.h"

#define OPCUA_PROXYSTUB_STRING(xValue) #xValue
/* The extra step is needed because # does not expand its argument. With a macro X defined as 5,
   OPCUA_PROXYSTUB_STRING(X) gives "X", while OPCUA_PROXYSTUB_EXPAND(X) gives "5". */
#define OPCUA_PROXYSTUB_EXPAND(xValue) OPCUA_PROXYSTUB_STRING(xValue)

/* Build information that is not configured reads as its macro name followed
 * by " not set". */
#ifdef OPCUA_BUILDINFO_SOURCE_TIMESTAMP
#define OPCUA_PROXYSTUB_SOURCE_TIMESTAMP OPCUA_BUILDINFO_SOURCE_TIMESTAMP
#else
#define OPCUA_PROXYSTUB_SOURCE_TIMESTAMP "OPCUA_BUILDINFO_SOURCE_TIMESTAMP not set"
#endif
#ifdef OPCUA_BUILDINFO_VENDOR_NAME
#define OPCUA_PROXYSTUB_VENDOR_NAME OPCUA_BUILDINFO_VENDOR_NAME
#else
#define OPCUA_PROXYSTUB_VENDOR_NAME "OPCUA_BUILDINFO_VENDOR_NAME not set"
#endif
#ifdef OPCUA_BUILDINFO_VENDOR_INFO
#define OPCUA_PROXYSTUB_VENDOR_INFO OPCUA_BUILDINFO_VENDOR_INFO
#else
#define OPCUA_PROXYSTUB_VENDOR_INFO "OPCUA_BUILDINFO_VENDOR_INFO not set"
#endif

/* The About box splits this at backslashes into exactly six fields. */
static const OpcUa_CharA OpcUa_ProxyStub_g_VersionString[] =
    "1.02.334.0.0\\" OPCUA_PROXYSTUB_SOURCE_TIMESTAMP "\\" __DATE__ " " __TIME__ "\\" OPCUA_PROXYSTUB_VENDOR_NAME
    "\\" OPCUA_PROXYSTUB_VENDOR_INFO "\\" OPCUA_COMPILER_TEXT;

/* Yields adjacent literals that the compiler joins into "key:value". A macro that is not defined
   shows up as its own name instead of a value. */
#define OPCUA_PROXYSTUB_SETTING(xKey, xMacro) xKey ":" OPCUA_PROXYSTUB_EXPAND(xMacro)

/* Put together entirely at compile time, so it reports the settings this file was built with. A
   backslash separates the entries and none follows the last. */
static const OpcUa_CharA OpcUa_ProxyStub_g_StaticConfigString[] =
    OPCUA_PROXYSTUB_SETTING("UseSafeFunction", OPCUA_USE_SAFE_FUNCTIONS) "\\"
    OPCUA_PROXYSTUB_SETTING("Force32BitEnums", OPCUA_FORCE_INT32_ENUMS) "\\"
    OPCUA_PROXYSTUB_SETTING("Multithreaded", OPCUA_MULTITHREADED) "\\"
    OPCUA_PROXYSTUB_SETTING("Synchronized", OPCUA_USE_SYNCHRONISATION) "\\"
    OPCUA_PROXYSTUB_SETTING("ThreadPoolSupported", OPCUA_THREADPOOL_SUPPORTED) "\\"
    OPCUA_PROXYSTUB_SETTING("ThreadPoolDynamicSize", OPCUA_THREADPOOL_DYNAMIC_SIZE) "\\"
    OPCUA_PROXYSTUB_SETTING("ThreadPoolReloopTime", OPCUA_THREADPOOL_RELOOPTIME) "\\"
    OPCUA_PROXYSTUB_SETTING("TraceLength", OPCUA_TRACE_MAXLENGTH) "\\"
    OPCUA_PROXYSTUB_SETTING("SecurityTokenLifeTimeMin", OPCUA_SECURITYTOKEN_LIFETIME_MIN) "\\"
    OPCUA_PROXYSTUB_SETTING("SecurityTokenLifeTimeMax", OPCUA_SECURITYTOKEN_LIFETIME_MAX) "\\"
    OPCUA_PROXYSTUB_SETTING("SecureListenerWatchdogInterval", OPCUA_SECURELISTENER_WATCHDOG_INTERVAL) "\\"
    OPCUA_PROXYSTUB_SETTING("SecureListenerInactiveChannelLifetime",
                            OPCUA_SECURELISTENER_INACTIVE_CHANNEL_LIFETIME) "\\"
    OPCUA_PROXYSTUB_SETTING("SecureConnectionTimeoutInterval", OPCUA_SECURECONNECTION_TIMEOUT_INTERVAL) "\\"
    OPCUA_PROXYSTUB_SETTING("SocketBlockingWrite", OPCUA_SOCKET_BLOCKING_WRITE) "\\"
    OPCUA_PROXYSTUB_SETTING("TcpListenerMaxConnections", OPCUA_TCPLISTENER_MAX_CONNECTIONS) "\\"
    OPCUA_PROXYSTUB_SETTING("TcpListenerUseExtraSocket", OPCUA_TCPLISTENER_USE_EXTRA_SOCKET) "\\"
    /* The socket layer decides address reuse itself; the entry names that setting. */
    "TcpListenerReUseAddr:OPCUA_P_SOCKET_USE_REUSEADDR\\"
    OPCUA_PROXYSTUB_SETTING("HttpsMaxReceiveMessageLength", OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH_EXPRESSION) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsMaxReceiveHeaderLength", OPCUA_HTTPS_MAX_RECEIVE_HEADER_LENGTH) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsMaxReceiveHeaderCount", OPCUA_HTTPS_MAX_RECEIVE_HEADER_COUNT) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsMaxSendHeaderLength", OPCUA_HTTPS_MAX_SEND_HEADER_LENGTH) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsMaxSendMessageLength", OPCUA_HTTPS_MAX_SEND_MESSAGE_LENGTH_EXPRESSION) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsConnectionTimeoutInterval", OPCUA_HTTPS_CONNECTION_TIMEOUT_INTERVAL) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsConnectionMaxPendingRequests", OPCUA_HTTPS_CONNECTION_MAX_PENDING_REQUESTS) "\\"
    OPCUA_PROXYSTUB_SETTING("HttpsListenerMaxConnections", OPCUA_HTTPS_LISTENER_MAX_CONNECTIONS);

/* How each configuration field is printed in the dynamic string. */
typedef enum _OpcUa_ProxyStub_FieldKind
{
    OpcUa_ProxyStub_Field_Unsigned,
    OpcUa_ProxyStub_Field_Signed,
    OpcUa_ProxyStub_Field_Boolean
} OpcUa_ProxyStub_FieldKind;

/* One row serves both OpcUa_ProxyStub_ReInitialize, which fills in defaults, and
   OpcUa_ProxyStub_AppendField, which prints. A configuration field without a row gets neither.
   Each new row also lengthens the dynamic string, whose buffer has a fixed size. */
typedef struct _OpcUa_ProxyStub_Field
{
    const OpcUa_CharA* szLabel;
    /* Byte offset inside OpcUa_ProxyStub_Configuration, which lets one loop reach fields of
       different names and types. */
    OpcUa_Size nOffset;
    /* Also selects the type through which the field is read when printing, so it has to match the
       field's declaration. */
    OpcUa_ProxyStub_FieldKind eKind;
    OpcUa_Boolean bHasDefault; /* -1 is replaced by iDefault */
    OpcUa_Int32 iDefault;
} OpcUa_ProxyStub_Field;

/* The label is made from the field name itself, so the printed text cannot drift away from the
   record. */
#define OPCUA_PROXYSTUB_FIELD(xName, xKind) \
    {#xName, offsetof(OpcUa_ProxyStub_Configuration, xName), OpcUa_ProxyStub_Field_##xKind, OpcUa_False, 0}
/* Always signed, because -1 is the value that asks for the default. For example,
   iSecureListener_ThreadPool_MaxJobs given as -1 becomes 20. */
#define OPCUA_PROXYSTUB_DEFAULTED(xName, xDefault) \
    {#xName, offsetof(OpcUa_ProxyStub_Configuration, xName), OpcUa_ProxyStub_Field_Signed, OpcUa_True, xDefault}

/* 16 * 1024 * 1024. */
#define OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE 16777216
#define OPCUA_PROXYSTUB_DEFAULT_MAX_ARRAY 65536
#define OPCUA_PROXYSTUB_DEFAULT_CHUNK_SIZE 65536
/* Long enough for a Hello over a slow link, short enough that silent
 * sockets cannot hold an endpoint's connections for long. */
#define OPCUA_PROXYSTUB_DEFAULT_HELLO_TIMEOUT 10000

/* The configuration record in field order. */
static const OpcUa_ProxyStub_Field OpcUa_ProxyStub_s_Fields[] = {
    OPCUA_PROXYSTUB_FIELD(TraceEnabled, Unsigned),
    OPCUA_PROXYSTUB_FIELD(TraceLevel, Unsigned),
    OPCUA_PROXYSTUB_DEFAULTED(iSerializer_MaxAlloc, OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iSerializer_MaxStringLength, OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iSerializer_MaxByteStringLength, OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iSerializer_MaxArrayLength, OPCUA_PROXYSTUB_DEFAULT_MAX_ARRAY),
    OPCUA_PROXYSTUB_DEFAULTED(iSerializer_MaxMessageSize, OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE),
    OPCUA_PROXYSTUB_FIELD(bSecureListener_ThreadPool_Enabled, Boolean),
    OPCUA_PROXYSTUB_DEFAULTED(iSecureListener_ThreadPool_MinThreads, 5),
    OPCUA_PROXYSTUB_DEFAULTED(iSecureListener_ThreadPool_MaxThreads, 5),
    OPCUA_PROXYSTUB_DEFAULTED(iSecureListener_ThreadPool_MaxJobs, 20),
    OPCUA_PROXYSTUB_FIELD(bSecureListener_ThreadPool_BlockOnAdd, Boolean),
    OPCUA_PROXYSTUB_FIELD(uSecureListener_ThreadPool_Timeout, Unsigned),
    OPCUA_PROXYSTUB_FIELD(bTcpListener_ClientThreadsEnabled, Boolean),
    OPCUA_PROXYSTUB_DEFAULTED(iTcpListener_DefaultChunkSize, OPCUA_PROXYSTUB_DEFAULT_CHUNK_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iTcpListener_HelloTimeout, OPCUA_PROXYSTUB_DEFAULT_HELLO_TIMEOUT),
    OPCUA_PROXYSTUB_DEFAULTED(iTcpConnection_DefaultChunkSize, OPCUA_PROXYSTUB_DEFAULT_CHUNK_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iTcpTransport_MaxMessageLength, OPCUA_PROXYSTUB_DEFAULT_MAX_SIZE),
    OPCUA_PROXYSTUB_DEFAULTED(iTcpTransport_MaxChunkCount, 0),
    OPCUA_PROXYSTUB_FIELD(bTcpStream_ExpectWriteToBlock, Boolean),
};

/* Taken from the array, so the loops over the fields follow when a row is added or removed. */
#define OPCUA_PROXYSTUB_FIELD_COUNT (sizeof(OpcUa_ProxyStub_s_Fields) / sizeof(OpcUa_ProxyStub_s_Fields[0]))

/* The dynamic string's buffer: at most OPCUA_PROXYSTUB_CONFIGSTRING_LENGTH
 * characters and a terminating zero. */
#define OPCUA_PROXYSTUB_CONFIGSTRING_LENGTH 800u

/* Together with the mutex this tells whether the stack is initialised; both are null before the
   first Initialize. */
OpcUa_Port_CallTable* OpcUa_ProxyStub_g_PlatformLayerCalltable = OpcUa_Null;
/* Written in OpcUa_ProxyStub_ReInitialize while both the global mutex and the trace lock are held. */
OpcUa_ProxyStub_Configuration OpcUa_ProxyStub_g_Configuration;
OpcUa_EncodeableTypeTable OpcUa_ProxyStub_g_EncodeableTypes;
OpcUa_StringTable OpcUa_ProxyStub_g_NamespaceUris;
/* The null entry ends the list. */
const OpcUa_CharA* const OpcUa_ProxyStub_StandardNamespaceUris[] = {"http://opcfoundation.org/UA/", OpcUa_Null};

static OpcUa_Mutex OpcUa_ProxyStub_g_Mutex = OpcUa_Null;
/* Initialize calls not yet matched by a Clear. */
static OpcUa_Int32 OpcUa_ProxyStub_g_InitCount = 0;
/* This and the endpoint count must both be 0 for the configuration to be replaced. */
static OpcUa_Int32 OpcUa_ProxyStub_g_ChannelCount = 0;
static OpcUa_Int32 OpcUa_ProxyStub_g_EndpointCount = 0;
/* Allocated on the first request, rewritten in place by later ones and freed by the last Clear. */
static OpcUa_CharA* OpcUa_ProxyStub_g_pConfigString = OpcUa_Null;

/* The table starts with every message type the stack knows. */
static OpcUa_StatusCode OpcUa_ProxyStub_CreateTypeTable(OpcUa_Void)
{
    OpcUa_StatusCode uStatus = OpcUa_EncodeableTypeTable_Create(&OpcUa_ProxyStub_g_EncodeableTypes);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_EncodeableTypeTable_AddTypes(&OpcUa_ProxyStub_g_EncodeableTypes, 0, OpcUa_KnownEncodeableTypes);
}

static OpcUa_StatusCode OpcUa_ProxyStub_AddTypesToTable(OpcUa_EncodeableType** ppTypes)
{
    return OpcUa_EncodeableTypeTable_AddTypes(&OpcUa_ProxyStub_g_EncodeableTypes, 0, ppTypes);
}

static OpcUa_Void OpcUa_ProxyStub_DeleteTypeTable(OpcUa_Void)
{
    OpcUa_EncodeableTypeTable_Delete(&OpcUa_ProxyStub_g_EncodeableTypes);
}

static OpcUa_Boolean OpcUa_ProxyStub_IsInitialized(OpcUa_Void)
{
    /* Both are tested because Initialize stores the call table before it creates the mutex, so the
       table alone does not prove that there is a mutex to lock. */
    return OpcUa_ProxyStub_g_PlatformLayerCalltable != OpcUa_Null && OpcUa_ProxyStub_g_Mutex != OpcUa_Null;
}

/* Good statuses are passed on without their info bits. */
static OpcUa_StatusCode OpcUa_ProxyStub_Result(OpcUa_StatusCode uStatus)
{
    /* The upper 16 bits stay and the lower 16 are dropped: 0x00000401 becomes 0. A bad status
       keeps all its bits. */
    return OpcUa_IsGood(uStatus) ? (uStatus & 0xFFFF0000u) : uStatus;
}

/* Replaces the whole configuration, and is also the step by which the first Initialize installs
   it. The stack must be initialised and no channel or endpoint registered, otherwise the result is
   BadInvalidState and the old configuration stays. */
OpcUa_StatusCode OpcUa_ProxyStub_ReInitialize(const OpcUa_ProxyStub_Configuration* pConfiguration)
{
    /* Defaults are filled into this local copy, so the caller's record is not changed and the
       global one never shows a raw -1 from a defaulted field. */
    OpcUa_ProxyStub_Configuration configuration;
    OpcUa_Size i = 0;

    if (pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_ProxyStub_IsInitialized())
    {
        return OpcUa_BadInvalidState;
    }
    configuration = *pConfiguration;
    for (i = 0; i < OPCUA_PROXYSTUB_FIELD_COUNT; ++i)
    {
        const OpcUa_ProxyStub_Field* pField = &OpcUa_ProxyStub_s_Fields[i];
        OpcUa_Int32* pValue = (OpcUa_Int32*)((OpcUa_Byte*)&configuration + pField->nOffset);

        /* bHasDefault is tested first, so fields without a default are never read as signed
           integers here. Only -1 is replaced: a 0 stays 0, which the message context's length
           limits take as no limit. */
        if (pField->bHasDefault && *pValue == -1)
        {
            *pValue = pField->iDefault;
        }
    }

    /* The counters are checked and the configuration is stored under one hold of the mutex, so no
       registration can come in between. The trace lock is taken inside the mutex; code that needs
       both has to keep this order to avoid a deadlock. */
    OpcUa_Mutex_Lock(OpcUa_ProxyStub_g_Mutex);
    if (OpcUa_ProxyStub_g_ChannelCount != 0 || OpcUa_ProxyStub_g_EndpointCount != 0)
    {
        OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
        return OpcUa_BadInvalidState;
    }
    /* The trace reads its two fields under its own lock. */
    OpcUa_Trace_Lock();
    OpcUa_ProxyStub_g_Configuration = configuration;
    OpcUa_Trace_Unlock();
    OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
    return OpcUa_Good;
}

/* The first initialisation's steps after the configuration is taken. */
static OpcUa_StatusCode OpcUa_ProxyStub_Start(OpcUa_Void)
{
    /* Tracing comes up first because the following steps write to it. A failing step returns at
       once without undoing the earlier ones; Initialize does that by calling
       OpcUa_ProxyStub_Clear. */
    OpcUa_StatusCode uStatus = OpcUa_Trace_Initialize();

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_ProxyStub_Initialize: Tracer has been initialized!\n");
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_ProxyStub_Initialize: Network Module...\n");
    /* A platform without sockets has nothing to start. */
    if (OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnSocket_InitializeNetwork != OpcUa_Null)
    {
        uStatus = OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnSocket_InitializeNetwork();
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_ProxyStub_Initialize: Network Module done!\n");

    uStatus = OpcUa_ProxyStub_CreateTypeTable();
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_StringTable_Initialize(&OpcUa_ProxyStub_g_NamespaceUris);
    /* No copy is requested, as the standard list and its literals exist for the whole run of the
       program. */
    return OpcUa_StringTable_AddStringList(&OpcUa_ProxyStub_g_NamespaceUris, OpcUa_ProxyStub_StandardNamespaceUris,
                                           OpcUa_False);
}

/* May be called repeatedly, with one Clear for each successful call. Only the call that raises the
   count to 1 uses pConfiguration; a later one just counts and returns Good, and changing the
   settings then takes OpcUa_ProxyStub_ReInitialize. */
OpcUa_StatusCode OpcUa_ProxyStub_Initialize(OpcUa_Port_CallTable* pCallTable,
                                            const OpcUa_ProxyStub_Configuration* pConfiguration)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iInitCount = 0;

    if (pCallTable == OpcUa_Null || pConfiguration == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Has to be set before OpcUa_ProxyStub_ReInitialize runs below, which refuses to work while
       the call table is null. */
    OpcUa_ProxyStub_g_PlatformLayerCalltable = pCallTable;
    if (OpcUa_ProxyStub_g_Mutex == OpcUa_Null)
    {
        uStatus = OpcUa_Mutex_Create(&OpcUa_ProxyStub_g_Mutex);
        if (OpcUa_IsBad(uStatus))
        {
            /* Nothing else was made yet. */
            OpcUa_ProxyStub_g_PlatformLayerCalltable = OpcUa_Null;
            return uStatus;
        }
    }

    OpcUa_Mutex_Lock(OpcUa_ProxyStub_g_Mutex);
    /* The new count is kept in a local so that the decision below rests on this call's own
       increment, even if another thread changes the counter after the unlock. */
    iInitCount = ++OpcUa_ProxyStub_g_InitCount;
    OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
    if (iInitCount > 1)
    {
        return OpcUa_Good;
    }

    uStatus = OpcUa_ProxyStub_ReInitialize(pConfiguration);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ProxyStub_Start();
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Brings the count from 1 back to 0 and so runs the full teardown; the caller must not
           call Clear for a failed Initialize. */
        OpcUa_ProxyStub_Clear();
        return uStatus;
    }
    return OpcUa_Good;
}

/* Undoes one Initialize. After two calls of Initialize the count is 2: the first Clear lowers it
   to 1 and returns, the second reaches 0 and takes everything down. Without an initialised stack
   the null call table ends it at once. */
OpcUa_Void OpcUa_ProxyStub_Clear(OpcUa_Void)
{
    OpcUa_Port_CallTable* pCallTable = OpcUa_ProxyStub_g_PlatformLayerCalltable;
    OpcUa_Int32 iInitCount = 0;

    if (pCallTable == OpcUa_Null)
    {
        return;
    }
    OpcUa_Mutex_Lock(OpcUa_ProxyStub_g_Mutex);
    iInitCount = --OpcUa_ProxyStub_g_InitCount;
    OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
    if (iInitCount != 0)
    {
        return;
    }

    /* A pointer obtained from OpcUa_ProxyStub_GetConfigString is invalid from here on. */
    OpcUa_Memory_Free(OpcUa_ProxyStub_g_pConfigString);
    OpcUa_ProxyStub_g_pConfigString = OpcUa_Null;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_ProxyStub_Clear: Network Module...\n");
    if (pCallTable->pfnSocket_CleanupNetwork != OpcUa_Null)
    {
        pCallTable->pfnSocket_CleanupNetwork();
    }
    pCallTable->pfnTimer_CleanupTimers();
    OpcUa_Mutex_Delete(&OpcUa_ProxyStub_g_Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_ProxyStub_Clear: Network Module done!\n");
    /* Tracing ends only after the last message above has been written. */
    OpcUa_Trace_Clear();
    OpcUa_ProxyStub_DeleteTypeTable();
    OpcUa_StringTable_Clear(&OpcUa_ProxyStub_g_NamespaceUris);
    /* With this null, a further Clear returns at its first check and the registration functions do
       nothing. */
    OpcUa_ProxyStub_g_PlatformLayerCalltable = OpcUa_Null;
}

/* Adds iDelta to a registration counter under the global mutex. */
static OpcUa_Void OpcUa_ProxyStub_Count(OpcUa_Int32* pCounter, OpcUa_Int32 iDelta)
{
    /* Without a mutex the change is dropped silently, so a registration and its counterpart must
       fall into the same initialised period. A Register dropped here followed by a counted
       DeRegister would leave -1, and as ReInitialize tests for not equal to 0, it would then
       refuse. */
    if (!OpcUa_ProxyStub_IsInitialized())
    {
        return;
    }
    OpcUa_Mutex_Lock(OpcUa_ProxyStub_g_Mutex);
    *pCounter += iDelta;
    OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
}

/* Pair with OpcUa_ProxyStub_DeRegisterChannel; until then OpcUa_ProxyStub_ReInitialize gives
   BadInvalidState. */
OpcUa_Void OpcUa_ProxyStub_RegisterChannel(OpcUa_Void)
{
    OpcUa_ProxyStub_Count(&OpcUa_ProxyStub_g_ChannelCount, 1);
}

OpcUa_Void OpcUa_ProxyStub_DeRegisterChannel(OpcUa_Void)
{
    OpcUa_ProxyStub_Count(&OpcUa_ProxyStub_g_ChannelCount, -1);
}

OpcUa_Void OpcUa_ProxyStub_RegisterEndpoint(OpcUa_Void)
{
    OpcUa_ProxyStub_Count(&OpcUa_ProxyStub_g_EndpointCount, 1);
}

OpcUa_Void OpcUa_ProxyStub_DeRegisterEndpoint(OpcUa_Void)
{
    OpcUa_ProxyStub_Count(&OpcUa_ProxyStub_g_EndpointCount, -1);
}

/* Extends the table that already holds the stack's own message types; nothing is replaced by a
   call here. */
OpcUa_StatusCode OpcUa_ProxyStub_AddTypes(OpcUa_EncodeableType** ppTypes)
{
    if (ppTypes == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_ProxyStub_IsInitialized())
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_ProxyStub_Result(OpcUa_ProxyStub_AddTypesToTable(ppTypes));
}

OpcUa_StatusCode OpcUa_ProxyStub_SetNamespaceUris(const OpcUa_CharA* const* pNamespaceUris, OpcUa_Boolean bCopy)
{
    if (pNamespaceUris == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_ProxyStub_IsInitialized())
    {
        return OpcUa_BadInvalidState;
    }
    /* The list takes the place of the whole table, including the standard URI added at start, so a
       caller that still needs that one has to pass it too. The list ends with a null entry, like
       OpcUa_ProxyStub_StandardNamespaceUris. */
    OpcUa_StringTable_Clear(&OpcUa_ProxyStub_g_NamespaceUris);
    return OpcUa_ProxyStub_Result(
        OpcUa_StringTable_AddStringList(&OpcUa_ProxyStub_g_NamespaceUris, pNamespaceUris, bCopy));
}

/* Works without initialisation, since the text is a constant of the program; the caller must not
   free it. */
const OpcUa_CharA* OpcUa_ProxyStub_GetVersion(OpcUa_Void)
{
    return OpcUa_ProxyStub_g_VersionString;
}

const OpcUa_CharA* OpcUa_ProxyStub_GetStaticConfigString(OpcUa_Void)
{
    return OpcUa_ProxyStub_g_StaticConfigString;
}

/* Appends "label:value\" for one field at *pnWritten; a step that writes
 * nothing fails. */
static OpcUa_Boolean OpcUa_ProxyStub_AppendField(const OpcUa_ProxyStub_Field* pField, OpcUa_Size* pnWritten)
{
    /* Reads the live configuration, so the caller holds the global mutex, under which ReInitialize
       writes it. */
    const OpcUa_Byte* pValue = (const OpcUa_Byte*)&OpcUa_ProxyStub_g_Configuration + pField->nOffset;
    OpcUa_CharA* szEnd = OpcUa_ProxyStub_g_pConfigString + *pnWritten;
    /* Never below 1, because the position advances by at most nRoom - 1. With 790 characters
       written nRoom is 10; if the next entry reports 25, the position moves by 9 to 799, and the
       fields after it have room for the terminating zero alone. */
    OpcUa_Size nRoom = OPCUA_PROXYSTUB_CONFIGSTRING_LENGTH - *pnWritten;
    OpcUa_Int32 iWritten = 0;

    switch (pField->eKind)
    {
    case OpcUa_ProxyStub_Field_Unsigned:
        iWritten = OpcUa_StringA_snprintf(szEnd, nRoom, "%s:%u\\", pField->szLabel, *(const OpcUa_UInt32*)pValue);
        break;
    case OpcUa_ProxyStub_Field_Signed:
        iWritten = OpcUa_StringA_snprintf(szEnd, nRoom, "%s:%d\\", pField->szLabel, *(const OpcUa_Int32*)pValue);
        break;
    case OpcUa_ProxyStub_Field_Boolean:
        /* Any non-zero value prints as 1. */
        iWritten = OpcUa_StringA_snprintf(szEnd, nRoom, "%s:%u\\", pField->szLabel,
                                          *(const OpcUa_Boolean*)pValue != 0 ? 1u : 0u);
        break;
    }
    if (iWritten <= 0)
    {
        return OpcUa_False;
    }
    /* A cut entry still ends inside the buffer. */
    *pnWritten += (OpcUa_Size)iWritten < nRoom ? (OpcUa_Size)iWritten : nRoom - 1;
    return OpcUa_True;
}

static OpcUa_StatusCode OpcUa_ProxyStub_UpdateConfigString(OpcUa_Void)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Size nWritten = 0;
    OpcUa_Size i = 0;

    /* Held across the whole rewrite, so the text shows one configuration and two callers do not
       write the buffer at once. */
    OpcUa_Mutex_Lock(OpcUa_ProxyStub_g_Mutex);
    if (OpcUa_ProxyStub_g_pConfigString == OpcUa_Null)
    {
        /* The extra byte lies beyond the room ever offered to the formatter, which is 800 at
           position 0, so index 800 keeps the zero from the memset. */
        OpcUa_ProxyStub_g_pConfigString = OpcUa_Memory_Alloc(OPCUA_PROXYSTUB_CONFIGSTRING_LENGTH + 1);
        if (OpcUa_ProxyStub_g_pConfigString == OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
            return OpcUa_BadOutOfMemory;
        }
        memset(OpcUa_ProxyStub_g_pConfigString, 0, OPCUA_PROXYSTUB_CONFIGSTRING_LENGTH + 1);
    }
    /* Starts over at position 0 on each call, overwriting the previous text, and stops at the
       first field that fails. */
    for (i = 0; i < OPCUA_PROXYSTUB_FIELD_COUNT && OpcUa_IsGood(uStatus); ++i)
    {
        if (!OpcUa_ProxyStub_AppendField(&OpcUa_ProxyStub_s_Fields[i], &nWritten))
        {
            /* A failure on the very first field is told apart from one on a later field;
               OpcUa_ProxyStub_GetConfigString answers both with the same message. */
            uStatus = i == 0 ? OpcUa_BadInternalError : OpcUa_BadOutOfMemory;
        }
    }
    OpcUa_Mutex_Unlock(OpcUa_ProxyStub_g_Mutex);
    return uStatus;
}

/* Failures come back as readable text instead of null. On success the result is the shared buffer:
   the caller must not free it, and the next call rewrites it. */
const OpcUa_CharA* OpcUa_ProxyStub_GetConfigString(OpcUa_Void)
{
    /* The count is tested as well, because during Initialize the call table and the mutex exist
       before the count is raised. */
    if (!OpcUa_ProxyStub_IsInitialized() || OpcUa_ProxyStub_g_InitCount == 0)
    {
        return "ProxyStub not initialized!";
    }
    if (OpcUa_IsBad(OpcUa_ProxyStub_UpdateConfigString()))
    {
        return "Could not update ConfigString!";
    }
    return OpcUa_ProxyStub_g_pConfigString;
}
