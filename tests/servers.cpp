/*
 * Starts the display servers and the clipboard owner that tests talk to, and moves the test
 * program into a private network. The Xvfb and sway helpers run shell scripts that say one line
 * when ready, and that line is parsed into the returned object. A server that started late keeps
 * its pid while its name stays empty, so it must still be stopped. XServer stops itself on
 * destruction, whereas a Compositor needs StopSway.
 */
#include "servers.hpp"

#include "run_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Xvfb can take some seconds to start on a loaded machine; a server later
// than this is said to be late, not missing.
constexpr auto kServerStartLimit = 20s;

} // namespace

// The server already held is stopped before the other's is taken over. The source ends with pid
// -1, so its destructor stops nothing, and with a cleared display, since a moved-from string may
// hold anything and Started() reads it.
XServer& XServer::operator=(XServer&& other) noexcept
{
    if (this != &other) {
        Stop();
        pid = std::exchange(other.pid, -1);
        ended = std::exchange(other.ended, -1);
        display = std::move(other.display);
        screen = std::move(other.screen);
        why_not = std::move(other.why_not);
        other.display.clear();
    }
    return *this;
}

void XServer::Stop()
{
    if (pid <= 0)
        return;
    StopProcess(pid);
    // Runs after StopProcess has reaped the server. Display ":7" is passed as "7"; an empty one
    // becomes "any", as substr(1) would throw on it.
    RunProcess({"sh", PARVEND_OWN_XVFB, "release", display.empty() ? "any" : display.substr(1), std::to_string(pid)});
    pid = -1;
}

XServer StartXvfb(const std::vector<std::string>& extra_args)
{
    static std::mt19937 random{std::random_device{}()};
    XServer server;
    // Each side is 64 to 963: remainders 100 and 36 give "164x100". The depth is added only to the
    // argument, so Reached can compare plain sizes.
    server.screen = std::to_string(64 + random() % 900) + "x" + std::to_string(64 + random() % 900);
    std::vector<std::string> argv{
        "sh", PARVEND_OWN_XVFB, "start", "-nolisten", "tcp", "-noreset", "-screen", "0", server.screen + "x24"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::string number;
    server.pid = StartProcessAndAwaitLine(argv, {}, number, kServerStartLimit, &server.ended);
    // pid is -1 in this case, so Stop() would return early and never release it.
    if (server.ended > 0) // the lock taken for it is all it left
        RunProcess({"sh", PARVEND_OWN_XVFB, "release", "any", std::to_string(server.ended)});
    if (!number.empty())
        server.display = ":" + number;
    else if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        server.why_not = "Xvfb is not installed (Debian package xvfb)";
    else if (server.pid < 0)
        server.why_not = "Xvfb ended before it was ready";
    else
        server.why_not = "Xvfb did not say its display within " + std::to_string(kServerStartLimit.count()) + " s";
    return server;
}

int XclipOwning(const std::string& display, const std::string& text)
{
    const std::string file = TempPath("xclip-text");
    WriteFile(file, text);
    ProcessOptions local = WithEnv({"DISPLAY=" + display});
    local.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    const int owner = StartProcess({"xclip", "-quiet", "-selection", "clipboard", "-i", file}, local);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Owning is proved by reading back exactly the same bytes, since StartProcess returns before
    // xclip has taken the selection.
    while (RunProcess({"xclip", "-selection", "clipboard", "-o"}, local).out != text) {
        if (std::chrono::steady_clock::now() > deadline) {
            StopProcess(owner);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return owner;
}

Compositor StartSway()
{
    Compositor sway;
    sway.runtime_dir = NewTempDir("sway");
    std::string said;
    sway.pid = StartProcessAndAwaitLine({"bash", PARVEND_PRIVATE_SWAY, sway.runtime_dir}, {}, said, 20s);
    // "wayland-1 4321" gives socket "wayland-1" and server_pid 4321; without a space both keep
    // their defaults.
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
    // With both pids at -1 a second call signals nothing.
    compositor.server_pid = -1;
    if (!compositor.runtime_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(compositor.runtime_dir, ignored);
    }
}

namespace {

bool WriteProcFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // The text is buffered, so a refusal by the kernel shows only once close() flushes it.
    out.close();
    return static_cast<bool>(out);
}

bool LoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The present flags are read first, so that IFF_UP is added to them instead of replacing them.
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up =
        ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    close(fd);
    return up;
}

} // namespace

bool EnterPrivateNetwork(std::string& why_not)
{
    // Root may make the namespace alone; a user needs a user namespace
    // around it, in which the same user is root.
    if (unshare(CLONE_NEWNET) != 0) {
        // Read before unshare: inside a new user namespace with no map yet, both would read as the
        // overflow id.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            why_not = std::string("the system allows no network namespace here (") + std::strerror(errno) + ")";
            return false;
        }
        // An unprivileged process may write gid_map only after setgroups is denied. "0 1000 1"
        // maps root inside to user 1000 outside, for one id.
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why_not = "the user namespace's identity maps cannot be written";
            return false;
        }
    }
    if (!LoopbackUp()) {
        why_not = std::string("the private network's loopback cannot be brought up (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}
