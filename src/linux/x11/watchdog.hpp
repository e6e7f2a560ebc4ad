#pragma once

// The bound on every wait on the X server, inside xcb's own calls too. xcb
// waits in poll with no time-out wherever it needs more bytes than have
// come: for the set-up's answer, and for the rest of a reply or an event
// once its first bytes are in (a server stopped half-way through a large
// property, an ssh link that stalls). No time-out can be handed to it, so a
// timer's signal shuts the socket down when the wait's deadline passes: the
// wait then ends at once, with the connection broken.
//
// One watchdog at a time, from before the set-up to the session's end; a
// SIGALRM that is not its own (one the parent left pending, or an interval
// timer it set, which outlives exec) is handed back to the parent's action
// and mask when it ends.

#include "linux/bound.hpp"

#include <chrono>
#include <csignal>
#include <ctime>
#include <sys/time.h>

namespace linux_clipboard::x11 {

class Watchdog {
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The socket that is shut down when a wait's deadline passes.
    void Guard(int fd);

    // A wait begins, and must end by `deadline`; over TCP, bytes arriving
    // renew it, so that a slow link is not taken for a stopped one.
    void Arm(Clock::time_point deadline);
    // The wait is over: until the next Arm, nothing is shut down.
    void Rest();

    // Whether it shut the socket down.
    bool Expired() const;

private:
    void GiveBackParentsTimer() const;

    struct sigaction saved_action_ {};
    sigset_t saved_mask_{};
    itimerval saved_interval_{};
    std::chrono::steady_clock::time_point taken_at_{};
};

// For the span of one wait: armed when it begins, at rest when it ends,
// however it ends.
class WaitWithin {
public:
    WaitWithin(Watchdog& watchdog, Clock::time_point deadline)
        : watchdog_(watchdog)
    {
        watchdog_.Arm(deadline);
    }
    ~WaitWithin() { watchdog_.Rest(); }
    WaitWithin(const WaitWithin&) = delete;
    WaitWithin& operator=(const WaitWithin&) = delete;

private:
    Watchdog& watchdog_;
};

} // namespace linux_clipboard::x11
