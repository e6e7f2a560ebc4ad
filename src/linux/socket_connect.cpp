#include "socket_connect.hpp"

#include "diagnostics.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace linux_clipboard {

// A full backlog of a Unix socket fails a non-blocking connect with EAGAIN
// at once, and room may come later, so it is tried again until the deadline;
// a TCP connect is under way (EINPROGRESS) and waited for.
int ConnectWithin(const sockaddr* address, socklen_t size, const char* what, Clock::time_point deadline,
                  OpenResult& why_not)
{
    for (;;) {
        const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            Debug("no socket for %s: %s", what, std::strerror(errno));
            why_not = OpenResult::Absent;
            return -1;
        }
        int error = 0;
        if (connect(fd, address, size) == 0) {
            error = 0;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            if (poll(&p, 1, PollTimeout(deadline)) != 1)
                error = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        } else {
            error = errno;
        }
        if (error == 0) {
            // The libraries read and write without waiting whatever the
            // descriptor says; they expect a blocking one, as their own.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            Debug("connected to %s", what);
            return fd;
        }
        close(fd);
        if (error == EAGAIN && !Passed(deadline)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (error == EAGAIN || error == ETIMEDOUT) {
            Debug("%s accepted no connection within %g s", what, BoundSeconds());
            why_not = OpenResult::Unresponsive;
        } else if (error == EACCES || error == EPERM) {
            Debug("%s may not be opened by this user: %s", what, std::strerror(error));
            why_not = OpenResult::Absent;
        } else {
            Debug("%s is not there: %s", what, std::strerror(error));
            why_not = OpenResult::Absent;
        }
        return -1;
    }
}

bool UnixAddress(const std::string& path, sockaddr_un& address)
{
    if (path.size() >= sizeof address.sun_path) {
        Debug("the socket path %s is %zu bytes, longer than a socket's address can be", path.c_str(), path.size());
        return false;
    }
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace linux_clipboard
