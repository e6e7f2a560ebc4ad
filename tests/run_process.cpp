#include "run_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// pipe2 is not everywhere; nothing else runs here between the two calls.
bool PipeClosedOnExec(int fds[2])
{
    if (pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    return true;
}

// Does one read per call, so the caller can check its deadline between blocks. End of file or a
// real error clears `open`; an interrupted or empty read leaves it set for the next poll. The
// buffer is static and shared, so a sink must not call back into this function.
void Drain(int fd, const std::function<void(const char*, size_t)>& sink, bool& open)
{
    static char buffer[1 << 20];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        sink(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

// In the child: environment, descriptors, then exec. Never returns.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const ProcessOptions& options, int out_fd, int err_fd,
                            int extra_fd)
{
    for (const auto& name : options.unset_env)
        unsetenv(name.c_str());
    for (const auto& entry : options.set_env) {
        const auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    const int in = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
    dup2(in, 0);
    if (!options.stdout_path.empty())
        out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int gone[2];
    if (options.stderr_reader_gone && pipe(gone) == 0) {
        close(gone[0]);
        dup2(gone[1], 2);
        close(gone[1]);
    }
    for (const int fd : options.closed_fds)
        close(fd);
    if (extra_fd >= 0)
        dup2(extra_fd, 3); // dup2 clears close-on-exec on the copy
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blocked_signals)
        sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (options.signals_pending)
        for (const int signal : options.blocked_signals)
            raise(signal);
    if (options.alarm_after.count() > 0) {
        // An interval timer outlives exec.
        itimerval timer{};
        timer.it_value.tv_sec = options.alarm_after.count() / 1000;
        timer.it_value.tv_usec = options.alarm_after.count() % 1000 * 1000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
}

// What each started process was, to name it in a note.
std::map<int, std::string>& StartedNames()
{
    static std::map<int, std::string> names;
    return names;
}

std::string NameOf(int pid)
{
    const auto found = StartedNames().find(pid);
    return (found == StartedNames().end() ? "process" : found->second) + " (pid " + std::to_string(pid) + ")";
}

} // namespace

int StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options, int extra_fd)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A group of its own, so that what it starts in turn (a wrapper's
        // server, xclip's background copy) is stopped with it.
        setpgid(0, 0);
        const int null = open("/dev/null", O_WRONLY);
        ExecChild(argv, options, null, null, extra_fd);
    }
    setpgid(pid, pid); // as the child does, whichever of the two runs first
    std::string name = argv.empty() ? "process" : argv[0];
    // A script is known by what it runs.
    if (argv.size() > 1 && (name == "sh" || name == "bash"))
        name = argv[1].substr(argv[1].rfind('/') + 1);
    StartedNames()[pid] = name;
    return pid;
}

namespace {

// A child's end within `within`; false when it is still running then.
bool AwaitExit(int pid, int& wstatus, std::chrono::steady_clock::duration within)
{
    // The child is checked before the clock, so even a zero `within` collects one that has already
    // ended. A waitpid error other than EINTR also returns true, as there is nothing left to wait
    // for.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const pid_t ended = waitpid(pid, &wstatus, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(2000);
    }
}

// After SIGKILL only the kernel is left to wait for.
void Reap(int pid, int& wstatus)
{
    kill(pid, SIGKILL);
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
}

// True while any process of the group is still running. One that has ended
// but waits for its parent (or init) to collect it counts as ended: xclip's
// background copy, say, whose parent has gone, waits for a reaper that may
// be slow.
bool GroupLeft(int pgid)
{
    if (kill(-pgid, 0) != 0 && errno != EPERM)
        return false;
    DIR* proc = opendir("/proc");
    if (!proc)
        return true;
    bool left = false;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // pid (name) state ppid pgrp ...; the name may hold anything.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t name_end = line.rfind(')');
        char state = 0;
        int group = 0;
        if (name_end != std::string::npos &&
            std::sscanf(line.c_str() + name_end + 1, " %c %*d %d", &state, &group) == 2 && group == pgid &&
            state != 'Z') {
            left = true;
            break;
        }
    }
    closedir(proc);
    return left;
}

} // namespace

void StopProcess(int pid)
{
    if (pid <= 0)
        return;
    // A server can miss a SIGTERM that comes just before it goes to sleep
    // (Xvfb's own source names that race), and a frozen one never acts on it.
    // The whole group is asked, then killed, so that nothing it started is
    // left behind; what had to be killed is named, since a suite whose
    // servers all need it is still green, only slower.
    kill(-pid, SIGTERM);
    int wstatus = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!AwaitExit(pid, wstatus, kStopGrace)) {
        std::fprintf(stderr,
                     "note: %s did not end within %lld s of SIGTERM: killed\n",
                     NameOf(pid).c_str(),
                     static_cast<long long>(kStopGrace.count()));
        kill(-pid, SIGKILL);
        Reap(pid, wstatus);
    }
    while (GroupLeft(pid)) {
        if (std::chrono::steady_clock::now() - start > 2 * kStopGrace) {
            std::fprintf(stderr, "note: what %s started did not end with it: killed\n", NameOf(pid).c_str());
            kill(-pid, SIGKILL);
            break;
        }
        usleep(2000);
    }
    StartedNames().erase(pid);
}

int StartProcessAndAwaitLine(const std::vector<std::string>& argv, const ProcessOptions& options, std::string& line,
                             std::chrono::milliseconds within, int* ended)
{
    line.clear();
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const int pid = StartProcess(argv, options, fds[1]);
    close(fds[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + within;
    char c;
    bool closed = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (read(fds[0], &c, 1) != 1) {
            closed = true;
            break;
        }
        if (c == '\n') {
            line = said;
            break;
        }
        said += c;
    }
    close(fds[0]);
    if (line.empty()) {
        // A helper that closed the descriptor unready is ending: a process
        // closes its descriptors a moment before it can be reaped, a long
        // moment on a loaded machine.
        int wstatus = 0;
        if (AwaitExit(pid,
                      wstatus,
                      closed ? std::chrono::steady_clock::duration(kStopGrace)
                             : std::chrono::steady_clock::duration::zero())) {
            std::fprintf(stderr,
                         "note: %s ended before it was ready, %s %d\n",
                         NameOf(pid).c_str(),
                         WIFEXITED(wstatus) ? "status" : "signal",
                         WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus));
            StartedNames().erase(pid);
            if (ended)
                *ended = pid;
            return -1;
        }
        std::fprintf(stderr,
                     "note: %s is late: not ready within %lld ms\n",
                     NameOf(pid).c_str(),
                     static_cast<long long>(within.count()));
    }
    return pid;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    int out_pipe[2];
    int err_pipe[2];
    if (!PipeClosedOnExec(out_pipe) || !PipeClosedOnExec(err_pipe))
        throw std::runtime_error("pipe failed");

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ExecChild(argv, options, out_pipe[1], err_pipe[1], -1);
    // While the parent held these write ends, the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    const auto keep_out = [&result](const char* bytes, size_t size) { result.out.append(bytes, size); };
    const auto keep_err = [&result](const char* bytes, size_t size) { result.err.append(bytes, size); };
    // A callback replaces the collecting, so result.out then stays empty.
    const std::function<void(const char*, size_t)> out_sink = options.on_stdout ? options.on_stdout : keep_out;
    bool out_open = true;
    bool err_open = true;
    const auto deadline = start + options.timeout;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Whole milliseconds are counted, so less than one left is already a timeout. When poll
        // itself times out, the next turn ends here.
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // poll ignores a negative descriptor; without this a stream at its end would be reported
        // again and again, and the loop would spin.
        fds[0].fd = out_open ? out_pipe[0] : -1;
        fds[1].fd = err_open ? err_pipe[0] : -1;
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            Drain(out_pipe[0], out_sink, out_open);
        if (fds[1].revents)
            Drain(err_pipe[0], keep_err, err_open);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    // A program may close its streams and go on running: the wait for its
    // end keeps to the same deadline.
    int wstatus = 0;
    const auto left = deadline - std::chrono::steady_clock::now();
    // Time left may be negative here and is raised to zero. A child killed above may not be reaped
    // yet; its pid stays taken until then, so Reap can signal it again.
    if (!AwaitExit(pid, wstatus, std::max<std::chrono::steady_clock::duration>(left, {}))) {
        result.timed_out = true;
        Reap(pid, wstatus);
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

std::string Escape(const std::string& bytes)
{
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            // A backslash is escaped too, as \x5c, so that a literal \n in the output cannot be
            // mistaken for a line feed.
            shown += "\\r";
        } else if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::string Describe(const ProcessResult& result)
{
    std::string text = "status " + std::to_string(result.status);
    if (result.signal)
        text += ", killed by signal " + std::to_string(result.signal);
    if (result.timed_out)
        text += ", timed out";
    text += ", " + std::to_string(result.elapsed.count()) + " ms";
    // Cuts before escaping, so 400 counts raw bytes; the text shown can be up to four times as
    // long.
    auto excerpt = [](const std::string& s) {
        return s.size() > 400 ? Escape(s.substr(0, 400)) + "... (" + std::to_string(s.size()) + " bytes)" : Escape(s);
    };
    text += "\nstdout: \"" + excerpt(result.out) + "\"\nstderr: \"" + excerpt(result.err) + "\"";
    return text;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The folder of one test program's files, removed whole when it ends: a test
// may leave folders, links and sockets in it as well as files.
struct TempDir {
    std::string path;
    // FTW_DEPTH visits a folder after its contents, since remove needs it empty. FTW_PHYS removes
    // links themselves instead of following them out of the folder.
    ~TempDir() { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
};

TempDir& TheTempDir()
{
    // Created on the first call, so a program that asks for no path makes no folder.
    static TempDir dir{NewTempDir("test")};
    return dir;
}

} // namespace

std::string NewTempDir(const std::string& what)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/parvend-" + what + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` becomes the real path. Removing the
    // folder is up to the caller.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string TempPath(const std::string& name) { return TheTempDir().path + "/" + name; }
