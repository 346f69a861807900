#ifndef TYPETABLEFIXTURE_H
#define TYPETABLEFIXTURE_H

#include "opcua_encodeabletype.h"
#include "opcua_types.h"
#include "scripttest.h"
#include "stackruntime.h"

// A script test with the application's type table filled as the stack
// runtime fills it, so that decoded bodies find their descriptors.
class TypeTableTest : public ScriptTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(OpcUa_EncodeableTypeTable_Create(&g_typeTable), OpcUa_Good);
        ASSERT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&g_typeTable, 0, OpcUa_KnownEncodeableTypes), OpcUa_Good);
    }
    static void TearDownTestSuite() { OpcUa_EncodeableTypeTable_Delete(&g_typeTable); }
};

#endif // TYPETABLEFIXTURE_H
