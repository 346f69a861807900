/* The decoder targets' message limits. The decoder takes the memory of an
 * array (count times the element's size in memory, zeroed) or of a string
 * before it reads the first element or byte, bounded only by the limits:
 * with the stack's defaults of 16 MiB, four bytes of length made nearly
 * every input allocate, zero and clear megabytes, and ASan map and unmap
 * them. Inputs stay far below this bound (libFuzzer's default -max_len is
 * 4096), so it refuses no value an input could hold, and every allocation
 * stays in ASan's cheap size classes. */
#ifndef FUZZLIMITS_H
#define FUZZLIMITS_H

#include "opcua_messagecontext.h"

#define FUZZ_MAX_MESSAGE_LENGTH 65536

static inline void Fuzz_LimitContext(OpcUa_MessageContext* pContext)
{
    pContext->MaxMessageLength = FUZZ_MAX_MESSAGE_LENGTH;
    pContext->MaxStringLength = FUZZ_MAX_MESSAGE_LENGTH;
    pContext->MaxByteStringLength = FUZZ_MAX_MESSAGE_LENGTH;
}

#endif
