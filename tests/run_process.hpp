#pragma once

// Runs a program as a child process and collects what the tests judge it by:
// its exact stdout and stderr bytes, its exit status and how long it took.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int status = -1; // exit status (0-255), or -1 when killed by a signal
    int signal = 0;  // the signal that ended it, if any
    bool timed_out = false;
    std::string out; // stdout, unless it was redirected to a file
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

struct ProcessOptions {
    std::vector<std::string> set_env;   // "NAME=value"
    std::vector<std::string> unset_env; // "NAME"
    std::string stdout_path;            // when set, stdout goes to this file instead
    std::string stdin_path;             // when set, stdin comes from this file (else /dev/null)
    std::chrono::milliseconds timeout{60000};
    // Descriptors among 0, 1 and 2 that the program starts with closed.
    std::vector<int> closed_fds;
    // Signals the program starts with blocked, and with those also pending
    // when signals_pending is set, as a parent may leave them.
    std::vector<int> blocked_signals;
    bool signals_pending = false;
    // When set, the program starts with an interval timer (ITIMER_REAL)
    // that fires this long after its start, as a parent's may be left.
    std::chrono::milliseconds alarm_after{0};
    // Standard error a pipe whose reader has gone, instead of kept.
    bool stderr_reader_gone = false;
    // When set, stdout is handed to this as it arrives instead of being kept,
    // so that a test can check gigabytes without holding them.
    std::function<void(const char* bytes, size_t size)> on_stdout;
};

// Options that only set these environment variables.
inline ProcessOptions WithEnv(std::vector<std::string> set_env)
{
    ProcessOptions options;
    options.set_env = std::move(set_env);
    return options;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts a program that the test stops itself (a server, a clipboard owner);
// its stdout and stderr go to /dev/null unless extra_fd is set, in which case
// that descriptor is passed on as descriptor 3.
int StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {}, int extra_fd = -1);
// SIGTERM, then SIGKILL if it has not ended within kStopGrace; always reaped.
inline constexpr std::chrono::seconds kStopGrace{3};
void StopProcess(int pid);

// Starts a helper that says one line on descriptor 3 once it is ready (a
// server its display, an owner "ready"), and waits up to `within` for it.
// The line comes back without its LF; empty when none came whole in time.
// Its pid, or -1 when it ended before it was ready (reaped then; its pid in
// `ended`, where given, for whatever it left behind).
int StartProcessAndAwaitLine(const std::vector<std::string>& argv, const ProcessOptions& options, std::string& line,
                             std::chrono::milliseconds within, int* ended = nullptr);

// A printable account of a result for failure messages: status, and both
// streams with control and non-ASCII bytes escaped.
std::string Describe(const ProcessResult& result);
std::string Escape(const std::string& bytes);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string TempPath(const std::string& name);
// A new empty folder of its own, named after `what`, beside the test
// program's (which only its owner may enter); the caller removes it.
std::string NewTempDir(const std::string& what);
