/*
 * Sets up the limits an encoder or decoder works under by copying them from the global stack
 * configuration, so a context is a snapshot: replacing the configuration later does not change the
 * limits of one already initialised.
 */
#include "opcua_messagecontext.h"

#include <string.h>

#include "opcua_proxystub.h"

OpcUa_Void OpcUa_MessageContext_Initialize(OpcUa_MessageContext* pContext)
{
    if (pContext == OpcUa_Null)
    {
        return;
    }
    memset(pContext, 0, sizeof(*pContext));
    pContext->MaxArrayLength = OpcUa_ProxyStub_g_Configuration.iSerializer_MaxArrayLength;
    pContext->MaxStringLength = OpcUa_ProxyStub_g_Configuration.iSerializer_MaxStringLength;
    pContext->MaxByteStringLength = OpcUa_ProxyStub_g_Configuration.iSerializer_MaxByteStringLength;
    pContext->MaxMessageLength = OpcUa_ProxyStub_g_Configuration.iSerializer_MaxMessageSize;
}

OpcUa_Void OpcUa_MessageContext_Clear(OpcUa_MessageContext* pContext)
{
    if (pContext == OpcUa_Null)
    {
        return;
    }
    memset(pContext, 0, sizeof(*pContext));
}
