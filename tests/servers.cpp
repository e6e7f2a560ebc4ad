#include "servers.hpp"

#include "run_process.hpp"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The unprivileged user sway runs as under root: Debian's "nobody".
constexpr uid_t kNobody = 65534;

std::string FindSocket(const std::string& dir)
{
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                found = name;
        }
        closedir(d);
    }
    return found;
}

} // namespace

XServer StartXvfb(const std::vector<std::string>& extra_args)
{
    XServer server;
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
    char dir[] = "/tmp/parvend-sway-XXXXXX";
    if (!mkdtemp(dir))
        return sway;
    sway.runtime_dir = dir;
    const bool root = geteuid() == 0;
    if (root && chown(dir, kNobody, kNobody) != 0)
        return sway;
    const std::string config = sway.runtime_dir + "/config";
    WriteFile(config, "xwayland disable\n");

    ProcessOptions options;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK", "XDG_CONFIG_HOME"};
    options.set_env = {"XDG_RUNTIME_DIR=" + sway.runtime_dir,
                       "HOME=" + sway.runtime_dir,
                       "WLR_BACKENDS=headless",
                       "WLR_LIBINPUT_NO_DEVICES=1",
                       "WLR_RENDERER=pixman"};
    std::vector<std::string> argv{"sway", "-c", config};
    if (root)
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    sway.pid = StartProcess(argv, options);

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        sway.socket = FindSocket(sway.runtime_dir);
        if (!sway.socket.empty())
            break;
        std::this_thread::sleep_for(10ms);
    }
    return sway;
}

void StopSway(Compositor& compositor)
{
    StopProcess(compositor.pid);
    compositor.pid = -1;
    if (!compositor.runtime_dir.empty())
        RunProcess({"rm", "-rf", compositor.runtime_dir});
}
