#pragma once

#include "backends.hpp"
#include "bound.hpp"

#include <sys/socket.h>

namespace linux_clipboard {

// A blocking stream socket connected to `address` by the deadline, or -1
// with `why_not` Absent (nothing listens there) or Unresponsive (something
// does, and takes no connection in time). A server that accepts none (a
// stopped compositor, an X server whose backlog is full) would hold a
// blocking connect for ever. `what` names the server in the account.
int ConnectWithin(const sockaddr* address, socklen_t size, const char* what, Clock::time_point deadline,
                  OpenResult& why_not);

} // namespace linux_clipboard
