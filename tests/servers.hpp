#pragma once

// Private display servers for the tests, each started for one test and
// stopped by its pid.

#include <string>
#include <vector>

// An Xvfb on a display it picks itself. Empty display when it did not start.
struct XServer {
    int pid = -1;
    std::string display; // ":N"
};
XServer StartXvfb(const std::vector<std::string>& extra_args = {});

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
