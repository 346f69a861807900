#ifndef UACLIENTSUPPORT_H
#define UACLIENTSUPPORT_H

#include "opcua_platformdefs.h"
#include "uaref.h"

// Success for the script client services: neither the Bad nor the Uncertain
// bit is set.
inline bool uaIsGood(OpcUa_StatusCode status)
{
    return (status & 0xC0000000u) == 0;
}

// What the setters of the client states do: share the given payload; null
// changes nothing.
template <class Payload>
void uaShareIfSet(UaRef<Payload>& slot, Payload* value)
{
    if (value)
        slot.reset(value);
}

#endif // UACLIENTSUPPORT_H
