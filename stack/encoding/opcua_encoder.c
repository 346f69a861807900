/*
 * Instantiates the Close and Delete dispatchers for OpcUa_Encoder through one macro.
 */
#include "opcua_encoder.h"

#include "opcua_codecrecord.h"

OPCUA_CODECRECORD_DEFINE_DISPATCH(OpcUa_Encoder)
