/* The stack's process-wide state: the platform call table every service call
 * goes through, the configuration, the global mutex, the count of
 * initialisations, the counts of live channels and endpoints, the stack's
 * encodeable type table and namespace table, and its descriptive strings.
 *
 * The application initialises the platform (OpcUa_P_Initialize), then the
 * stack with the platform's call table, and clears them in the opposite
 * order. Initialise and clear run on the application's main thread. */
#ifndef OPCUA_PROXYSTUB_H_
#define OPCUA_PROXYSTUB_H_

#include "opcua_encodeabletype.h"
#include "opcua_p_interface.h"
#include "opcua_stringtable.h"

OPCUA_BEGIN_EXTERN_C

/* The stack configuration; the field names are also the labels of the
 * dynamic configuration string. A field marked "-1: default" takes that
 * default when -1 is given. */
typedef struct _OpcUa_ProxyStub_Configuration
{
    OpcUa_UInt32 TraceEnabled;                       /* output: OPCUA_TRACE_OUTPUT_* */
    OpcUa_UInt32 TraceLevel;                         /* mask of OPCUA_TRACE_LEVEL_* */
    OpcUa_Int32 iSerializer_MaxAlloc;                /* -1: 16777216; only reported */
    OpcUa_Int32 iSerializer_MaxStringLength;         /* -1: 16777216 */
    OpcUa_Int32 iSerializer_MaxByteStringLength;     /* -1: 16777216 */
    OpcUa_Int32 iSerializer_MaxArrayLength;          /* -1: 65536 */
    OpcUa_Int32 iSerializer_MaxMessageSize;          /* -1: 16777216 */
    OpcUa_Boolean bSecureListener_ThreadPool_Enabled;
    OpcUa_Int32 iSecureListener_ThreadPool_MinThreads; /* -1: 5 */
    OpcUa_Int32 iSecureListener_ThreadPool_MaxThreads; /* -1: 5 */
    OpcUa_Int32 iSecureListener_ThreadPool_MaxJobs;    /* -1: 20 */
    OpcUa_Boolean bSecureListener_ThreadPool_BlockOnAdd;
    OpcUa_UInt32 uSecureListener_ThreadPool_Timeout; /* ms; 0xFFFFFFFF: no limit */
    OpcUa_Boolean bTcpListener_ClientThreadsEnabled;
    OpcUa_Int32 iTcpListener_DefaultChunkSize;       /* -1: 65536 */
    OpcUa_Int32 iTcpListener_HelloTimeout;           /* ms; -1: 10000, 0: no limit */
    OpcUa_Int32 iTcpConnection_DefaultChunkSize;     /* -1: 65536 */
    OpcUa_Int32 iTcpTransport_MaxMessageLength;      /* -1: 16777216 */
    OpcUa_Int32 iTcpTransport_MaxChunkCount;         /* -1: 0, that is no limit */
    OpcUa_Boolean bTcpStream_ExpectWriteToBlock;     /* only reported */
} OpcUa_ProxyStub_Configuration;

/* Null while the stack is not initialised. */
extern OpcUa_Port_CallTable* OpcUa_ProxyStub_g_PlatformLayerCalltable;

/* Defaults applied. Fields are read without a lock; TraceEnabled and
 * TraceLevel belong to the trace (OpcUa_Trace_Set/GetTraceOutput/Level). */
extern OpcUa_ProxyStub_Configuration OpcUa_ProxyStub_g_Configuration;

/* The stack's encodeable type table, from the first initialisation to the
 * last clear; encoders and decoders of channels and endpoints look their
 * ExtensionObject bodies and messages up in it. */
extern OpcUa_EncodeableTypeTable OpcUa_ProxyStub_g_EncodeableTypes;

/* The stack's namespace URI table: the standard's own namespace at index 0. */
extern OpcUa_StringTable OpcUa_ProxyStub_g_NamespaceUris;

/* The standard's namespace URI, null-terminated. */
extern const OpcUa_CharA* const OpcUa_ProxyStub_StandardNamespaceUris[];

/* Counts one initialisation; the first one takes the configuration and
 * starts the trace, the network and the tables. Later calls only count.
 * Any failure of the first one undoes it and returns the failing status. */
OpcUa_StatusCode OpcUa_ProxyStub_Initialize(OpcUa_Port_CallTable* pCallTable,
                                            const OpcUa_ProxyStub_Configuration* pConfiguration);

/* Replaces the configuration (defaults applied); BadInvalidState while a
 * channel or endpoint is registered or the stack is not initialised. */
OpcUa_StatusCode OpcUa_ProxyStub_ReInitialize(const OpcUa_ProxyStub_Configuration* pConfiguration);

/* Releases one initialisation; the last one stops the network and the
 * platform's timers and releases everything. Nothing before initialisation. */
OpcUa_Void OpcUa_ProxyStub_Clear(OpcUa_Void);

/* Channels and endpoints count themselves while they live. */
OpcUa_Void OpcUa_ProxyStub_RegisterChannel(OpcUa_Void);
OpcUa_Void OpcUa_ProxyStub_DeRegisterChannel(OpcUa_Void);
OpcUa_Void OpcUa_ProxyStub_RegisterEndpoint(OpcUa_Void);
OpcUa_Void OpcUa_ProxyStub_DeRegisterEndpoint(OpcUa_Void);

/* Adds a null-terminated list of descriptors to the stack's type table. */
OpcUa_StatusCode OpcUa_ProxyStub_AddTypes(OpcUa_EncodeableType** ppTypes);

/* Replaces the namespace table's entries by a null-terminated list (copied
 * with bCopy, else attached). */
OpcUa_StatusCode OpcUa_ProxyStub_SetNamespaceUris(const OpcUa_CharA* const* pNamespaceUris, OpcUa_Boolean bCopy);

/* Six fields separated by backslashes: version, source time stamp, build
 * date and time, vendor name, vendor information, compiler. */
const OpcUa_CharA* OpcUa_ProxyStub_GetVersion(OpcUa_Void);

/* The compiled-in settings (opcua_config.h) as "key:value" entries
 * separated by backslashes. */
const OpcUa_CharA* OpcUa_ProxyStub_GetStaticConfigString(OpcUa_Void);

/* The current configuration as "label:value\" entries, rebuilt on each call;
 * the text stays the stack's. "ProxyStub not initialized!" before
 * initialisation. */
const OpcUa_CharA* OpcUa_ProxyStub_GetConfigString(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_PROXYSTUB_H_ */
