/*
 * Pins down who owns the memory in key, signature and keyset records. The tests fill records with
 * heap bytes or with the address of a stack variable, clear them and look at what remains. The
 * key's Type decides what Clear does: bytes are freed, while a handle goes to fpClearHandle or,
 * without one, is merely dropped. Clearing leaves a record in the same empty state as initialising
 * it, with type 0, a null pointer and length -1.
 */
#include "opcua_core.h"
#include "opcua_key.h"
#include "stack_fixture.h"

#include <gtest/gtest.h>

namespace {

using KeyRecords = StackTest;

// Allocates with the stack's own allocator, because Clear releases the bytes through the stack.
// The contents stay uninitialised; only ownership matters here.
OpcUa_ByteString heapBytes(int length)
{
    OpcUa_ByteString bytes = {length, static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<size_t>(length)))};
    return bytes;
}

int g_handleClears = 0;
OpcUa_Key* g_pClearedKey = nullptr;

// Leaves the key untouched, so the null Data seen afterwards must be the work of OpcUa_Key_Clear.
void countingClearHandle(OpcUa_Key* pKey)
{
    ++g_handleClears;
    g_pClearedKey = pKey;
}

} // namespace

TEST_F(KeyRecords, InitializeGivesAnEmptyKeyOfTypeZero)
{
    OpcUa_Key key;
    key.Type = 7;
    // Points at the stack on purpose: Initialize has to overwrite old contents without freeing
    // them, so it must not be used on a key that still owns bytes.
    key.Key = {5, reinterpret_cast<OpcUa_Byte*>(&key)};
    key.fpClearHandle = countingClearHandle;
    EXPECT_EQ(OpcUa_Key_Initialize(&key), &key);
    EXPECT_EQ(key.Type, 0u);
    EXPECT_EQ(key.Key.Length, -1);
    EXPECT_EQ(key.Key.Data, nullptr);
    EXPECT_EQ(key.fpClearHandle, nullptr);
    EXPECT_EQ(OpcUa_Key_Initialize(nullptr), nullptr);
}

TEST_F(KeyRecords, ClearFreesBytesButLeavesHandlesToTheirOwner)
{
    // Key bytes are freed (the sanitizer build would report a leak).
    OpcUa_Key bytesKey;
    // Needed although Type and Key are assigned next: it also nulls fpClearHandle, which would
    // otherwise be indeterminate when Clear runs.
    OpcUa_Key_Initialize(&bytesKey);
    bytesKey.Type = 1;
    bytesKey.Key = heapBytes(16);
    OpcUa_Key_Clear(&bytesKey);
    EXPECT_EQ(bytesKey.Type, 0u);
    EXPECT_EQ(bytesKey.Key.Data, nullptr);
    EXPECT_EQ(bytesKey.Key.Length, -1);

    // A handle without a free function is only forgotten: freeing this stack
    // address would crash.
    int notHeap = 0;
    OpcUa_Key handleKey;
    OpcUa_Key_Initialize(&handleKey);
    handleKey.Type = 22;
    handleKey.Key = {8, reinterpret_cast<OpcUa_Byte*>(&notHeap)};
    OpcUa_Key_Clear(&handleKey);
    EXPECT_EQ(handleKey.Key.Data, nullptr);
    EXPECT_EQ(handleKey.Key.Length, -1);
    EXPECT_EQ(handleKey.Type, 0u);

    // With one, the free function gets the key, once.
    g_handleClears = 0;
    // The lowest type that counts as a handle, so this also checks the boundary. The previous
    // Clear emptied the record, hence all fields are set again.
    handleKey.Type = OpcUa_Key_FirstHandleType;
    handleKey.Key = {8, reinterpret_cast<OpcUa_Byte*>(&notHeap)};
    handleKey.fpClearHandle = countingClearHandle;
    OpcUa_Key_Clear(&handleKey);
    EXPECT_EQ(g_handleClears, 1);
    EXPECT_EQ(g_pClearedKey, &handleKey);
    EXPECT_EQ(handleKey.Key.Data, nullptr);

    OpcUa_Key_Clear(nullptr);
}

TEST_F(KeyRecords, SignaturesAndKeysetsInitializeAndClearTheirParts)
{
    OpcUa_Signature signature;
    EXPECT_EQ(OpcUa_Signature_Initialize(&signature), &signature);
    EXPECT_EQ(signature.Algorithm, 0);
    EXPECT_EQ(signature.Signature.Length, -1);
    signature.Algorithm = 668;
    signature.Signature = heapBytes(256);
    OpcUa_Signature_Clear(&signature);
    EXPECT_EQ(signature.Algorithm, 0);
    EXPECT_EQ(signature.Signature.Data, nullptr);
    EXPECT_EQ(signature.Signature.Length, -1);

    OpcUa_SecurityKeyset keyset;
    OpcUa_SecurityKeyset_Initialize(&keyset);
    for (OpcUa_Key* pKey : {&keyset.SigningKey, &keyset.EncryptionKey, &keyset.InitializationVector})
    {
        EXPECT_EQ(pKey->Key.Data, nullptr);
        pKey->Type = 1;
        pKey->Key = heapBytes(32);
    }
    // One call has to release all three 32-byte buffers, as nothing else in the test frees them.
    OpcUa_SecurityKeyset_Clear(&keyset);
    for (OpcUa_Key* pKey : {&keyset.SigningKey, &keyset.EncryptionKey, &keyset.InitializationVector})
    {
        EXPECT_EQ(pKey->Key.Data, nullptr);
        EXPECT_EQ(pKey->Type, 0u);
    }

    // No result to compare: returning without a crash is the check.
    OpcUa_Signature_Clear(nullptr);
    OpcUa_SecurityKeyset_Initialize(nullptr);
    OpcUa_SecurityKeyset_Clear(nullptr);
}
