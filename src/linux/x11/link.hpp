#pragma once

// The connection to the X server, on which every wait has the bound: xcb's
// own reply and event functions would wait for ever on a server that
// stopped answering, and xcb waits without a bound inside a reply it has
// begun to read, which the watchdog ends.

#include "library.hpp"
#include "linux/bound.hpp"
#include "watchdog.hpp"

#include <cstdlib>
#include <memory>
#include <poll.h>

namespace linux_clipboard::x11 {

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
// What the C libraries hand over to be freed: xcb's replies and events,
// the parsed display.
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter<T>>;
template <typename T>
using Reply = Malloced<T>;

class ServerLink {
public:
    ServerLink(xcb_connection_t* connection, Watchdog& watchdog)
        : connection_(connection)
        , watchdog_(watchdog)
    {
    }
    ~ServerLink() { xcb_disconnect(connection_); } // flushes, and accepts a broken connection
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    xcb_connection_t* Get() const { return connection_; }
    bool Broken() const { return xcb_connection_has_error(connection_) != 0; }
    // A reply was not there within the bound.
    bool TimedOut() const { return timed_out_; }
    // The X server stopped in the middle of what it was sending (the
    // watchdog ended the wait), rather than the connection breaking.
    bool ServerStopped() const { return watchdog_.Expired(); }

    // The reply to a request, waiting at most the bound for it; null on an X
    // error, a broken connection or a server that stays silent.
    template <typename T, typename Cookie>
    Reply<T> Await(Cookie cookie)
    {
        const Clock::time_point deadline = BoundFromNow();
        const WaitWithin wait(watchdog_, deadline);
        xcb_flush(connection_);
        const Clock::time_point look_until = LookUntil(deadline);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection_, cookie.sequence, &reply, &error)) {
                std::free(error);
                return Reply<T>(static_cast<T*>(reply));
            }
            if (Broken() || !WaitForInput(look_until, deadline))
                return nullptr;
        }
    }

    // The next event, or null when the deadline passed or the connection broke.
    Reply<xcb_generic_event_t> NextEvent(Clock::time_point deadline)
    {
        const WaitWithin wait(watchdog_, deadline);
        const Clock::time_point look_until = LookUntil(deadline);
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                return Reply<xcb_generic_event_t>(event);
            if (Broken() || !WaitForInput(look_until, deadline))
                return nullptr;
        }
    }

    // Sent at once: the owner may be waiting for it.
    bool Flush()
    {
        const WaitWithin wait(watchdog_, BoundFromNow());
        return xcb_flush(connection_) > 0;
    }

private:
    // Replies and events alike are looked for before sleeping: an owner's
    // answer comes through the server, as quick as the server's own for a
    // small text.
    bool WaitForInput(Clock::time_point look_until, Clock::time_point deadline)
    {
        if (PollTimeout(deadline) == 0) {
            timed_out_ = true;
            return false;
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        PollLookingFirst(&fd, 1, look_until, deadline);
        return true;
    }

    xcb_connection_t* connection_;
    Watchdog& watchdog_;
    bool timed_out_ = false;
};

} // namespace linux_clipboard::x11
