#pragma once

// The one bound on every wait of the Linux backends, on the server and on
// the clipboard's owner alike: clipboard owners and display servers answer in
// milliseconds, and the caller is a script that must not wait on a hung one
// for ever. The tests' own margins are built on the same figure.

#include <chrono>
#include <ctime>

namespace linux_clipboard {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kProgressBound{2000};

// The bound in seconds, as the account tells it.
inline double BoundSeconds() { return std::chrono::duration<double>(kProgressBound).count(); }

inline Clock::time_point BoundFromNow() { return Clock::now() + kProgressBound; }

// What is left of the deadline as a poll(2) time-out: 0 once it has passed,
// else rounded up, so that a wait never ends just short of the deadline and
// spins.
inline int PollTimeout(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// The same as a timespec, for the calls that take one.
inline timespec TimeLeft(Clock::time_point deadline)
{
    const int left = PollTimeout(deadline);
    return {left / 1000, (left % 1000) * 1000000L};
}

inline bool Passed(Clock::time_point deadline) { return Clock::now() >= deadline; }

} // namespace linux_clipboard
