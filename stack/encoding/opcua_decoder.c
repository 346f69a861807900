/*
 * Generates OpcUa_Decoder_Close and OpcUa_Decoder_Delete, which forward to the record's own slots.
 */
#include "opcua_decoder.h"

#include "opcua_codecrecord.h"

OPCUA_CODECRECORD_DEFINE_DISPATCH(OpcUa_Decoder)
