/*
 * Filters trace messages by level, formats those that pass and writes them to the console, the
 * trace file or both. OpcUa_Trace does all of this while holding one lock, because the format
 * buffer, the open file and its name are shared by all threads. The lock also marks tracing as
 * started: while it is null, messages and settings are ignored. Setters change their values under
 * the same lock, so a change never falls in the middle of a message and applies from the next one
 * on.
 */
#include "opcua_trace.h"

#include <stdio.h>

#include "opcua_config.h"
#include "opcua_core.h"
#include "opcua_p_datetime.h"
#include "opcua_proxystub.h"

/* The lock serialises every tracing thread over the shared buffer, the file
 * and the configuration's trace fields. Null while tracing is stopped. */
static OpcUa_Mutex OpcUa_Trace_s_pLock = OpcUa_Null;
/* While this is empty, output to the file writes nothing. */
static OpcUa_String OpcUa_Trace_g_FileName;
/* Valid only while the lock is held; the next message overwrites it. */
static OpcUa_CharA OpcUa_Trace_g_aTraceBuffer[OPCUA_TRACE_MAXLENGTH];

/* The trace file stays open from its first line until its name changes or
 * tracing stops; each line is flushed, so the file is as complete as if it
 * were opened for every line. */
static FILE* OpcUa_Trace_s_pFile = OpcUa_Null;

/* Runs under the lock or during shutdown. The null pointer makes OpcUa_Trace_File open the file
   again for the next line. */
static OpcUa_Void OpcUa_Trace_CloseFile(OpcUa_Void)
{
    if (OpcUa_Trace_s_pFile != OpcUa_Null)
    {
        fclose(OpcUa_Trace_s_pFile);
        OpcUa_Trace_s_pFile = OpcUa_Null;
    }
}

/* Keeps a lock that already exists, so a repeated call cannot replace it under a thread that holds
   it. */
OpcUa_StatusCode OpcUa_Trace_Initialize(OpcUa_Void)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (OpcUa_Trace_s_pLock == OpcUa_Null)
    {
        uStatus = OpcUa_Mutex_Create(&OpcUa_Trace_s_pLock);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    return OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnTrace_Initialize();
}

/* Deletes the lock and therefore does not take it: no other thread may be tracing by now. */
OpcUa_Void OpcUa_Trace_Clear(OpcUa_Void)
{
    if (OpcUa_ProxyStub_g_PlatformLayerCalltable == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&OpcUa_Trace_g_FileName);
    OpcUa_Trace_CloseFile();
    OpcUa_Mutex_Delete(&OpcUa_Trace_s_pLock);
    OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnTrace_Clear();
}

/* A Lock and its Unlock must not have an Initialize or Clear between them, as each call checks
   anew whether the lock exists. */
OpcUa_Void OpcUa_Trace_Lock(OpcUa_Void)
{
    if (OpcUa_Trace_s_pLock != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(OpcUa_Trace_s_pLock);
    }
}

OpcUa_Void OpcUa_Trace_Unlock(OpcUa_Void)
{
    if (OpcUa_Trace_s_pLock != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
    }
}

/* The line's file, opened when needed; null when none is set or it cannot
 * be opened (the line is then lost, as tracing reports no errors). */
static FILE* OpcUa_Trace_File(OpcUa_Void)
{
    /* A failed open leaves the pointer null, so the next line tries again. */
    if (OpcUa_Trace_s_pFile == OpcUa_Null && OpcUa_String_StrSize(&OpcUa_Trace_g_FileName) > 0)
    {
        OpcUa_Trace_s_pFile = fopen(OpcUa_String_GetRawString(&OpcUa_Trace_g_FileName), "a");
    }
    return OpcUa_Trace_s_pFile;
}

static OpcUa_Void OpcUa_Trace_WriteToFile(FILE* pFile, unsigned long uThreadId)
{
    OpcUa_CharA szTime[OpcUa_P_DateTime_StringSize] = "";

    /* An empty string marks a failed conversion. Otherwise the output skips 11 characters, the
       length of "yyyy-mm-ddT". */
    if (OpcUa_IsBad(OpcUa_DateTime_GetStringFromDateTime(OpcUa_DateTime_UtcNow(), szTime, sizeof(szTime))))
    {
        szTime[0] = '\0';
    }
    /* The date is left out: "hh:mm:ss.fffZ". */
    fprintf(pFile, "|%lu| %s %s", uThreadId, szTime[0] != '\0' ? szTime + 11 : szTime, OpcUa_Trace_g_aTraceBuffer);
    fflush(pFile);
}

OpcUa_Boolean OpcUa_Trace(OpcUa_UInt32 uLevel, const OpcUa_CharA* szFormat, ...)
{
    OpcUa_UInt32 uOutput = 0;
    unsigned long uThreadId = 0;
    FILE* pFile = OpcUa_Null;
    va_list argumentList;

    if (OpcUa_Trace_s_pLock == OpcUa_Null || szFormat == OpcUa_Null)
    {
        return OpcUa_False;
    }
    OpcUa_Mutex_Lock(OpcUa_Trace_s_pLock);
    uOutput = OpcUa_ProxyStub_g_Configuration.TraceEnabled;
    /* With the mask 0x30 (warning and error), an info message gives 0x08 & 0x30 = 0 and is
       dropped. The output NONE also drops messages of level ALWAYS. */
    if (uOutput == OPCUA_TRACE_OUTPUT_NONE ||
        ((uLevel & OpcUa_ProxyStub_g_Configuration.TraceLevel) == 0 && uLevel != OPCUA_TRACE_LEVEL_ALWAYS))
    {
        OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
        return OpcUa_False;
    }

    va_start(argumentList, szFormat);
    OpcUa_StringA_vsnprintf(OpcUa_Trace_g_aTraceBuffer, sizeof(OpcUa_Trace_g_aTraceBuffer), szFormat, argumentList);
    va_end(argumentList);

    uThreadId = (unsigned long)OpcUa_Thread_GetCurrentThreadId();
    /* With the file selected, an ALWAYS message is written twice: here and to the file. */
    if (uLevel == OPCUA_TRACE_LEVEL_ALWAYS || uOutput == OPCUA_TRACE_OUTPUT_CONSOLE)
    {
        printf("OpcUa:%lu> %s", uThreadId, OpcUa_Trace_g_aTraceBuffer);
    }
    if (uOutput == OPCUA_TRACE_OUTPUT_FILE)
    {
        pFile = OpcUa_Trace_File();
        if (pFile != OpcUa_Null)
        {
            OpcUa_Trace_WriteToFile(pFile, uThreadId);
        }
    }
    OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
    /* Tells that the message passed the filter, even if the file could not be opened. */
    return OpcUa_True;
}

OpcUa_Void OpcUa_Trace_SetTraceFile(const OpcUa_String* pFileName)
{
    if (OpcUa_Trace_s_pLock == OpcUa_Null)
    {
        return;
    }
    OpcUa_Mutex_Lock(OpcUa_Trace_s_pLock);
    OpcUa_String_StrnCpy(&OpcUa_Trace_g_FileName, pFileName, OpcUa_String_All);
    /* Happens for an unchanged name too, so setting the same name again reopens the file. */
    OpcUa_Trace_CloseFile();
    OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
}

OpcUa_Void OpcUa_Trace_GetTraceFile(OpcUa_String* pFileName)
{
    if (OpcUa_Trace_s_pLock == OpcUa_Null)
    {
        return;
    }
    OpcUa_Mutex_Lock(OpcUa_Trace_s_pLock);
    OpcUa_String_StrnCpy(pFileName, &OpcUa_Trace_g_FileName, OpcUa_String_All);
    OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
}

/* Reads or writes one of the configuration's trace fields under the lock. */
static OpcUa_UInt32 OpcUa_Trace_AccessField(OpcUa_UInt32* pField, const OpcUa_UInt32* pNewValue)
{
    OpcUa_UInt32 uValue = 0;

    if (OpcUa_Trace_s_pLock == OpcUa_Null)
    {
        return 0;
    }
    OpcUa_Mutex_Lock(OpcUa_Trace_s_pLock);
    if (pNewValue != OpcUa_Null)
    {
        *pField = *pNewValue;
    }
    /* Read in the same locked section, so a write returns the value just stored. */
    uValue = *pField;
    OpcUa_Mutex_Unlock(OpcUa_Trace_s_pLock);
    return uValue;
}

OpcUa_Void OpcUa_Trace_SetTraceLevel(OpcUa_UInt32 uLevelMask)
{
    OpcUa_Trace_AccessField(&OpcUa_ProxyStub_g_Configuration.TraceLevel, &uLevelMask);
}

OpcUa_UInt32 OpcUa_Trace_GetTraceLevel(OpcUa_Void)
{
    return OpcUa_Trace_AccessField(&OpcUa_ProxyStub_g_Configuration.TraceLevel, OpcUa_Null);
}

OpcUa_Void OpcUa_Trace_SetTraceOutput(OpcUa_UInt32 uOutput)
{
    OpcUa_Trace_AccessField(&OpcUa_ProxyStub_g_Configuration.TraceEnabled, &uOutput);
}

OpcUa_UInt32 OpcUa_Trace_GetTraceOutput(OpcUa_Void)
{
    return OpcUa_Trace_AccessField(&OpcUa_ProxyStub_g_Configuration.TraceEnabled, OpcUa_Null);
}
