#pragma once

// Private display servers for the tests, each started for one test and
// stopped by its pid.

#include <string>
#include <vector>

// An Xvfb on a display that no other server holds (scripts/own-xvfb.sh),
// stopped, and its lock file and socket removed, when it goes out of scope.
// Its root window has a size picked at random, which a client that reached
// it reports back (Reached): the proof that it reached this server and no
// other one that answers to the same name.
class XServer {
public:
    XServer() = default;
    XServer(XServer&& other) noexcept { *this = std::move(other); }
    XServer& operator=(XServer&& other) noexcept;
    ~XServer() { Stop(); }

    void Stop();
    bool Started() const { return !display.empty(); }
    // What a client that reached this server says of its root window.
    bool Reached(const std::string& reported_screen) const { return Started() && reported_screen == screen; }

    int pid = -1;
    int ended = -1;      // the pid of one that ended before it was ready
    std::string display; // ":N"; empty when it did not start
    std::string screen;  // "WxH"
    std::string why_not; // when it did not start: what went wrong, for the failure message
};
XServer StartXvfb(const std::vector<std::string>& extra_args = {});

// An xclip in the foreground that holds `text` on the CLIPBOARD of
// `display`, once it answers with it; its pid, or -1 when it did not take
// the clipboard in time (it is stopped then).
int XclipOwning(const std::string& display, const std::string& text);

// A headless sway without Xwayland, run as an unprivileged user when the
// tests run as root (sway refuses root), in a runtime directory of its own.
struct Compositor {
    int pid = -1;        // what the test stops: the script that started sway
    int server_pid = -1; // sway itself, for a test that freezes it
    std::string runtime_dir;
    std::string socket; // the name to put in WAYLAND_DISPLAY; empty when sway did not start
};
Compositor StartSway();
void StopSway(Compositor& compositor);

// Moves this test program, and every process it starts from now on, into a
// network namespace of its own with only a loopback, where no other
// program's abstract sockets or TCP ports are. False, with the reason, where
// the system allows none (no user namespaces for a user, say).
bool EnterPrivateNetwork(std::string& why_not);
