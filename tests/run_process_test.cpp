// The harness's own waits: a test must end even when what it started does
// not, or it costs the whole run its time limit.

#include "run_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A child that ignores SIGTERM (as a server that missed it) is killed after
// the grace, and reaped.
TEST(Harness, StopProcessEndsAChildThatIgnoresSigterm)
{
    const int pid = StartProcess({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(100ms); // the trap in place
    const auto start = std::chrono::steady_clock::now();

    StopProcess(pid);

    EXPECT_LT(std::chrono::steady_clock::now() - start, kStopGrace + 2s);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the child was not reaped";
}

// A program that closes its streams and goes on running is ended at the
// time limit, not waited for.
TEST(Harness, RunProcessEndsAProgramThatOutlivesItsStreams)
{
    ProcessOptions options;
    options.timeout = 1s;

    const ProcessResult result = RunProcess({"sh", "-c", "exec >&- 2>&-; trap '' TERM; sleep 30"}, options);

    EXPECT_TRUE(result.timed_out) << Describe(result);
    EXPECT_EQ(result.signal, SIGKILL) << Describe(result);
    EXPECT_LT(result.elapsed, 10s) << Describe(result);
}

} // namespace
