#pragma once

#include "linux/bound.hpp"

#include <string>

namespace linux_clipboard::x11 {

// MIT-MAGIC-COOKIE-1 credentials for the X server at the other end of a
// socket, from the authority file, found as xcb finds them. Only that kind
// is looked for: every current display manager and ssh hand it out.
struct Credentials {
    bool found = false;
    std::string kind;
    std::string data;
    std::string source; // the authority file, as the account names it
};

// The credentials for the server at the other end of `fd`, display
// `number`, read within `deadline`. None found means a connection without
// any; the account says why.
Credentials FindCredentials(int fd, int number, Clock::time_point deadline);

} // namespace linux_clipboard::x11
