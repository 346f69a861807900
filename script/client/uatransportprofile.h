#ifndef UATRANSPORTPROFILE_H
#define UATRANSPORTPROFILE_H

#include <QByteArray>

#include "opcua_transportprofiles.h"

// The stack's transport profile of an endpoint URL, chosen by its scheme
// case-sensitively as the stack itself does: null for a scheme it does not
// speak, which the stack then refuses.
inline const char* uaTransportProfileOf(const QByteArray& url)
{
    if (url.startsWith("opc.tcp"))
        return OpcUa_TransportProfile_UaTcp;
    if (url.startsWith("http"))
        return OpcUa_TransportProfile_HttpsBinary;
    return nullptr;
}

#endif // UATRANSPORTPROFILE_H
