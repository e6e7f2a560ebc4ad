#include "x11_connect.hpp"

#include "bound.hpp"
#include "diagnostics.hpp"

#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace linux_clipboard::x11 {

namespace {

// When the server refuses the connection (no or wrong credentials), xcb
// writes the server's reason straight to descriptor 2. parvend reports that
// failure on standard output like every other and keeps standard error for
// its own words, so descriptor 2 points at /dev/null while xcb connects.
class QuietStandardError {
public:
    QuietStandardError()
        : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        const int null = saved_ >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStandardError()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

// What the connecting thread and the waiting one share. When the wait gives
// up, the thread is left to finish alone and disconnects what it got.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen_number = 0;
};

const char* Why(int error)
{
    switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "DISPLAY cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the screen DISPLAY names does not exist";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    default:
        return "no server there, or it refused the connection";
    }
}

} // namespace

xcb_connection_t* ConnectToServer(int& screen_number, OpenResult& why_not)
{
    const char* display = std::getenv("DISPLAY");
    Debug("connecting to the X server at DISPLAY=%s", display ? display : "");
    auto attempt = std::make_shared<Attempt>();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    {
        QuietStandardError quiet;
        // A thread whose only job is to bound xcb_connect, which has no
        // time-out of its own.
        std::thread([attempt] {
            int screen = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &screen);
            std::lock_guard<std::mutex> guard(attempt->mutex);
            if (attempt->abandoned) {
                xcb_disconnect(connection);
                return;
            }
            attempt->connection = connection;
            attempt->screen_number = screen;
            attempt->done = true;
            attempt->finished.notify_one();
        }).detach();
        attempt->finished.wait_until(lock, BoundFromNow(), [&] { return attempt->done; });
    }
    if (!attempt->done) {
        attempt->abandoned = true;
        Debug("the X server did not answer the connection within %lld ms",
              static_cast<long long>(kProgressBound.count()));
        why_not = OpenResult::Unresponsive;
        return nullptr;
    }
    xcb_connection_t* connection = attempt->connection;
    if (const int error = xcb_connection_has_error(connection)) {
        Debug("no X connection: %s", Why(error));
        xcb_disconnect(connection);
        why_not = OpenResult::Absent;
        return nullptr;
    }
    screen_number = attempt->screen_number;
    return connection;
}

} // namespace linux_clipboard::x11
