#include "socket.hpp"

#include "linux/bound.hpp"
#include "linux/diagnostics.hpp"
#include "linux/socket_connect.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace linux_clipboard::wayland {

namespace {

// A descriptor that a parent handed down as our connection. The standard
// streams are never taken for one: the library would close standard output
// under the driver when the connection fails. Anything but a connected
// stream socket whose other end is still there (a file, a listening or
// unconnected socket, one the compositor has closed) is a stale variable,
// not a connection.
const char* StaleSocket(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return "not an open socket";
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) != 0 || value != SOCK_STREAM)
        return "not a stream socket";
    size = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) != 0 || value)
        return "a listening socket";
    sockaddr_storage peer;
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return "not connected";
    pollfd hung_up{fd, POLLRDHUP, 0};
    if (poll(&hung_up, 1, 0) == 1 && (hung_up.revents & (POLLHUP | POLLRDHUP | POLLERR)))
        return "closed at the other end";
    return nullptr;
}

int InheritedSocket(const char* value)
{
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value, &end, 10);
    if (errno || end == value || *end || fd <= STDERR_FILENO || fd > INT_MAX) {
        Debug("WAYLAND_SOCKET=%s: not a descriptor above 2, not used", value);
        return -1;
    }
    const char* unusable = StaleSocket(static_cast<int>(fd));
    if (unusable) {
        Debug("WAYLAND_SOCKET=%s: %s, not used", value, unusable);
        return -1;
    }
    // The descriptor is ours now, and no program we could start should have it.
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    Debug("WAYLAND_SOCKET=%s: using the inherited connection", value);
    return static_cast<int>(fd);
}

// WAYLAND_DISPLAY as a path: absolute as it stands, else in XDG_RUNTIME_DIR.
bool SocketPath(const char* display, sockaddr_un& address, OpenResult& why_not)
{
    std::string path;
    if (display[0] == '/') {
        path = display;
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || runtime[0] != '/') {
            Debug("WAYLAND_DISPLAY=%s is relative and XDG_RUNTIME_DIR is %s",
                  display,
                  runtime ? "not an absolute path" : "unset");
            why_not = OpenResult::Absent;
            return false;
        }
        path = std::string(runtime) + "/" + display;
    }
    if (!UnixAddress(path, address)) {
        why_not = OpenResult::Absent;
        return false;
    }
    return true;
}

} // namespace

int ConnectToCompositor(OpenResult& why_not)
{
    why_not = OpenResult::Absent;
    if (const char* value = std::getenv("WAYLAND_SOCKET"); value && *value) {
        const int fd = InheritedSocket(value);
        // Used once, as the library does with it.
        unsetenv("WAYLAND_SOCKET");
        if (fd >= 0)
            return fd;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) {
        Debug("WAYLAND_DISPLAY is unset: no Wayland compositor");
        return -1;
    }
    sockaddr_un address;
    if (!SocketPath(display, address, why_not))
        return -1;
    const std::string what = std::string("the compositor at ") + address.sun_path;
    return ConnectWithin(
        reinterpret_cast<const sockaddr*>(&address), sizeof address, what.c_str(), BoundFromNow(), why_not);
}

} // namespace linux_clipboard::wayland
