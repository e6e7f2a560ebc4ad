#include "pump.hpp"

#include "linux/diagnostics.hpp"
#include "protocol.hpp"
#include "requests.hpp"
#include "socket.hpp"

#include <cerrno>
#include <cstdarg>
#include <poll.h>
#include <unistd.h>

namespace linux_clipboard::wayland {

EventPump::~EventPump()
{
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

namespace {

// The library's own complaints (a protocol error, a failed send) would
// otherwise go to standard error, which parvend keeps for its own words;
// with PARVEND_DEBUG they are part of its account.
void LibraryLog(const char* format, va_list args) { DebugV("Wayland library: ", format, args); }

void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

} // namespace

// The library is loaded only once there is a compositor to talk to, so
// that a WAYLAND_DISPLAY naming none costs no more than no variable at all.
OpenResult EventPump::Connect()
{
    OpenResult why_not = OpenResult::Absent;
    const int fd = ConnectToCompositor(why_not);
    if (fd < 0)
        return why_not;
    if (!LoadWaylandLibrary()) {
        close(fd);
        return OpenResult::Absent;
    }
    wl_log_set_handler_client(LibraryLog);
    display_ = wl_display_connect_to_fd(fd); // it owns the descriptor, even when it fails
    if (!display_) {
        Debug("the Wayland library refused the connection");
        return OpenResult::Absent;
    }
    return OpenResult::Opened;
}

Wait EventPump::Pump(const bool& done, int fd, Clock::time_point deadline)
{
    // The compositor's own answers are looked for before sleeping; an
    // owner's text may be long in coming.
    const Clock::time_point look_until = fd < 0 ? LookUntil(deadline) : Clock::time_point{};
    for (;;) {
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0)
                return Wait::Broken;
        if (done) {
            wl_display_cancel_read(display_);
            return Wait::Done;
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return Wait::Broken;
        }
        if (PollTimeout(deadline) == 0) {
            wl_display_cancel_read(display_);
            return Wait::Timeout;
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = PollLookingFirst(fds, fd >= 0 ? 2 : 1, look_until, deadline);
        if (ready > 0 && fds[0].revents) {
            if (wl_display_read_events(display_) < 0)
                return Wait::Broken;
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0)
            return Wait::Broken;
        if (done)
            return Wait::Done;
        if (fd >= 0 && ready > 0 && fds[1].revents)
            return Wait::Ready;
    }
}

Wait EventPump::Roundtrip(Clock::time_point deadline)
{
    bool done = false;
    Proxy callback(Sync(display_));
    static const wl_callback_listener listener{&SyncDone};
    AddListener(callback.get(), listener, &done);
    return Pump(done, -1, deadline);
}

bool EventPump::Flush() { return wl_display_flush(display_) >= 0 || errno == EAGAIN; }

} // namespace linux_clipboard::wayland
