// The command as a process, against the scripted clipboard: every outcome of
// the clipboard access, the output form, and the order of platform calls.

#include "no_text_message.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const std::string kExe = PARVEND_FAKE_EXE;

// `refused` opens that fail, each followed by the pause before the next try.
std::string Refused(int refused)
{
    std::string calls;
    for (int i = 0; i < refused; ++i)
        calls += "OpenClipboard\nSleep(15)\n";
    return calls;
}
// A clipboard that stays held is tried 33 times, about half a second.
const std::string kOpenFailsCalls = Refused(32) + "OpenClipboard\n";
const std::string kNoTextCalls = "OpenClipboard\nGetClipboardData(CF_TEXT)\nCloseClipboard\n";
const std::string kLockFailCalls = "OpenClipboard\nGetClipboardData(CF_TEXT)\nGlobalLock\nCloseClipboard\n";
const std::string kSuccessCalls =
    "OpenClipboard\nGetClipboardData(CF_TEXT)\nGlobalLock\nGlobalUnlock\nCloseClipboard\n";

struct Case {
    const char* name;
    const char* mode;
    std::string clipboard;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string calls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Scenario {
    std::string scenario = TempPath("scenario");
    std::string log = TempPath("calls");

    // `header` is the scenario's first line: the mode and any settings.
    Scenario(const std::string& header, const std::string& clipboard)
    {
        WriteFile(scenario, header + "\n" + clipboard);
    }

    ProcessOptions Options() const { return WithEnv({"PARVEND_FAKE_SCENARIO=" + scenario, "PARVEND_FAKE_LOG=" + log}); }
};

class Command : public testing::TestWithParam<Case> {};

TEST_P(Command, WritesExactBytesAndStatus)
{
    const Case& c = GetParam();
    Scenario scenario(c.mode, c.clipboard);
    std::vector<std::string> argv{kExe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const ProcessResult result = RunProcess(argv, scenario.Options());

    EXPECT_EQ(result.status, c.status) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(c.out)) << Describe(result);
    EXPECT_EQ(result.err, "") << Describe(result);
    EXPECT_EQ(ReadFile(scenario.log), c.calls) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(
    Fake, Command,
    testing::Values(
        // Outcomes of the clipboard access.
        Case{"OpenFails", "open-fails", "", {}, "failed to OpenClipboard()\n", 1, kOpenFailsCalls},
        Case{"NoText", "no-text", "", {}, kNoTextMessage, 255, kNoTextCalls},
        Case{"LockFails", "lock-fails", "", {}, "failed to GlobalLock()\n", 255, kLockFailCalls},
        Case{"Success", "text", "hello", {}, "hello", 0, kSuccessCalls},
        // The output form.
        Case{"CrLfBecomesLf", "text", "a\r\nb\r\n", {}, "a\nb\n", 0, kSuccessCalls},
        Case{"LoneCrAndLfUnchanged", "text", "a\nb\rc\n\r", {}, "a\nb\rc\n\r", 0, kSuccessCalls},
        Case{"OnePassOnly", "text", "x\r\r\ny", {}, "x\r\ny", 0, kSuccessCalls},
        Case{"EmptyText", "text", "", {}, "", 0, kSuccessCalls},
        Case{"PercentDirectivesLiteral", "text", "%d %s %n %%\r\n", {}, "%d %s %n %%\n", 0, kSuccessCalls},
        Case{"StopsAtFirstNul", "text", std::string("ab\r\n\0cd\r\n", 9), {}, "ab\n", 0, kSuccessCalls},
        Case{"HighBytesUnchanged",
             "text",
             "\x80\xff\xfe\r\n\x83\x4e\x0d\x0a\xa0",
             {},
             "\x80\xff\xfe\n\x83\x4e\n\xa0",
             0,
             kSuccessCalls},
        Case{"ArgumentsIgnored", "text", "a\r\n", {"--help", "-o", "file", "%s"}, "a\n", 0, kSuccessCalls},
        Case{"ArgumentsIgnoredOnFailure",
             "open-fails",
             "",
             {"--version"},
             "failed to OpenClipboard()\n",
             1,
             kOpenFailsCalls},
        // A clipboard held by another program for a moment.
        Case{"BusyThenFree", "text busy=3", "a\r\n", {}, "a\n", 0, Refused(3) + kSuccessCalls},
        Case{"FreeAtLastTry", "text busy=32", "a", {}, "a", 0, Refused(32) + kSuccessCalls},
        Case{"BusyTooLong", "text busy=33", "a", {}, "failed to OpenClipboard()\n", 1, kOpenFailsCalls}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Standard output is where the text goes, so a failure to write it must not
// end in status 0; with nothing to write, nothing has failed.
TEST(CommandOutput, WriteFailureIsReported)
{
    // The whole line, the system's own words for a full device included.
    const std::string full = std::string("parvend: failed to write standard output: ") + std::strerror(ENOSPC) + "\n";
    struct {
        const char* clipboard;
        int status;
        std::string err;
    } const cases[] = {
        {"some text\r\n", 2, full},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Escape(c.clipboard));
        Scenario scenario("text", c.clipboard);
        ProcessOptions options = scenario.Options();
        options.stdout_path = "/dev/full";

        const ProcessResult result = RunProcess({kExe}, options);

        EXPECT_EQ(result.status, c.status) << Describe(result);
        EXPECT_EQ(result.err, c.err) << Describe(result);
        EXPECT_EQ(ReadFile(scenario.log), kSuccessCalls);
    }
}

TEST(CommandOutput, LargeTextIsExact)
{
    std::string line(78, 'x');
    std::string clipboard;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        line[i % 78] = static_cast<char>('a' + i % 26);
        clipboard += line + "\r\n";
        expected += line + "\n";
    }
    Scenario scenario("text", clipboard);

    const ProcessResult result = RunProcess({kExe}, scenario.Options());

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(result.out == expected) << "output differs; " << result.out.size() << " bytes, expected "
                                        << expected.size();
}

// A fixture the fake does not understand must stop the test, never pass as a
// clipboard text.
TEST(CommandFixture, UnknownScenarioIsRefused)
{
    for (const char* header : {"lock-fail", "text repeat=x", "text colour=red", "no-text repeat=2", ""}) {
        SCOPED_TRACE(header);
        Scenario scenario(header, "");
        const ProcessResult result = RunProcess({kExe}, scenario.Options());
        EXPECT_EQ(result.status, 99) << Describe(result);
        EXPECT_EQ(result.out, "") << Describe(result);
    }
    const ProcessResult result = RunProcess({kExe}, WithEnv({"PARVEND_FAKE_SCENARIO=/nonexistent"}));
    EXPECT_EQ(result.status, 99) << Describe(result);
}

#if !defined(__SANITIZE_ADDRESS__)
// The copy of a large text is refused under a small address-space limit; the
// clipboard must still be unlocked and closed, and the failure reported.
TEST(CommandOutput, MemoryFailureIsReportedAndClipboardClosed)
{
    Scenario scenario("text repeat=" + std::to_string(64 << 20), "m");
    ProcessOptions options = scenario.Options();

    const ProcessResult result = RunProcess({"/bin/sh", "-c", "ulimit -v 102400 && exec \"$0\"", kExe}, options);

    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(result.out, "failed to allocate memory for the clipboard text\n") << Describe(result);
    EXPECT_EQ(ReadFile(scenario.log), kSuccessCalls);
}
#endif

} // namespace
