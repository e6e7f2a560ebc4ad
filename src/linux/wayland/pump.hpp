#pragma once

// The connection to the compositor, and every wait on it with a deadline:
// the library's own dispatch and round trip would wait for ever on a
// compositor or owner that stopped.

#include "library.hpp"
#include "linux/backends.hpp"
#include "linux/bound.hpp"

namespace linux_clipboard::wayland {

enum class Wait { Done, Ready, Timeout, Broken };

class EventPump {
public:
    EventPump() = default;
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Connects within the bound (socket.cpp); Absent or Unresponsive
    // when it cannot.
    OpenResult Connect();
    wl_display* Display() const { return display_; }

    // Dispatches events until `done` is set, `fd` (when not -1) is
    // readable, or the deadline passes.
    Wait Pump(const bool& done, int fd, Clock::time_point deadline);

    // A round trip bounded by the deadline: every event the compositor sent
    // before it has been dispatched when it returns Done.
    Wait Roundtrip(Clock::time_point deadline);

    // Sent now, without waiting for room; false when the connection broke.
    bool Flush();

private:
    wl_display* display_ = nullptr;
};

} // namespace linux_clipboard::wayland
