/*
 * Checks how the stack starts, counts its users and stops, and what it reports about itself. The
 * StackTest cases begin with one initialisation already held, while the ProxyStubLifecycle cases
 * begin with none and do their own starting and clearing. Results are read from process-wide
 * globals such as the active configuration, the call table pointer and the namespace table. A test
 * must therefore balance each successful initialisation of its own with one clear, or the next
 * test starts from the wrong count.
 */
#include "stack_fixture.h"

#include "opcua_trace.h"

#include <regex>
#include <string>

namespace {

// A copy of the platform's table whose network slots count their calls, to
// see what the stack starts and stops, and can make the start fail.
struct CountingCallTable
{
    // The counters are static because the table's slots are plain function pointers: a lambda that
    // converts to one cannot capture an object. Two instances alive at once would share them.
    static inline int initializeCalls = 0;
    static inline int cleanupCalls = 0;
    static inline int timerCleanupCalls = 0;
    static inline OpcUa_StatusCode initializeResult = OpcUa_Good;

    CountingCallTable()
    {
        // Static values outlast the object, so counts and a forced failure from an earlier test
        // are reset here. A test that wants the start to fail must set initializeResult after
        // construction.
        initializeCalls = cleanupCalls = timerCleanupCalls = 0;
        initializeResult = OpcUa_Good;
        // The whole table is copied first and the chosen slots are replaced afterwards. The other
        // order would overwrite the counting slots.
        table = *platformCallTable();
        table.pfnSocket_InitializeNetwork = [] {
            ++initializeCalls;
            return initializeResult;
        };
        table.pfnSocket_CleanupNetwork = [] {
            ++cleanupCalls;
            return OpcUa_StatusCode(OpcUa_Good);
        };
        // Unlike the two network slots, which only count, this one passes the call on and really
        // stops the timers.
        table.pfnTimer_CleanupTimers = [] {
            ++timerCleanupCalls;
            g_OpcUa_Port_CallTable.pfnTimer_CleanupTimers();
        };
    }
    // Puts the timer service back for later tests, so the object must outlive the stack's last
    // clear.
    ~CountingCallTable() { restartPlatformTimers(); }

    OpcUa_Port_CallTable table;
};

} // namespace

TEST_F(StackTest, MinusOneTakesTheDefaults)
{
    // A reference to the live configuration, so the checks after the ReInitialize below see the
    // new values. The table of fields copies its values now and keeps those of the first start.
    const OpcUa_ProxyStub_Configuration& c = OpcUa_ProxyStub_g_Configuration;
    const struct
    {
        const char* name;
        OpcUa_Int32 value;
        OpcUa_Int32 expected;
    } fields[] = {
        {"iSerializer_MaxAlloc", c.iSerializer_MaxAlloc, 16777216},
        {"iSerializer_MaxStringLength", c.iSerializer_MaxStringLength, 16777216},
        {"iSerializer_MaxByteStringLength", c.iSerializer_MaxByteStringLength, 16777216},
        {"iSerializer_MaxArrayLength", c.iSerializer_MaxArrayLength, 65536},
        {"iSerializer_MaxMessageSize", c.iSerializer_MaxMessageSize, 16777216},
        {"iSecureListener_ThreadPool_MinThreads", c.iSecureListener_ThreadPool_MinThreads, 5},
        {"iSecureListener_ThreadPool_MaxThreads", c.iSecureListener_ThreadPool_MaxThreads, 5},
        {"iSecureListener_ThreadPool_MaxJobs", c.iSecureListener_ThreadPool_MaxJobs, 20},
        {"iTcpListener_DefaultChunkSize", c.iTcpListener_DefaultChunkSize, 65536},
        {"iTcpListener_HelloTimeout", c.iTcpListener_HelloTimeout, 10000},
        {"iTcpConnection_DefaultChunkSize", c.iTcpConnection_DefaultChunkSize, 65536},
        {"iTcpTransport_MaxMessageLength", c.iTcpTransport_MaxMessageLength, 16777216},
        {"iTcpTransport_MaxChunkCount", c.iTcpTransport_MaxChunkCount, 0},
    };
    for (const auto& field : fields)
        EXPECT_EQ(field.value, field.expected) << field.name;

    // Fields without a default are taken as given.
    EXPECT_EQ(c.uSecureListener_ThreadPool_Timeout, 0xFFFFFFFFu);
    EXPECT_EQ(c.TraceLevel, 0x3Eu);
    EXPECT_EQ(c.TraceEnabled, OPCUA_TRACE_OUTPUT_NONE);
    EXPECT_TRUE(c.bSecureListener_ThreadPool_BlockOnAdd);
    EXPECT_TRUE(c.bTcpStream_ExpectWriteToBlock);

    // Values other than -1 are kept, negative ones included.
    OpcUa_ProxyStub_Configuration other = applicationConfiguration();
    // The other fields of this copy are still -1, so the second call has to fill in their defaults
    // again, as the string length check at the end shows.
    other.iSerializer_MaxArrayLength = 100;
    // -2 sits right beside the marker -1 and shows that the test is for exactly -1, not for
    // negative values in general.
    other.iTcpTransport_MaxChunkCount = -2;
    ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&other), OpcUa_Good);
    EXPECT_EQ(c.iSerializer_MaxArrayLength, 100);
    EXPECT_EQ(c.iTcpTransport_MaxChunkCount, -2);
    EXPECT_EQ(c.iSerializer_MaxStringLength, 16777216);
}

TEST_F(StackTest, LaterInitializationsOnlyCount)
{
    OpcUa_ProxyStub_Configuration other = applicationConfiguration();
    other.iSerializer_MaxArrayLength = 7;
    // The fixture holds the first initialisation, so this raises the count to two. It succeeds
    // although its configuration is not applied.
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(platformCallTable(), &other), OpcUa_Good);
    EXPECT_EQ(OpcUa_ProxyStub_g_Configuration.iSerializer_MaxArrayLength, 65536) << "a later configuration is ignored";

    // Brings the count from two back to one and leaves the last clear to TearDown, which expects
    // the stack to be gone after its single call.
    OpcUa_ProxyStub_Clear();
    EXPECT_NE(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr) << "one initialisation is still held";
    EXPECT_EQ(OpcUa_ProxyStub_g_NamespaceUris.Count, 1u);
    EXPECT_STRNE(OpcUa_ProxyStub_GetConfigString(), "ProxyStub not initialized!");
}

TEST(ProxyStubLifecycle, NothingHappensBeforeInitialization)
{
    // A clear with nothing to end must not take the count below zero, or the initialisations in
    // later tests would be off by one.
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
    EXPECT_STREQ(OpcUa_ProxyStub_GetConfigString(), "ProxyStub not initialized!");

    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    // Both pointers are checked before anything is set up: after the two refusals the call table
    // pointer is still null, and ReInitialize still reports an invalid state.
    EXPECT_EQ(OpcUa_ProxyStub_Initialize(nullptr, &configuration), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ProxyStub_Initialize(platformCallTable(), nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
    EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_BadInvalidState);

    // The list is ended by a null entry, as no length is passed. The arguments are valid, so the
    // refusal is due to the state alone.
    const char* const uris[] = {"urn:a", nullptr};
    EXPECT_EQ(OpcUa_ProxyStub_SetNamespaceUris(uris, OpcUa_True), OpcUa_BadInvalidState);
    OpcUa_ProxyStub_RegisterChannel(); // ignored, no crash
}

TEST(ProxyStubLifecycle, LastClearStopsNetworkAndTimersOnce)
{
    // Declared first and destroyed at the end of the test, after the clears, so the timers are
    // restarted once the stack has finished with them.
    CountingCallTable counting;
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();

    ASSERT_EQ(OpcUa_ProxyStub_Initialize(&counting.table, &configuration), OpcUa_Good);
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(&counting.table, &configuration), OpcUa_Good);
    // The second initialisation only raised the count, so the network was started once for both.
    EXPECT_EQ(CountingCallTable::initializeCalls, 1);

    // The count goes from two to one. The network and the timers stay up for the remaining user.
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(CountingCallTable::cleanupCalls, 0);
    EXPECT_EQ(CountingCallTable::timerCleanupCalls, 0);

    // The count reaches zero, and this clear does the real work: both cleanups run and the globals
    // are emptied.
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(CountingCallTable::cleanupCalls, 1);
    EXPECT_EQ(CountingCallTable::timerCleanupCalls, 1);
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
    EXPECT_EQ(OpcUa_ProxyStub_g_NamespaceUris.Count, 0u);
    // Tracing refuses even a message of the level ALWAYS, which shows that the trace module was
    // shut down too.
    EXPECT_EQ(OpcUa_Trace(OPCUA_TRACE_LEVEL_ALWAYS, "after clear\n"), OpcUa_False);

    OpcUa_ProxyStub_Clear(); // one clear too many does nothing
}

TEST(ProxyStubLifecycle, FailedFirstInitializationIsUndone)
{
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    {
        // The inner block ends the counting table's life before the next start, and its destructor
        // restarts the timers that start needs.
        CountingCallTable counting;
        CountingCallTable::initializeResult = OpcUa_BadCommunicationError;
        EXPECT_EQ(OpcUa_ProxyStub_Initialize(&counting.table, &configuration), OpcUa_BadCommunicationError);
        EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
        EXPECT_STREQ(OpcUa_ProxyStub_GetConfigString(), "ProxyStub not initialized!");
        EXPECT_EQ(OpcUa_Trace(OPCUA_TRACE_LEVEL_ALWAYS, "after a failed start\n"), OpcUa_False);
        // The network cleanup is called even though the network start was what failed, so a
        // platform's cleanup slot must cope with that.
        EXPECT_EQ(CountingCallTable::cleanupCalls, 1);
    }

    // Nothing of the failed attempt is left to count: one clear ends the next.
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(platformCallTable(), &configuration), OpcUa_Good);
    EXPECT_EQ(OpcUa_ProxyStub_g_NamespaceUris.Count, 1u);
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
    // No counting table is alive at this point to restart the timers after the last clear, so the
    // test does it itself.
    restartPlatformTimers();
}

TEST_F(StackTest, ReInitializeWaitsForChannelsAndEndpoints)
{
    // Channels and endpoints follow the same rule through different functions, so one loop body
    // serves both.
    const struct
    {
        const char* name;
        void (*registerOne)();
        void (*deregisterOne)();
    } kinds[] = {
        {"channel", OpcUa_ProxyStub_RegisterChannel, OpcUa_ProxyStub_DeRegisterChannel},
        {"endpoint", OpcUa_ProxyStub_RegisterEndpoint, OpcUa_ProxyStub_DeRegisterEndpoint},
    };
    for (const auto& kind : kinds)
    {
        OpcUa_ProxyStub_Configuration other = applicationConfiguration();
        other.iSerializer_MaxArrayLength = 42;

        kind.registerOne();
        // Two registrations tell a count from a simple flag: after one is taken back, the
        // configuration must still be locked.
        kind.registerOne();
        // This number is the standard's code for OpcUa_BadInvalidState. Writing it out here pins
        // the value as well as the name.
        EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&other), 0x80AF0000u) << kind.name;
        // A refused call must leave the active configuration as it was, not partly changed.
        EXPECT_EQ(OpcUa_ProxyStub_g_Configuration.iSerializer_MaxArrayLength, 65536) << kind.name;
        kind.deregisterOne();
        EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&other), OpcUa_BadInvalidState) << kind.name;
        kind.deregisterOne();
        EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&other), OpcUa_Good) << kind.name;
        EXPECT_EQ(OpcUa_ProxyStub_g_Configuration.iSerializer_MaxArrayLength, 42) << kind.name;

        // Restores the defaults, because the next kind expects to find 65536 again after its own
        // refused call.
        const OpcUa_ProxyStub_Configuration original = applicationConfiguration();
        ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&original), OpcUa_Good);
    }
    EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(nullptr), OpcUa_BadInvalidArgument);
}

TEST(ProxyStubStrings, StaticConfigStringIsExact)
{
    // This string needs no started stack. Expressions stay as written, so 100*65536 is reported as
    // that text and not as its product. There is no backslash after the last field, unlike in the
    // string of GetConfigString.
    EXPECT_STREQ(OpcUa_ProxyStub_GetStaticConfigString(),
                 "UseSafeFunction:0\\Force32BitEnums:!0\\Multithreaded:!0\\Synchronized:!0\\"
                 "ThreadPoolSupported:!0\\ThreadPoolDynamicSize:0\\ThreadPoolReloopTime:500\\TraceLength:200\\"
                 "SecurityTokenLifeTimeMin:600000\\SecurityTokenLifeTimeMax:3600000\\"
                 "SecureListenerWatchdogInterval:10000\\SecureListenerInactiveChannelLifetime:1\\"
                 "SecureConnectionTimeoutInterval:1000\\SocketBlockingWrite:0\\TcpListenerMaxConnections:50\\"
                 "TcpListenerUseExtraSocket:0\\TcpListenerReUseAddr:OPCUA_P_SOCKET_USE_REUSEADDR\\"
                 "HttpsMaxReceiveMessageLength:100*65536\\HttpsMaxReceiveHeaderLength:1024\\"
                 "HttpsMaxReceiveHeaderCount:20\\HttpsMaxSendHeaderLength:350\\"
                 "HttpsMaxSendMessageLength:200*350 + 262144 + 3\\HttpsConnectionTimeoutInterval:1000\\"
                 "HttpsConnectionMaxPendingRequests:10\\HttpsListenerMaxConnections:50");
}

// Four backslashes in the source are two in the pattern and match one in the text. The third field
// is a build date and time whose day may be padded with a space.
TEST(ProxyStubStrings, VersionHasSixFields)
{
    // The About box splits the text at backslashes into exactly these fields.
    const std::regex version("1\\.02\\.334\\.0\\.0\\\\"
                             "OPCUA_BUILDINFO_SOURCE_TIMESTAMP not set\\\\"
                             "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\\\"
                             "OPCUA_BUILDINFO_VENDOR_NAME not set\\\\"
                             "OPCUA_BUILDINFO_VENDOR_INFO not set\\\\"
                             "[^\\\\]+");
    // The match covers the whole text, and the last field may not contain a backslash, so a
    // seventh field would fail.
    EXPECT_TRUE(std::regex_match(OpcUa_ProxyStub_GetVersion(), version)) << OpcUa_ProxyStub_GetVersion();
}

TEST_F(StackTest, ConfigStringReportsEveryField)
{
    // Numbers are printed in decimal: the trace level 0x3E appears as 62 and the timeout
    // 0xFFFFFFFF as 4294967295. Fields given as -1 show the default that replaced it.
    EXPECT_STREQ(OpcUa_ProxyStub_GetConfigString(),
                 "TraceEnabled:4098\\TraceLevel:62\\iSerializer_MaxAlloc:16777216\\"
                 "iSerializer_MaxStringLength:16777216\\iSerializer_MaxByteStringLength:16777216\\"
                 "iSerializer_MaxArrayLength:65536\\iSerializer_MaxMessageSize:16777216\\"
                 "bSecureListener_ThreadPool_Enabled:0\\iSecureListener_ThreadPool_MinThreads:5\\"
                 "iSecureListener_ThreadPool_MaxThreads:5\\iSecureListener_ThreadPool_MaxJobs:20\\"
                 "bSecureListener_ThreadPool_BlockOnAdd:1\\uSecureListener_ThreadPool_Timeout:4294967295\\"
                 "bTcpListener_ClientThreadsEnabled:0\\iTcpListener_DefaultChunkSize:65536\\"
                 "iTcpListener_HelloTimeout:10000\\"
                 "iTcpConnection_DefaultChunkSize:65536\\iTcpTransport_MaxMessageLength:16777216\\"
                 "iTcpTransport_MaxChunkCount:0\\bTcpStream_ExpectWriteToBlock:1\\");

    // Rebuilt on every call from the current values; any non-zero Boolean is 1.
    OpcUa_ProxyStub_Configuration other = applicationConfiguration();
    // As a signed number this would be printed as -1, so it checks the unsigned format. The -9
    // below checks the signed one.
    other.TraceLevel = 0xFFFFFFFFu;
    other.bTcpListener_ClientThreadsEnabled = 7;
    other.iTcpTransport_MaxChunkCount = -9;
    ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&other), OpcUa_Good);
    const std::string text = OpcUa_ProxyStub_GetConfigString();
    // The backslashes on both sides make the search match a complete field, so neither a longer
    // name nor a longer number can pass.
    EXPECT_NE(text.find("\\TraceLevel:4294967295\\"), std::string::npos) << text;
    EXPECT_NE(text.find("\\bTcpListener_ClientThreadsEnabled:1\\"), std::string::npos) << text;
    EXPECT_NE(text.find("\\iTcpTransport_MaxChunkCount:-9\\"), std::string::npos) << text;
}

TEST_F(StackTest, NamespaceTableStartsWithTheStandardUri)
{
    OpcUa_StringTable& table = OpcUa_ProxyStub_g_NamespaceUris;
    ASSERT_EQ(table.Count, 1u);
    EXPECT_STREQ(OpcUa_String_GetRawString(&table.Values[0]), "http://opcfoundation.org/UA/");
    // Compares the pointers, not the text: the entry must use the constant's own memory.
    EXPECT_EQ(OpcUa_String_GetRawString(&table.Values[0]), OpcUa_ProxyStub_StandardNamespaceUris[0])
        << "the constant entry is attached, not copied";

    const char* const uris[] = {"http://opcfoundation.org/UA/", "urn:kelvo:test", nullptr};
    // The new list names the standard URI again, yet the table ends with two entries and not
    // three, so it is not entered twice.
    ASSERT_EQ(OpcUa_ProxyStub_SetNamespaceUris(uris, OpcUa_True), OpcUa_Good);
    ASSERT_EQ(table.Count, 2u);
    // Starts at a value no entry can have, so the 1 checked below must come from the lookup.
    OpcUa_Int32 index = -1;
    EXPECT_EQ(OpcUa_StringTable_FindIndex(&table, (const OpcUa_String*)"urn:kelvo:test", &index), OpcUa_Good);
    EXPECT_EQ(index, 1);
    // The true argument asks for copies, so the entry must point to other memory than the caller's
    // literal.
    EXPECT_NE(OpcUa_String_GetRawString(&table.Values[1]), uris[1]) << "copied on request";

    EXPECT_EQ(OpcUa_ProxyStub_SetNamespaceUris(nullptr, OpcUa_True), OpcUa_BadInvalidArgument);
}

TEST_F(StackTest, AddTypesTakesANullTerminatedList)
{
    // A list holding just its terminator is valid and adds nothing, while a null list is an error.
    OpcUa_EncodeableType* noTypes[] = {nullptr};
    EXPECT_EQ(OpcUa_ProxyStub_AddTypes(noTypes), OpcUa_Good);
    EXPECT_EQ(OpcUa_ProxyStub_AddTypes(nullptr), OpcUa_BadInvalidArgument);
}
