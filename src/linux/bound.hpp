#pragma once

// The one bound on every wait of the Linux backends, on the server and on
// the clipboard's owner alike: clipboard owners and display servers answer in
// milliseconds, and the caller is a script that must not wait on a hung one
// for ever. The tests' own margins are built on the same figure.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <sched.h>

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

// A display server answers in some tens of microseconds, about what a
// wake-up from poll costs a process whose processor went idle, and a read
// of a small text is a few answers in a row. So a wait for an answer first
// looks for it without sleeping, for this long at most.
constexpr std::chrono::microseconds kLookFor{200};

inline Clock::time_point LookUntil(Clock::time_point deadline) { return std::min(Clock::now() + kLookFor, deadline); }

// poll(2) until the deadline, having looked without sleeping until
// `look_until` (none when it has passed); between looks the processor is
// offered to others, in case the server itself is waiting for it.
inline int PollLookingFirst(pollfd* fds, nfds_t count, Clock::time_point look_until, Clock::time_point deadline)
{
    while (Clock::now() < look_until) {
        const int ready = poll(fds, count, 0);
        if (ready != 0)
            return ready;
        sched_yield();
    }
    return poll(fds, count, PollTimeout(deadline));
}

} // namespace linux_clipboard
