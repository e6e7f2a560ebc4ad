#pragma once

#include "bound.hpp"
#include "open_result.hpp"

#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace linux_clipboard {

// A blocking stream socket connected to `address` by the deadline, or -1
// with `why_not` Absent (nothing listens there) or Unresponsive (something
// does, and takes no connection in time). A server that accepts none (a
// stopped compositor, an X server whose backlog is full) would hold a
// blocking connect for ever. `what` names the server in the account.
int ConnectWithin(const sockaddr* address, socklen_t size, const char* what, Clock::time_point deadline,
                  OpenResult& why_not);

// `path` as the address of a file socket; false, and the account told,
// when it is longer than an address holds (107 bytes and the NUL).
bool UnixAddress(const std::string& path, sockaddr_un& address);

} // namespace linux_clipboard
