/*
 * Checks the thin functions that forward a call to a function pointer in a stream, listener or
 * connection record. Each test fills a record with lambdas that return distinct statuses, then
 * gives checkDispatch a table with one entry per operation. For each entry it makes the call with
 * the slot filled, with the slot emptied and with no record at all. Lambdas used as C function
 * pointers cannot capture, so what they have to report beyond their status goes through two
 * globals. Deletion returns no status and is therefore tested apart, by counting calls.
 */
#include "values_fixture.h"

#include "opcua_connection.h"
#include "opcua_listener.h"

#include <functional>
#include <string>

// Dispatchers pass their record and arguments to the operation in the
// record's slot and refuse a missing record or operation. Each slot below
// answers with a status of its own so that a call reaching the wrong slot
// shows.
namespace
{
// One operation of a record type: how to empty its slot, how to call its dispatcher and which
// status the slot answers with.
template <typename Record>
struct DispatchCase
{
    std::string name;
    std::function<void(Record&)> clearSlot;
    // Takes a pointer so that the same call can be made with no record.
    std::function<OpcUa_StatusCode(Record*)> call;
    OpcUa_StatusCode answer;
};

// To cover a new operation, fill its slot with an unused status and add an entry to the table; the
// three checks then apply without further code.
template <typename Record>
void checkDispatch(Record record, const std::vector<DispatchCase<Record>>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Works on a copy, since the slot is emptied below and the next case needs the record
        // complete.
        Record copy = record;
        EXPECT_EQ(c.call(&copy), c.answer);
        // Only the tested slot is emptied. A dispatcher that checks one slot but calls another
        // would still find that other one filled and be noticed.
        c.clearSlot(copy);
        EXPECT_EQ(c.call(&copy), OpcUa_BadInvalidArgument);
        EXPECT_EQ(c.call(nullptr), OpcUa_BadInvalidArgument);
    }
}

// Counts the calls of the Delete slots of all three record types; the test that uses it resets it
// first.
int g_deletes = 0;
// The record the GetPosition slot was last given; compared with the address of the caller's own
// record.
OpcUa_Stream* g_pLastStream = nullptr;

// A stream whose slots answer 0x00010000, 0x00020000 and so on. Where a slot looks at its
// arguments, it answers 1 if they are not the ones the test passes, so a dropped or swapped
// argument fails just like a wrong slot.
OpcUa_Stream makeStream()
{
    OpcUa_Stream stream = {};
    stream.Type = OpcUa_StreamType_Input;
    stream.GetPosition = [](OpcUa_Stream* s, OpcUa_UInt32* p) -> OpcUa_StatusCode {
        // Besides answering, this slot notes its record and sets a position of 41, which shows
        // that both the first argument and the output pointer arrive.
        g_pLastStream = s;
        *p = 41;
        return 0x00010000u;
    };
    // Expects the position 7, which the table below passes.
    stream.SetPosition = [](OpcUa_Stream*, OpcUa_UInt32 p) -> OpcUa_StatusCode { return p == 7 ? 0x00020000u : 1; };
    stream.GetChunkLength = [](OpcUa_Stream*, OpcUa_UInt32*) -> OpcUa_StatusCode { return 0x00030000u; };
    stream.DetachBuffer = [](OpcUa_Stream*, OpcUa_Buffer*, OpcUa_Boolean*) -> OpcUa_StatusCode { return 0x00040000u; };
    stream.AttachBuffer = [](OpcUa_Stream*, OpcUa_Buffer*) -> OpcUa_StatusCode { return 0x00050000u; };
    stream.Close = [](OpcUa_Stream*) -> OpcUa_StatusCode { return 0x00060000u; };
    // Sets the caller's pointer to null but releases nothing, as the records in these tests live
    // on the stack.
    stream.Delete = [](OpcUa_Stream** pp) {
        ++g_deletes;
        *pp = nullptr;
    };
    // Expects a count of 3 and callback data that is not null. The callback pointer in between is
    // null in the test, so swapping it with the data would be noticed.
    stream.Read = [](OpcUa_Stream*, OpcUa_Byte*, OpcUa_UInt32* c, OpcUa_Stream_PfnOnReadyToRead*,
                     OpcUa_Void* d) -> OpcUa_StatusCode { return *c == 3 && d != nullptr ? 0x00070000u : 1; };
    stream.Write = [](OpcUa_Stream*, const OpcUa_Byte*, OpcUa_UInt32 c) -> OpcUa_StatusCode {
        return c == 5 ? 0x00080000u : 1;
    };
    // Answers properly only when the flag for the last flush arrives as true.
    stream.Flush = [](OpcUa_Stream*, OpcUa_Boolean last) -> OpcUa_StatusCode { return last ? 0x00090000u : 1; };
    stream.GetRemaining = [](OpcUa_Stream*, OpcUa_UInt32*) -> OpcUa_StatusCode { return 0x000A0000u; };
    return stream;
}
} // namespace

using DispatchTest = ValuesTest;

// Runs the table for the stream's operations, then checks what a status cannot show: which record
// arrives and how missing outputs are treated.
TEST_F(DispatchTest, StreamDispatchersCallTheirSlot)
{
    OpcUa_UInt32 value = 0;
    // The Read slot compares the count with this value, so the two have to change together.
    OpcUa_UInt32 count = 3;
    OpcUa_Buffer buffer = {};
    OpcUa_Byte byte = 0;
    using C = DispatchCase<OpcUa_Stream>;
    // The values 3, 7, 5 and true in these calls are the ones the slots of makeStream test for.
    // DetachBuffer gets null for its last argument and still has to reach its slot, as that output
    // is optional.
    checkDispatch<OpcUa_Stream>(
        makeStream(),
        {
            C{"GetPosition", [](OpcUa_Stream& s) { s.GetPosition = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_GetPosition(s, &value); }, 0x00010000u},
            C{"SetPosition", [](OpcUa_Stream& s) { s.SetPosition = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_SetPosition(s, 7); }, 0x00020000u},
            C{"GetChunkLength", [](OpcUa_Stream& s) { s.GetChunkLength = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_GetChunkLength(s, &value); }, 0x00030000u},
            C{"DetachBuffer", [](OpcUa_Stream& s) { s.DetachBuffer = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_DetachBuffer(s, &buffer, nullptr); }, 0x00040000u},
            C{"AttachBuffer", [](OpcUa_Stream& s) { s.AttachBuffer = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_AttachBuffer(s, &buffer); }, 0x00050000u},
            C{"Close", [](OpcUa_Stream& s) { s.Close = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_Close(s); }, 0x00060000u},
            C{"Read", [](OpcUa_Stream& s) { s.Read = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_Read(s, &byte, &count, nullptr, &byte); }, 0x00070000u},
            C{"Write", [](OpcUa_Stream& s) { s.Write = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_Write(s, &byte, 5); }, 0x00080000u},
            C{"Flush", [](OpcUa_Stream& s) { s.Flush = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_Flush(s, OpcUa_True); }, 0x00090000u},
            C{"GetRemaining", [](OpcUa_Stream& s) { s.GetRemaining = nullptr; },
              [&](OpcUa_Stream* s) { return OpcUa_Stream_GetRemaining(s, &value); }, 0x000A0000u},
        });

    // The record itself comes first.
    OpcUa_Stream stream = makeStream();
    // checkDispatch calls with a copy whose address the test does not know, so the identity of the
    // record is checked here with a record of its own.
    OpcUa_Stream_GetPosition(&stream, &value);
    EXPECT_EQ(g_pLastStream, &stream);
    EXPECT_EQ(value, 41u);
    // Required outputs are checked before the slot is called.
    EXPECT_EQ(OpcUa_Stream_GetChunkLength(&stream, nullptr), OpcUa_BadInvalidArgument);
    // These slots are filled and would answer with a status of their own; BadInvalidArgument
    // therefore shows that the dispatcher refused before calling them.
    EXPECT_EQ(OpcUa_Stream_GetRemaining(&stream, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_DetachBuffer(&stream, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_AttachBuffer(&stream, nullptr), OpcUa_BadInvalidArgument);
}

// Delete takes the address of the caller's pointer. A null address, a null pointer and a record
// without the slot have to be passed over quietly, since there is no status to report them with.
TEST_F(DispatchTest, DeleteCallsTheSlotOnlyForARecordThatHasOne)
{
    // The counter is global and keeps its value between tests, so it starts from 0 here.
    g_deletes = 0;
    OpcUa_Stream record = makeStream();
    OpcUa_Stream* pStream = &record;
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(g_deletes, 1);
    EXPECT_EQ(pStream, nullptr);
    // The first call left pStream null, so this is the case of deleting twice.
    OpcUa_Stream_Delete(&pStream);
    OpcUa_Stream_Delete(nullptr);
    // With its slot gone the record must be left alone: the count stays at 1 and no null function
    // is called.
    record.Delete = nullptr;
    pStream = &record;
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(g_deletes, 1);

    // Listener and connection go through the same steps in short form; one call of each raises the
    // count from 1 to 3, while their null calls add nothing.
    OpcUa_Listener listener = {};
    listener.Delete = [](OpcUa_Listener** pp) {
        ++g_deletes;
        *pp = nullptr;
    };
    OpcUa_Listener* pListener = &listener;
    OpcUa_Listener_Delete(&pListener);
    OpcUa_Listener_Delete(nullptr);
    OpcUa_Connection connection = {};
    connection.Delete = [](OpcUa_Connection** pp) {
        ++g_deletes;
        *pp = nullptr;
    };
    OpcUa_Connection* pConnection = &connection;
    OpcUa_Connection_Delete(&pConnection);
    OpcUa_Connection_Delete(nullptr);
    EXPECT_EQ(g_deletes, 3);
    EXPECT_EQ(pListener, nullptr);
    EXPECT_EQ(pConnection, nullptr);
}

// Most slots answer whatever they are given; those for EndSendResponse, AddToSendQueue and
// GetPeerInfo also test one argument and answer 1 if it is wrong.
TEST_F(DispatchTest, ListenerDispatchersCallTheirSlot)
{
    OpcUa_Listener listener = {};
    listener.Open = [](OpcUa_Listener*, OpcUa_String*, OpcUa_Listener_EventCallback*, OpcUa_Void*) -> OpcUa_StatusCode {
        return 0x00010000u;
    };
    listener.Close = [](OpcUa_Listener*) -> OpcUa_StatusCode { return 0x00020000u; };
    listener.BeginSendResponse = [](OpcUa_Listener*, OpcUa_Handle, OpcUa_InputStream**,
                                    OpcUa_OutputStream**) -> OpcUa_StatusCode { return 0x00030000u; };
    // Tests the status it is handed. The call below passes BadTimeout, so a dispatcher that put in
    // a status of its own would get 1.
    listener.EndSendResponse = [](OpcUa_Listener*, OpcUa_StatusCode s, OpcUa_OutputStream**) -> OpcUa_StatusCode {
        return s == OpcUa_BadTimeout ? 0x00040000u : 1;
    };
    listener.AbortSendResponse = [](OpcUa_Listener*, OpcUa_StatusCode, OpcUa_String*,
                                    OpcUa_OutputStream**) -> OpcUa_StatusCode { return 0x00050000u; };
    listener.GetReceiveBufferSize = [](OpcUa_Listener*, OpcUa_Handle, OpcUa_UInt32*) -> OpcUa_StatusCode {
        return 0x00060000u;
    };
    listener.GetSecurityPolicyConfiguration = [](OpcUa_Listener*, OpcUa_InputStream*,
                                                 OpcUa_Endpoint_SecurityPolicyConfiguration*) -> OpcUa_StatusCode {
        return 0x00070000u;
    };
    // The slot takes a text as its last argument, while the call in the table names only the
    // record, the connection and the status.
    listener.CloseConnection = [](OpcUa_Listener*, OpcUa_Handle, OpcUa_StatusCode, const OpcUa_String*) -> OpcUa_StatusCode {
        return 0x00080000u;
    };
    // Tests the flags, its last argument, for the 2 passed below.
    listener.AddToSendQueue = [](OpcUa_Listener*, OpcUa_Handle, OpcUa_BufferList*, OpcUa_UInt32 f) -> OpcUa_StatusCode {
        return f == 2 ? 0x00090000u : 1;
    };
    // Tests the handle for the same made-up value that the test passes as its connection.
    listener.GetPeerInfo = [](OpcUa_Listener*, OpcUa_Handle h, OpcUa_String*) -> OpcUa_StatusCode {
        return h == reinterpret_cast<OpcUa_Handle>(5) ? 0x000A0000u : 1;
    };
    // Exists only because Open refuses a null callback; the Open slot above does not call it.
    OpcUa_Listener_EventCallback* callback = [](OpcUa_Listener*, OpcUa_Void*, eOpcUa_Listener_Event, OpcUa_Handle,
                                                OpcUa_InputStream**, OpcUa_StatusCode) -> OpcUa_StatusCode {
        return OpcUa_Good;
    };
    OpcUa_OutputStream* pOutput = nullptr;
    OpcUa_InputStream* pInput = nullptr;
    OpcUa_UInt32 size = 0;
    // Not a real connection but a number in the form of a handle. The slots only compare it or
    // ignore it, so nothing is read through it.
    const auto connection = reinterpret_cast<OpcUa_Handle>(5);
    using C = DispatchCase<OpcUa_Listener>;
    // Several calls pass null, such as the string for Open, the stream and configuration for
    // GetSecurityPolicyConfiguration and the buffer list for AddToSendQueue. They still expect the
    // slot's answer, so these dispatchers hand null on and leave the judgement to the slot.
    checkDispatch<OpcUa_Listener>(
        listener,
        {
            C{"Open", [](OpcUa_Listener& l) { l.Open = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_Open(l, nullptr, callback, nullptr); }, 0x00010000u},
            C{"Close", [](OpcUa_Listener& l) { l.Close = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_Close(l); }, 0x00020000u},
            C{"BeginSendResponse", [](OpcUa_Listener& l) { l.BeginSendResponse = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_BeginSendResponse(l, connection, &pInput, &pOutput); },
              0x00030000u},
            C{"EndSendResponse", [](OpcUa_Listener& l) { l.EndSendResponse = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_EndSendResponse(l, OpcUa_BadTimeout, &pOutput); },
              0x00040000u},
            C{"AbortSendResponse", [](OpcUa_Listener& l) { l.AbortSendResponse = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_AbortSendResponse(l, OpcUa_Good, nullptr, &pOutput); },
              0x00050000u},
            C{"GetReceiveBufferSize", [](OpcUa_Listener& l) { l.GetReceiveBufferSize = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_GetReceiveBufferSize(l, connection, &size); },
              0x00060000u},
            C{"GetSecurityPolicyConfiguration", [](OpcUa_Listener& l) { l.GetSecurityPolicyConfiguration = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_GetSecurityPolicyConfiguration(l, pInput, nullptr); },
              0x00070000u},
            C{"CloseConnection", [](OpcUa_Listener& l) { l.CloseConnection = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_CloseConnection(l, connection, OpcUa_Good); },
              0x00080000u},
            C{"AddToSendQueue", [](OpcUa_Listener& l) { l.AddToSendQueue = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_AddToSendQueue(l, connection, nullptr, 2); },
              0x00090000u},
            C{"GetPeerInfo", [](OpcUa_Listener& l) { l.GetPeerInfo = nullptr; },
              [&](OpcUa_Listener* l) { return OpcUa_Listener_GetPeerInfo(l, connection, nullptr); }, 0x000A0000u},
        });
    // Open needs someone to tell.
    EXPECT_EQ(OpcUa_Listener_Open(&listener, nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
}

// Covers the client side in the same way. Here Connect tests its timeout and Disconnect its notify
// flag; the others show only that the right slot was called.
TEST_F(DispatchTest, ConnectionDispatchersCallTheirSlot)
{
    OpcUa_Connection connection = {};
    // Looks at the timeout, which sits between several pointers, so a shifted argument would give
    // 1 in place of the expected status.
    connection.Connect = [](OpcUa_Connection*, OpcUa_String*, OpcUa_ClientCredential*, OpcUa_UInt32 timeout,
                            OpcUa_Connection_EventCallback*, OpcUa_Void*) -> OpcUa_StatusCode {
        return timeout == 1500 ? 0x00010000u : 1;
    };
    // Returns its own status only when the flag arrives as true, the value passed below.
    connection.Disconnect = [](OpcUa_Connection*, OpcUa_Boolean notify) -> OpcUa_StatusCode {
        return notify ? 0x00020000u : 1;
    };
    connection.BeginSendRequest = [](OpcUa_Connection*, OpcUa_OutputStream**) -> OpcUa_StatusCode {
        return 0x00030000u;
    };
    connection.EndSendRequest = [](OpcUa_Connection*, OpcUa_OutputStream**, OpcUa_UInt32,
                                   OpcUa_Connection_PfnOnResponse*, OpcUa_Void*) -> OpcUa_StatusCode {
        return 0x00040000u;
    };
    connection.AbortSendRequest = [](OpcUa_Connection*, OpcUa_StatusCode, OpcUa_String*,
                                     OpcUa_OutputStream**) -> OpcUa_StatusCode { return 0x00050000u; };
    connection.GetReceiveBufferSize = [](OpcUa_Connection*, OpcUa_UInt32*) -> OpcUa_StatusCode {
        return 0x00060000u;
    };
    connection.AddToSendQueue = [](OpcUa_Connection*, OpcUa_BufferList*, OpcUa_UInt32) -> OpcUa_StatusCode {
        return 0x00070000u;
    };
    OpcUa_OutputStream* pOutput = nullptr;
    OpcUa_UInt32 size = 0;
    using C = DispatchCase<OpcUa_Connection>;
    // Names c in the first function of an entry a reference and in the second a pointer, because
    // emptying a slot needs a record while the call must also work without one.
    checkDispatch<OpcUa_Connection>(
        connection,
        {
            C{"Connect", [](OpcUa_Connection& c) { c.Connect = nullptr; },
              [&](OpcUa_Connection* c) {
                  // Passes a null event callback and expects the slot's answer: unlike the
                  // listener's Open, Connect does not insist on a callback.
                  return OpcUa_Connection_Connect(c, nullptr, nullptr, 1500, nullptr, nullptr);
              },
              0x00010000u},
            C{"Disconnect", [](OpcUa_Connection& c) { c.Disconnect = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_Disconnect(c, OpcUa_True); }, 0x00020000u},
            C{"BeginSendRequest", [](OpcUa_Connection& c) { c.BeginSendRequest = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_BeginSendRequest(c, &pOutput); }, 0x00030000u},
            C{"EndSendRequest", [](OpcUa_Connection& c) { c.EndSendRequest = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_EndSendRequest(c, &pOutput, 10, nullptr, nullptr); },
              0x00040000u},
            C{"AbortSendRequest", [](OpcUa_Connection& c) { c.AbortSendRequest = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_AbortSendRequest(c, OpcUa_Good, nullptr, &pOutput); },
              0x00050000u},
            C{"GetReceiveBufferSize", [](OpcUa_Connection& c) { c.GetReceiveBufferSize = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_GetReceiveBufferSize(c, &size); }, 0x00060000u},
            C{"AddToSendQueue", [](OpcUa_Connection& c) { c.AddToSendQueue = nullptr; },
              [&](OpcUa_Connection* c) { return OpcUa_Connection_AddToSendQueue(c, nullptr, 0); }, 0x00070000u},
        });
}
