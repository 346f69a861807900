/*
 * Builds random version-4 GUIDs from the C library's rand(). OpcUa_P_Guid_Create has the generator
 * seeded once per process, draws four 32-bit words into a local array, copies them over the
 * caller's record and then overwrites the variant and version bits.
 */
#include "opcua_p_guid.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "opcua_p_utilities.h"

static pthread_once_t OpcUa_P_Guid_s_SeedOnce = PTHREAD_ONCE_INIT;
static OpcUa_UInt32 OpcUa_P_Guid_s_uRandomBits = 0;

static OpcUa_Void OpcUa_P_Guid_Seed(OpcUa_Void)
{
    OpcUa_UInt32 uMax = RAND_MAX;

    /* Counts the bits one draw yields: a RAND_MAX of 0x7FFFFFFF gives 31, so a word takes two
       draws, at shifts 0 and 31. */
    while (uMax != 0)
    {
        ++OpcUa_P_Guid_s_uRandomBits;
        uMax >>= 1;
    }
    srand(OpcUa_P_GetTickCount());
    (void)rand();
}

/* One 32-bit word from as many draws as it takes to cover its bits. */
static OpcUa_UInt32 OpcUa_P_Guid_RandomWord(OpcUa_Void)
{
    OpcUa_UInt32 uWord = 0;
    OpcUa_UInt32 uShift = 0;

    for (uShift = 0; uShift < 32; uShift += OpcUa_P_Guid_s_uRandomBits)
    {
        uWord |= (OpcUa_UInt32)rand() << uShift;
    }
    return uWord;
}

OpcUa_Guid* OpcUa_P_Guid_Create(OpcUa_Guid* pGuid)
{
    OpcUa_UInt32 aWords[4];
    int iWord = 0;

    if (pGuid == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Must come before the first word: with the bit count still 0, the shift in
       OpcUa_P_Guid_RandomWord would never advance. */
    pthread_once(&OpcUa_P_Guid_s_SeedOnce, OpcUa_P_Guid_Seed);
    for (iWord = 3; iWord >= 0; --iWord)
    {
        aWords[iWord] = OpcUa_P_Guid_RandomWord();
    }
    memcpy(pGuid, aWords, sizeof(aWords));

    /* RFC 4122 variant and version 4. */
    pGuid->Data4[0] = (OpcUa_Byte)((pGuid->Data4[0] & 0x3F) | 0x80);
    pGuid->Data3 = (OpcUa_UInt16)((pGuid->Data3 & 0x0FFF) | 0x4000);
    return pGuid;
}
