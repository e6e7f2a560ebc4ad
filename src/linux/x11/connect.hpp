#pragma once

#include "library.hpp"
#include "linux/open_result.hpp"
#include "watchdog.hpp"

namespace linux_clipboard::x11 {

// A connection to the X server that DISPLAY names, made within the bound.
// xcb would connect and wait for the server's set-up answer without any
// bound of its own, and a server that is stopped, grabbed by another client
// or whose backlog is full answers nothing. Null, with `why_not` Absent or
// Unresponsive, when there is no usable connection. `watchdog` bounds the
// set-up, and guards the connection's socket from then on.
xcb_connection_t* ConnectToServer(Watchdog& watchdog, int& screen_number, OpenResult& why_not);

} // namespace linux_clipboard::x11
