#pragma once

#include "linux/bound.hpp"
#include "linux/open_result.hpp"

namespace linux_clipboard::x11 {

// The transport that DISPLAY, [protocol/][host]:display, names, as xcb
// chooses it: TCP for a host other than "unix", unless the protocol is
// "unix", and then with the protocol tcp, inet, inet6 or none; otherwise the
// local sockets, with the protocol unix or none; and for ":display" alone,
// TCP on localhost when both local sockets are missing. `host` and `number`
// as xcb_parse_display gives them, `protocol` null when DISPLAY names none.
// A blocking socket, or -1 with `why_not` said. What xcb refuses, parvend
// refuses.
int OpenDisplay(const char* host, const char* protocol, int number, Clock::time_point deadline, OpenResult& why_not);

} // namespace linux_clipboard::x11
