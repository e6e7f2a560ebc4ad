#pragma once

#include "linux_backends.hpp"

#include <xcb/xcb.h>

namespace linux_clipboard::x11 {

// xcb_connect to $DISPLAY within the bound. xcb connects and waits for the
// server's set-up answer without any bound of its own, and a server that is
// stopped, grabbed by another client or whose backlog is full answers
// nothing. Null, with `why_not` Absent or Unresponsive, when there is no
// usable connection.
xcb_connection_t* ConnectToServer(int& screen_number, OpenResult& why_not);

} // namespace linux_clipboard::x11
