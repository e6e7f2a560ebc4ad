// The bound's arithmetic: what is left of a deadline, as poll(2) and the
// timer calls take it. A unit error here shows only on a slow path (a large
// authority file, a remote display), so it is checked on its own.

#include "linux/bound.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using linux_clipboard::Clock;

// The manual page and the account say 2 seconds; the tests' own margins
// are built on this figure, not on the product's constant.
TEST(Bound, IsTheDocumentedTwoSeconds) { EXPECT_EQ(linux_clipboard::kProgressBound, 2s); }

TEST(Bound, TimeLeftInSecondsAndNanoseconds)
{
    const struct {
        std::chrono::milliseconds ahead;
        long min_ms, max_ms; // of the whole, allowing for the time the test takes
    } cases[] = {
        {1500ms, 1400, 1501},
        {250ms, 150, 251},
        {2000ms, 1900, 2001},
        {0ms, 0, 0},
        {-300ms, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ahead.count()) + " ms ahead");
        const timespec left = linux_clipboard::TimeLeft(Clock::now() + c.ahead);
        EXPECT_GE(left.tv_nsec, 0);
        EXPECT_LT(left.tv_nsec, 1000000000L);
        const long ms = static_cast<long>(left.tv_sec) * 1000 + left.tv_nsec / 1000000;
        EXPECT_GE(ms, c.min_ms);
        EXPECT_LE(ms, c.max_ms + 1);
        const int poll_ms = linux_clipboard::PollTimeout(Clock::now() + c.ahead);
        EXPECT_GE(poll_ms, c.min_ms);
        EXPECT_LE(poll_ms, c.max_ms + 1);
    }
}

} // namespace
