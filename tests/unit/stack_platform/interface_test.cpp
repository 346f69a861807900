/*
 * Checks the platform's life cycle, the layout of its call table and the texts that describe its
 * build. The tests share one global call table and expect to find the platform running, so a test
 * that cleans it up holds a RestartedPlatform, whose destructor starts it again. The slot test
 * views the table as an array of addresses, while the version tests split the text at its
 * backslashes or compare it before and after a change.
 */
#include "platform_environment.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_memory.h"
#include "opcua_p_pkifactory.h"

#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> splitAtBackslash(const std::string& text)
{
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, '\\'))
        fields.push_back(field);
    return fields;
}

// Cleans the platform up and starts it again, so a test can see both states
// and still leaves the platform running for the next one.
class RestartedPlatform
{
public:
    RestartedPlatform() : m_pTable(platformCallTable()) {}
    // Also runs when a failed ASSERT leaves the test early. The flag is checked first because
    // initializing a running platform returns OpcUa_BadInvalidState, which would fail a test that
    // never got as far as cleaning.
    ~RestartedPlatform()
    {
        OpcUa_Port_CallTable* pTable = nullptr;
        if (g_OpcUa_Port_CallTable.uInitialized == 0)
            EXPECT_EQ(OpcUa_P_Initialize(&pTable), OpcUa_Good);
    }
    OpcUa_StatusCode clean() { return OpcUa_P_Clean(&m_pTable); }

private:
    OpcUa_Port_CallTable* m_pTable;
};

} // namespace

TEST(PlatformInterface, SecondInitializeIsRefusedAndLeavesTheTable)
{
    OpcUa_Port_CallTable* pTable = platformCallTable();
    ASSERT_EQ(pTable, &g_OpcUa_Port_CallTable);

    // A made-up address that is never dereferenced: finding it unchanged shows that the refused
    // call did not write to its output pointer, not even null.
    OpcUa_Port_CallTable* pSecond = reinterpret_cast<OpcUa_Port_CallTable*>(0x1234);
    EXPECT_EQ(OpcUa_P_Initialize(&pSecond), OpcUa_BadInvalidState);
    EXPECT_EQ(pSecond, reinterpret_cast<OpcUa_Port_CallTable*>(0x1234));
    EXPECT_EQ(pTable->uInitialized, 1u);
    EXPECT_EQ(OpcUa_P_Initialize(nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformInterface, CleanChecksTheTableItIsGiven)
{
    // A copy has the same contents, the initialised flag included, so only its address can tell it
    // from the platform's own table.
    OpcUa_Port_CallTable foreign = g_OpcUa_Port_CallTable;
    OpcUa_Port_CallTable* pForeign = &foreign;
    EXPECT_EQ(OpcUa_P_Clean(&pForeign), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pForeign, &foreign);

    OpcUa_Port_CallTable* pNull = nullptr;
    // The two null cases differ: a valid argument holding a null table is a state error, a null
    // argument is an argument error.
    EXPECT_EQ(OpcUa_P_Clean(&pNull), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_P_Clean(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(g_OpcUa_Port_CallTable.uInitialized, 1u);
}

TEST(PlatformInterface, InitializeAndCleanRepeatAsPairs)
{
    RestartedPlatform restart;
    // A pointer separate from the one inside restart, since a successful clean sets the pointer it
    // is given to null. The second clean below is thus refused for the platform's state and not
    // for a null table.
    OpcUa_Port_CallTable* pTable = &g_OpcUa_Port_CallTable;
    ASSERT_EQ(restart.clean(), OpcUa_Good);
    EXPECT_EQ(g_OpcUa_Port_CallTable.uInitialized, 0u);

    // Not initialised: the platform's own table is refused as well.
    EXPECT_EQ(OpcUa_P_Clean(&pTable), OpcUa_BadInvalidState);

    for (int round = 0; round < 2; ++round)
    {
        pTable = nullptr;
        ASSERT_EQ(OpcUa_P_Initialize(&pTable), OpcUa_Good);
        EXPECT_EQ(pTable, &g_OpcUa_Port_CallTable);
        // The timer service runs again after each start.
        OpcUa_Timer hTimer = nullptr;
        // The timer is left undeleted on purpose, and its 60000 interval is long enough that it
        // should not come due before the clean that follows.
        EXPECT_EQ(OpcUa_P_Timer_Create(&hTimer, 60000, nullptr, nullptr, nullptr), OpcUa_Good);
        ASSERT_EQ(OpcUa_P_Clean(&pTable), OpcUa_Good);
        EXPECT_EQ(pTable, nullptr);
        // Cleaning up stopped the timers, the one left behind included.
        EXPECT_EQ(OpcUa_P_Timer_Create(&hTimer, 60000, nullptr, nullptr, nullptr), OpcUa_BadInvalidState);
    }
}

TEST(PlatformInterface, SlotsHoldTheirServicesInOrder)
{
    const OpcUa_Port_CallTable* pTable = platformCallTable();
    ASSERT_NE(pTable, nullptr);

    uintptr_t slots[OpcUa_Port_CallTable_SlotCount];
    static_assert(sizeof(slots) == sizeof(OpcUa_Port_CallTable), "61 pointer-sized slots");
    // Copying the bytes lets the loop go through members of different types by number. The
    // assertion above ensures that the copy covers the table exactly, with slot 60 as the last.
    std::memcpy(slots, pTable, sizeof(slots));

    // Reserved slots are empty; slot 1 is the initialised flag.
    std::set<unsigned> empty = {0, 6};
    for (unsigned slot = 0; slot < OpcUa_Port_CallTable_SlotCount; ++slot)
    {
        if (slot == 1)
            EXPECT_EQ(slots[slot], 1u);
        else if (empty.count(slot))
            EXPECT_EQ(slots[slot], 0u) << "slot " << slot;
        else
            EXPECT_NE(slots[slot], 0u) << "slot " << slot;
    }

    // The loop above would still pass if two functions had changed places, so these entries
    // compare actual addresses at chosen positions.
    const struct
    {
        unsigned slot;
        uintptr_t function;
    } landmarks[] = {
        {2, reinterpret_cast<uintptr_t>(&OpcUa_P_Memory_Alloc)},
        {5, reinterpret_cast<uintptr_t>(&OpcUa_P_Memory_MemCpy)},
        {11, reinterpret_cast<uintptr_t>(&OpcUa_P_Mutex_CreateImp)},
        {19, reinterpret_cast<uintptr_t>(&OpcUa_P_Semaphore_TimedWait)},
        {23, reinterpret_cast<uintptr_t>(&OpcUa_P_Thread_Start)},
        {35, reinterpret_cast<uintptr_t>(&OpcUa_P_QSort)},
        {39, reinterpret_cast<uintptr_t>(&OpcUa_P_CharAToInt)},
        {40, reinterpret_cast<uintptr_t>(&OpcUa_P_Socket_InetAddr)},
        {41, reinterpret_cast<uintptr_t>(&OpcUa_P_SocketManager_Create)},
        {46, reinterpret_cast<uintptr_t>(&OpcUa_P_SocketManager_ServeLoop)},
        {47, reinterpret_cast<uintptr_t>(&OpcUa_P_Socket_Read)},
        {53, reinterpret_cast<uintptr_t>(&OpcUa_P_Socket_CleanupNetwork)},
        {54, reinterpret_cast<uintptr_t>(&OpcUa_P_CryptoFactory_CreateCryptoProvider)},
        {55, reinterpret_cast<uintptr_t>(&OpcUa_P_CryptoFactory_DeleteCryptoProvider)},
        {56, reinterpret_cast<uintptr_t>(&OpcUa_P_PKIFactory_CreatePKIProvider)},
        {57, reinterpret_cast<uintptr_t>(&OpcUa_P_PKIFactory_DeletePKIProvider)},
        {58, reinterpret_cast<uintptr_t>(&OpcUa_P_Timer_Create)},
        {60, reinterpret_cast<uintptr_t>(&OpcUa_P_Timer_CleanupTimers)},
    };
    for (const auto& landmark : landmarks)
        EXPECT_EQ(slots[landmark.slot], landmark.function) << "slot " << landmark.slot;
}

TEST(PlatformInterface, VersionTextHasSixFieldsFromTheBuildThenOpenSSLs)
{
    // Six fields of the build plus five of OpenSSL make eleven. The count is asserted first
    // because the checks below index up to fields[10].
    const std::vector<std::string> fields = splitAtBackslash(OpcUa_P_GetVersion());
    ASSERT_EQ(fields.size(), 11u) << OpcUa_P_GetVersion();
    EXPECT_EQ(fields[0], "Linux/TLS");
    EXPECT_EQ(fields[1], "OPCUA_P_BUILDINFO_SOURCE_TIMESTAMP not set");
    // The day may start with a space, as the compiler's date macro writes it: "Jan  5 2024
    // 10:20:30" matches.
    EXPECT_TRUE(std::regex_match(fields[2], std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << fields[2];
    EXPECT_EQ(fields[3], "OPCUA_P_BUILDINFO_VENDOR_NAME not set");
    EXPECT_EQ(fields[4], "OPCUA_P_BUILDINFO_VENDOR_INFO not set");
    EXPECT_TRUE(std::regex_match(fields[5], std::regex("(GCC|Clang) [0-9].*"))) << fields[5];
    // OpenSSL's version, compiler flags, build date, platform and directory.
    EXPECT_TRUE(std::regex_match(fields[6], std::regex("OpenSSL 3\\..*"))) << fields[6];
    // rfind with position 0 can only match at the start, so a result of 0 means that the field
    // begins with this text.
    EXPECT_EQ(fields[7].rfind("OpenSSL compiler:", 0), 0u) << fields[7];
    EXPECT_EQ(fields[8].rfind("OpenSSL built on:", 0), 0u) << fields[8];
    EXPECT_EQ(fields[9].rfind("OpenSSL built for platform:", 0), 0u) << fields[9];
    EXPECT_EQ(fields[10].rfind("OpenSSL built with OPENSSLDIR:", 0), 0u) << fields[10];
}

TEST(PlatformInterface, VersionAppendsLastUntilClean)
{
    // The fields appended below would otherwise stay in the text for later tests, such as the one
    // that counts eleven. The clean in this test removes them and the destructor starts the
    // platform again.
    RestartedPlatform restart;
    const std::string initial = OpcUa_P_GetVersion();

    OpcUa_P_VersionStringAppend(nullptr, nullptr);
    // A null second argument appends nothing, not even a backslash, whatever the first is. A null
    // first argument merely leaves out the label.
    OpcUa_P_VersionStringAppend("ignored", nullptr);
    EXPECT_EQ(OpcUa_P_GetVersion(), initial);

    OpcUa_P_VersionStringAppend(nullptr, "OpenSSL 3");
    EXPECT_EQ(OpcUa_P_GetVersion(), initial + "\\OpenSSL 3");
    OpcUa_P_VersionStringAppend("Built: ", "today");
    EXPECT_EQ(OpcUa_P_GetVersion(), initial + "\\OpenSSL 3\\Built: today");

    // Clean goes back to the build's own six fields; OpenSSL's come with the
    // next start.
    ASSERT_EQ(restart.clean(), OpcUa_Good);
    const std::string cleaned = OpcUa_P_GetVersion();
    EXPECT_EQ(splitAtBackslash(cleaned).size(), 6u) << cleaned;
    // The shorter text must be the exact beginning of the initial one, followed directly by
    // OpenSSL's first field, so the build's six fields are unchanged by the clean.
    EXPECT_EQ(initial.rfind(cleaned + "\\OpenSSL ", 0), 0u) << cleaned;
}

TEST(PlatformInterface, ConfigStringDescribesThisBuild)
{
    // The whole text is compared, so a setting that is added, reordered or given another value has
    // to be changed here too.
    EXPECT_STREQ(OpcUa_P_GetConfigString(),
                 "TraceEnableTime:!0\\TraceToFile:0\\TraceMaxFileEntries:2000\\MaxSocketsPerList:60\\SupportSSL:!0\\"
                 "SupportPolicyBasic128Rsa5:!0\\SupportPolicyBasic256:!0\\SupportPolicyNone:!0\\ListenIPv6:0\\"
                 "SupportPki:!0");
}
