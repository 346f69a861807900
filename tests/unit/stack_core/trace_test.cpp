/*
 * Sends trace messages to the console or to a file and compares the output with the expected
 * prefix and text. Console output is captured around a single call, while file output is read back
 * line by line from a path that belongs to the running test. The level mask, output selector and
 * file name are settings of the whole stack, so each fixture test sets those it depends on before
 * it traces. The last test works without the fixture, to see what the same calls do before the
 * stack is initialized.
 */
#include "stack_fixture.h"

#include "opcua_core.h"
#include "opcua_trace.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Uses the id of the calling thread, so it must be called on the thread that traced.
std::string consolePrefix()
{
    return "OpcUa:" + std::to_string((unsigned long)OpcUa_Thread_GetCurrentThreadId()) + "> ";
}

// Runs the trace call with standard output captured.
template <typename Call>
std::string captureConsole(Call call)
{
    // Text already buffered has to go out before the capture starts, or it would be counted as
    // output of the call. The second flush pushes the call's own text into the capture before it
    // is read.
    fflush(stdout);
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Lines come back without their newline, and a file that cannot be opened gives an empty list, so
// callers check the size before they index.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

class TraceTest : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        // The process id and the test name keep runs that go on side by side from sharing a file.
        // A leftover of the same name is removed, since the tests count lines.
        m_path = ::testing::TempDir() + "kelvo_trace_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(m_path.c_str());
    }
    void TearDown() override
    {
        // The stack is shut down first and the file removed after that.
        StackTest::TearDown();
        std::remove(m_path.c_str());
    }

    std::string m_path;
};

} // namespace

TEST_F(TraceTest, LevelMaskAndOutputSelectorFilter)
{
    // The return value and the visible output are checked apart because they can differ: an error
    // sent to the file output without a file name passes but appears nowhere. The level that is
    // always written gets through a mask of 0, yet the output "none" holds back even that.
    const struct
    {
        OpcUa_UInt32 output;
        OpcUa_UInt32 mask;
        OpcUa_UInt32 level;
        bool passes;
        bool onConsole;
    } cases[] = {
        {OPCUA_TRACE_OUTPUT_CONSOLE, 0x3E, OPCUA_TRACE_LEVEL_DEBUG, true, true},
        {OPCUA_TRACE_OUTPUT_CONSOLE, 0x3E, OPCUA_TRACE_LEVEL_ERROR, true, true},
        {OPCUA_TRACE_OUTPUT_CONSOLE, OPCUA_TRACE_LEVEL_ERROR, OPCUA_TRACE_LEVEL_WARNING, false, false},
        {OPCUA_TRACE_OUTPUT_CONSOLE, 0, OPCUA_TRACE_LEVEL_ERROR, false, false},
        {OPCUA_TRACE_OUTPUT_CONSOLE, 0, OPCUA_TRACE_LEVEL_ALWAYS, true, true},
        {OPCUA_TRACE_OUTPUT_NONE, 0xFF, OPCUA_TRACE_LEVEL_ALWAYS, false, false},
        {OPCUA_TRACE_OUTPUT_NONE, 0x3E, OPCUA_TRACE_LEVEL_ERROR, false, false},
        // No file name set: the message passes and goes nowhere.
        {OPCUA_TRACE_OUTPUT_FILE, 0x3E, OPCUA_TRACE_LEVEL_ERROR, true, false},
        {OPCUA_TRACE_OUTPUT_FILE, 0, OPCUA_TRACE_LEVEL_ALWAYS, true, true},
        // An undefined selector shows only the level that is always written.
        {1234, 0x3E, OPCUA_TRACE_LEVEL_ERROR, true, false},
        {1234, 0x3E, OPCUA_TRACE_LEVEL_ALWAYS, true, true},
    };
    for (const auto& c : cases)
    {
        OpcUa_Trace_SetTraceOutput(c.output);
        OpcUa_Trace_SetTraceLevel(c.mask);
        // Filled inside the lambda but checked outside, so a failure message cannot end up in the
        // captured text.
        OpcUa_Boolean passed = OpcUa_False;
        const std::string console =
            captureConsole([&] { passed = OpcUa_Trace(c.level, "message %d of %s\n", 7, "seven"); });
        SCOPED_TRACE("output " + std::to_string(c.output) + " mask " + std::to_string(c.mask) + " level " +
                     std::to_string(c.level));
        EXPECT_EQ(passed != OpcUa_False, c.passes);
        EXPECT_EQ(console, c.onConsole ? consolePrefix() + "message 7 of seven\n" : "");
    }
}

TEST_F(TraceTest, LongMessagesAreCutToTheBuffer)
{
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_CONSOLE);
    const std::string longText(500, 'x');
    const std::string console =
        captureConsole([&] { EXPECT_TRUE(OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "%s", longText.c_str())); });
    // Of the 500 characters 199 remain, which make 200 bytes with a terminator. The prefix is not
    // counted in this, and no newline is added to the cut text.
    EXPECT_EQ(console, consolePrefix() + std::string(199, 'x'));
}

TEST_F(TraceTest, FileLinesCarryThreadAndTime)
{
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
    OpcUa_Trace_SetTraceFile((const OpcUa_String*)m_path.c_str());
    EXPECT_TRUE(OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "first %s\n", "line"));
    // This level is not let through by the mask in force, so the three calls leave two lines in
    // the file.
    EXPECT_FALSE(OpcUa_Trace(OPCUA_TRACE_LEVEL_ALWAYS << 1, "filtered\n"));
    EXPECT_TRUE(OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "second line\n"));

    // Each line is in the file as soon as it is traced.
    const std::vector<std::string> lines = readLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    const std::string thread = std::to_string((unsigned long)OpcUa_Thread_GetCurrentThreadId());
    // A time such as 12:34:56.789Z has 13 characters, the length cut out of each line below.
    const std::regex time("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string prefix = "|" + thread + "| ";
        // Fatal on purpose, because the substr calls below need a line that is at least as long as
        // the prefix.
        ASSERT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i].substr(prefix.size(), 13), time)) << lines[i];
        // The rest begins with the blank that separates the time from the message.
        EXPECT_EQ(lines[i].substr(prefix.size() + 13), i == 0 ? " first line" : " second line");
    }

    OpcUa_String name;
    OpcUa_String_Initialize(&name);
    OpcUa_Trace_GetTraceFile(&name);
    EXPECT_STREQ(OpcUa_String_GetRawString(&name), m_path.c_str());
    OpcUa_String_Clear(&name);
}

TEST_F(TraceTest, ANewFileNameTakesTheFollowingLines)
{
    // The fixture removes only its own path, so this file is deleted at the end of the test.
    const std::string second = m_path + ".second";
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
    OpcUa_Trace_SetTraceFile((const OpcUa_String*)m_path.c_str());
    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "to the first file\n");
    // The new name applies from the next message on, and the line already written stays in the
    // first file.
    OpcUa_Trace_SetTraceFile((const OpcUa_String*)second.c_str());
    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "to the second file\n");
    // A file that cannot be opened loses the line, nothing more.
    OpcUa_Trace_SetTraceFile((const OpcUa_String*)"/nonexistent-kelvo-dir/trace.log");
    // The result says that the message passed the filter, not that it was written.
    EXPECT_TRUE(OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "lost\n"));

    // The sizes are asserted before the first lines are accessed.
    ASSERT_EQ(readLines(m_path).size(), 1u);
    ASSERT_EQ(readLines(second).size(), 1u);
    EXPECT_NE(readLines(m_path)[0].find("to the first file"), std::string::npos);
    EXPECT_NE(readLines(second)[0].find("to the second file"), std::string::npos);
    std::remove(second.c_str());
}

TEST_F(TraceTest, ThreadsTraceWholeLines)
{
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
    OpcUa_Trace_SetTraceFile((const OpcUa_String*)m_path.c_str());
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    // Each thread writes its own number and a running line number, so a line mixed from two
    // threads would break the pattern below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "thread %d line %d\n", t, i);
        });
    // Settings change while the threads trace.
    for (int i = 0; i < 50; ++i)
        OpcUa_Trace_SetTraceLevel(OpcUa_Trace_GetTraceLevel() | OPCUA_TRACE_LEVEL_WARNING);
    // The loop above only writes the mask back with the warning level set, so none of the messages
    // may be filtered out meanwhile.
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> lines = readLines(m_path);
    // 4 * 200 = 800 lines; a lost or split line would change the count.
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // The 12 characters before the Z are the digits, colons and point of a time such as
    // 12:34:56.789.
    const std::regex line("\\|[0-9]+\\| [0-9:.]{12}Z thread [0-3] line [0-9]+");
    for (const std::string& text : lines)
        ASSERT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(TraceTest, SettingsAreTheConfigurationFields)
{
    // The setters write into the global configuration, so the getters and the fields read directly
    // must agree.
    OpcUa_Trace_SetTraceLevel(0x24);
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_CONSOLE);
    EXPECT_EQ(OpcUa_Trace_GetTraceLevel(), 0x24u);
    EXPECT_EQ(OpcUa_Trace_GetTraceOutput(), OPCUA_TRACE_OUTPUT_CONSOLE);
    EXPECT_EQ(OpcUa_ProxyStub_g_Configuration.TraceLevel, 0x24u);
    EXPECT_EQ(OpcUa_ProxyStub_g_Configuration.TraceEnabled, OPCUA_TRACE_OUTPUT_CONSOLE);
}

// Uses TEST and not the fixture, so the stack is not set up for it.
TEST(TraceLifecycle, NothingBeforeInitialization)
{
    const std::string console = captureConsole([] {
        EXPECT_FALSE(OpcUa_Trace(OPCUA_TRACE_LEVEL_ALWAYS, "too early\n"));
        OpcUa_Trace_SetTraceLevel(0xFF);
        OpcUa_Trace_SetTraceFile((const OpcUa_String*)"ignored.log");
    });
    EXPECT_EQ(console, "");
    // Still 0 although 0xFF was set above: settings made before the initialization are dropped,
    // not kept for later.
    EXPECT_EQ(OpcUa_Trace_GetTraceLevel(), 0u);
    EXPECT_EQ(OpcUa_Trace_GetTraceOutput(), 0u);
}
