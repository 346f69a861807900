/*
 * Exercises GUID creation and trace output. The GUID tests check the version and variant bits of
 * every value and put its raw bytes into a set, so a repeated value leaves the set smaller than
 * the number created. One test runs on the test's own thread, the other on four platform threads
 * that fill separate ranges of one vector. The trace test captures standard output and matches the
 * whole text.
 */
#include "opcua_p_guid.h"
#include "opcua_p_thread.h"
#include "opcua_p_trace.h"

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string guidBytes(const OpcUa_Guid& guid)
{
    return std::string(reinterpret_cast<const char*>(&guid), sizeof(guid));
}

void expectVersion4(const OpcUa_Guid& guid)
{
    // The version is the top four bits of Data3: 0x4A7C >> 12 gives 4. The variant is the top two
    // bits of Data4[0], which must be binary 10, so that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
}

} // namespace

TEST(PlatformGuid, EveryGuidIsRandomVersion4)
{
    std::set<std::string> seen;
    for (int count = 0; count < 2000; ++count)
    {
        OpcUa_Guid guid;
        ASSERT_EQ(OpcUa_P_Guid_Create(&guid), &guid);
        expectVersion4(guid);
        seen.insert(guidBytes(guid));
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(OpcUa_P_Guid_Create(nullptr), nullptr);
}

TEST(PlatformGuid, ThreadsCreateGuidsTogether)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<OpcUa_Guid> guids(kThreads * kPerThread);
    std::vector<OpcUa_RawThread> threads(kThreads, nullptr);
    for (int index = 0; index < kThreads; ++index)
    {
        ASSERT_EQ(OpcUa_P_Thread_Create(&threads[index]), OpcUa_Good);
        // Each thread gets the start of its own 200 elements, index 2 for instance 400 to 599, so
        // the writes need no lock.
        ASSERT_EQ(OpcUa_P_Thread_Start(
                      threads[index],
                      [](void* pGuids) {
                          auto* pFirst = static_cast<OpcUa_Guid*>(pGuids);
                          for (int count = 0; count < kPerThread; ++count)
                              OpcUa_P_Guid_Create(pFirst + count);
                      },
                      &guids[index * kPerThread]),
                  OpcUa_Good);
    }
    // The vector is read without a lock below, which relies on each thread having ended when its
    // delete returns.
    for (OpcUa_RawThread& thread : threads)
        OpcUa_P_Thread_Delete(&thread);

    std::set<std::string> seen;
    for (const OpcUa_Guid& guid : guids)
    {
        expectVersion4(guid);
        seen.insert(guidBytes(guid));
    }
    EXPECT_EQ(seen.size(), guids.size());
}

TEST(PlatformTrace, PrintsThreadTimeAndText)
{
    EXPECT_EQ(OpcUa_P_Trace_Initialize(), OpcUa_Good);
    testing::internal::CaptureStdout();
    OpcUa_P_Trace("platform trace line\n");
    // The pattern below must match the entire output, so this null call may not print even an
    // empty line.
    OpcUa_P_Trace(nullptr);
    fflush(stdout);
    const std::string output = testing::internal::GetCapturedStdout();
    OpcUa_P_Trace_Clear();

    EXPECT_TRUE(std::regex_match(
        output, std::regex("\\|[0-9A-F]{8,16}\\| [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z "
                           "platform trace line\n")))
        << output;
    char id[32];
    std::snprintf(id, sizeof(id), "|%08lX|", static_cast<unsigned long>(OpcUa_P_Thread_GetCurrentThreadId()));
    EXPECT_EQ(output.compare(0, std::strlen(id), id), 0) << output;
}
