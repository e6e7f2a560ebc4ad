// The X connection made in three steps, each within the one bound: the
// socket (display.cpp), the credentials (credentials.cpp), and xcb's
// set-up on that socket under the watchdog (watchdog.cpp), which then
// bounds every later wait of the session too. No thread is started, so
// none can fail to start or outlive its use of the libraries.

#include "connect.hpp"

#include "credentials.hpp"
#include "display.hpp"
#include "link.hpp"
#include "linux/diagnostics.hpp"
#include "linux/sigpipe_held.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace linux_clipboard::x11 {

namespace {

// When the server refuses the connection (no or wrong credentials), xcb
// writes the server's reason straight to descriptor 2. parvend reports that
// failure on standard output like every other and keeps standard error for
// its own words, so descriptor 2 points elsewhere while xcb sets up: to
// /dev/null, or, for the account, to a file in memory whose words the
// account then gives.
class StandardErrorSetAside {
public:
    StandardErrorSetAside()
        : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        if (saved_ < 0)
            return;
        kept_ = Debugging() ? memfd_create("parvend-xcb", MFD_CLOEXEC) : -1;
        const int aside = kept_ >= 0 ? dup(kept_) : open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (aside >= 0) {
            dup2(aside, STDERR_FILENO);
            close(aside);
        }
    }
    ~StandardErrorSetAside()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (kept_ >= 0)
            close(kept_);
    }
    StandardErrorSetAside(const StandardErrorSetAside&) = delete;
    StandardErrorSetAside& operator=(const StandardErrorSetAside&) = delete;

    // What was written meanwhile, its line ends dropped; empty without the
    // account.
    std::string Written() const
    {
        std::string written;
        char buffer[512];
        ssize_t n;
        for (off_t at = 0; kept_ >= 0 && (n = pread(kept_, buffer, sizeof buffer, at)) > 0 && at < 4096; at += n)
            written.append(buffer, static_cast<size_t>(n));
        for (char& c : written)
            if (c == '\n' || c == '\r')
                c = ' ';
        while (!written.empty() && written.back() == ' ')
            written.pop_back();
        return written;
    }

private:
    int saved_;
    int kept_ = -1;
};

const char* Why(int error)
{
    switch (error) {
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_ERROR:
        return "it refused the connection, or closed it";
    default:
        return "it broke the connection off";
    }
}

} // namespace

xcb_connection_t* ConnectToServer(Watchdog& watchdog, int& screen_number, OpenResult& why_not)
{
    why_not = OpenResult::Absent;
    if (!LoadX11Libraries())
        return nullptr;
    const char* display = std::getenv("DISPLAY");
    Debug("connecting to the X server at DISPLAY=%s", display ? display : "");
    char* parsed_host = nullptr;
    int number = 0;
    if (!display || !xcb_parse_display(display, &parsed_host, &number, &screen_number)) {
        Debug("DISPLAY cannot be parsed");
        return nullptr;
    }
    const Malloced<char> host(parsed_host);

    // The library's parser drops the protocol, the part before the last "/".
    const char* slash = std::strrchr(display, '/');
    const std::string protocol = slash ? std::string(display, static_cast<size_t>(slash - display)) : "";

    const Clock::time_point deadline = BoundFromNow();
    const int fd = OpenDisplay(host.get(), slash ? protocol.c_str() : nullptr, number, deadline, why_not);
    if (fd < 0) {
        if (why_not == OpenResult::Absent)
            Debug("no X server answers at DISPLAY=%s: is the X server running, and is DISPLAY the display it serves?",
                  display);
        return nullptr;
    }
    Credentials credentials = FindCredentials(fd, number, deadline);
    xcb_auth_info_t auth{static_cast<int>(credentials.kind.size()),
                         credentials.kind.data(),
                         static_cast<int>(credentials.data.size()),
                         credentials.data.data()};

    xcb_connection_t* connection;
    std::string server_said;
    watchdog.Guard(fd);
    {
        const WaitWithin wait(watchdog, deadline);
        StandardErrorSetAside aside;
        {
            // A write to a server that hung up is an error xcb reports.
            SigpipeHeld held;
            connection = xcb_connect_to_fd(fd, credentials.found ? &auth : nullptr); // it owns the descriptor now
        }
        server_said = aside.Written();
    }
    if (watchdog.Expired()) {
        Debug("the X server did not answer the connection within %g s: it may be stopped, or held by another "
              "client's grab",
              BoundSeconds());
        xcb_disconnect(connection);
        why_not = OpenResult::Unresponsive;
        return nullptr;
    }
    if (const int error = xcb_connection_has_error(connection)) {
        Debug("the X server is there, but %s", Why(error));
        if (error == XCB_CONN_ERROR && credentials.found)
            Debug("the credentials sent were those of %s", credentials.source.c_str());
        if (!server_said.empty())
            Debug("the X server said: %s", server_said.c_str());
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace linux_clipboard::x11
