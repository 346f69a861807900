/* The one thread that gives freed memory back to the system once the heaps
 * are quiet. */
#ifndef OPCUA_P_MEMORYGIVEBACK_H_
#define OPCUA_P_MEMORYGIVEBACK_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Memory freed while large messages pass is taken again by the next ones:
 * given back at once, it would come on fresh pages for them, which costs
 * many times their copy. So it is given back by a thread of its own once no
 * block of a chunk's size or more was taken or freed for
 * OPCUA_P_MEMORYGIVEBACK_QUIET_MS, and, on a process that is never quiet,
 * OPCUA_P_MEMORYGIVEBACK_WITHIN_MS after it was asked for at the latest.
 * The thread ends once it gave back what it was asked for: an idle process
 * has none. */
#define OPCUA_P_MEMORYGIVEBACK_QUIET_MS 200u
#define OPCUA_P_MEMORYGIVEBACK_WITHIN_MS 2000u

/* There is memory to give back: the thread starts unless it runs. */
OpcUa_Void OpcUa_P_MemoryGiveBack_Ask(OpcUa_Void);

/* A block of a chunk's size or more was taken or freed: the quiet starts
 * again. Cheap enough for every such block. */
OpcUa_Void OpcUa_P_MemoryGiveBack_CountTurn(OpcUa_Void);

/* True from an ask until the thread gave back what was asked. */
OpcUa_Boolean OpcUa_P_MemoryGiveBack_IsPending(OpcUa_Void);

/* Ends the thread without giving back, and waits for it (the platform's
 * clean-up, which lets go of all it keeps itself). A later ask starts it
 * again. */
OpcUa_Void OpcUa_P_MemoryGiveBack_Stop(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_MEMORYGIVEBACK_H_ */
