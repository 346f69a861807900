/* A growable list of strings, used for namespace URI tables (index 0 first).
 * The table owns its array and every entry's text that the entry owns;
 * entries attached without a copy must outlive the table. */
#ifndef OPCUA_STRINGTABLE_H_
#define OPCUA_STRINGTABLE_H_

#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_StringTable
{
    OpcUa_UInt32 Count;    /* entries in use */
    OpcUa_UInt32 Capacity; /* entries allocated */
    OpcUa_String* Values;
} OpcUa_StringTable;

/* An empty table (nothing for null). */
OpcUa_Void OpcUa_StringTable_Initialize(OpcUa_StringTable* pTable);

/* Clears every entry, frees the array and leaves an empty table. */
OpcUa_Void OpcUa_StringTable_Clear(OpcUa_StringTable* pTable);

/* Makes room for uFree more entries; BadOutOfMemory leaves the table as it
 * was. */
OpcUa_StatusCode OpcUa_StringTable_EnsureCapacity(OpcUa_StringTable* pTable, OpcUa_UInt32 uFree);

/* Appends a null-terminated list of C strings: copies with bCopy, else the
 * texts themselves (read-only, not owned). On failure the table keeps its
 * entries and gains none. */
OpcUa_StatusCode OpcUa_StringTable_AddStringList(OpcUa_StringTable* pTable,
                                                 const OpcUa_CharA* const* pList,
                                                 OpcUa_Boolean bCopy);

/* Appends copies of uCount strings; a null array or a count of 0 adds
 * nothing. */
OpcUa_StatusCode OpcUa_StringTable_AddStrings(OpcUa_StringTable* pTable,
                                              const OpcUa_String* pStrings,
                                              OpcUa_UInt32 uCount);

/* The index of the first entry equal to the whole string (a longer entry
 * that only begins with it does not match); BadNotFound and -1 when none. */
OpcUa_StatusCode OpcUa_StringTable_FindIndex(const OpcUa_StringTable* pTable,
                                             const OpcUa_String* pString,
                                             OpcUa_Int32* pIndex);

/* A read-only view of entry iIndex in pString (clearing it leaves the table
 * alone). An index outside the table gives GoodNoData and a null string. */
OpcUa_StatusCode OpcUa_StringTable_FindString(const OpcUa_StringTable* pTable,
                                              OpcUa_Int32 iIndex,
                                              OpcUa_String* pString);

OPCUA_END_EXTERN_C

#endif /* OPCUA_STRINGTABLE_H_ */
