/*
 * Starts the display servers and waits up to 20 seconds for each to report one line, from which
 * its display or socket name is taken. A failed start throws nothing and leaves that name empty,
 * so callers must check it. StopSway releases what StartSway made, even after a failed start.
 */
#include "servers.hpp"

#include "run_process.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

} // namespace

XServer StartXvfb(const std::vector<std::string>& extra_args)
{
    XServer server;
    // Xvfb writes the number of the display it picked to descriptor 3, where the helper listens; 7
    // becomes ":7" below.
    std::vector<std::string> argv{
        "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "64x64x24"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::string number;
    server.pid = StartProcessAndAwaitLine(argv, {}, number, 20s);
    if (!number.empty())
        server.display = ":" + number;
    return server;
}

Compositor StartSway()
{
    Compositor sway;
    sway.runtime_dir = NewTempDir("sway");
    std::string said;
    sway.pid = StartProcessAndAwaitLine({"bash", PARVEND_PRIVATE_SWAY, sway.runtime_dir}, {}, said, 20s);
    // "wayland-1 4242" gives socket "wayland-1" and server_pid 4242; without a space, as when no
    // line came in time, both keep their defaults.
    const size_t space = said.find(' ');
    if (space != std::string::npos) {
        sway.socket = said.substr(0, space);
        sway.server_pid = std::atoi(said.c_str() + space + 1);
    }
    return sway;
}

void StopSway(Compositor& compositor)
{
    StopProcess(compositor.pid);
    compositor.pid = -1;
    // The script ends sway itself; one that had to be killed could not.
    if (compositor.server_pid > 0 && kill(compositor.server_pid, 0) == 0)
        kill(compositor.server_pid, SIGKILL);
    compositor.server_pid = -1;
    // Removed last, because the compositor's socket is in this folder while it runs.
    if (!compositor.runtime_dir.empty())
        RunProcess({"rm", "-rf", compositor.runtime_dir});
}
