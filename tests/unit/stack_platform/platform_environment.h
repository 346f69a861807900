#ifndef PLATFORM_ENVIRONMENT_H
#define PLATFORM_ENVIRONMENT_H

#include "opcua_p_interface.h"

// The platform is a process-wide singleton (its timer service above all):
// every test program starts it once before its first test and cleans it up
// after the last. Tests that stop it must start it again before they end.
OpcUa_Port_CallTable* platformCallTable();

#endif
