// Test helper: runs a program and passes its standard output through byte for
// byte, then reports its full 32-bit exit code on standard error as
// "exit code 0x........" (Wine gives Linux only the low 8 bits), then how long
// the program ran as "elapsed N ms".
//   runner [--closed-stdout | --no-stdout | --stdout PATH] [--hold MS] PROGRAM [ARGS...]
// With --closed-stdout the program's standard output is a pipe whose reading
// end is already closed, so every write to it fails; with --no-stdout it
// has no standard output handle at all (as a program started detached, or
// by a parent that gave none); with --stdout it is the
// file PATH (NUL for the null device) instead of a pipe of ours, or with "-"
// the runner's own standard output. With --hold the
// clipboard is held open from before the program starts until MS
// milliseconds after, by a window of ours: Wine lets a second
// OpenClipboard(NULL) succeed while the first was also made with a null
// owner.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

static std::string Quote(const char* arg)
{
    std::string quoted = "\"";
    for (const char* p = arg; *p; ++p) {
        if (*p == '"')
            quoted += '\\';
        quoted += *p;
    }
    return quoted + "\"";
}

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    int first = 1;
    bool closed = false;
    bool none = false;
    const char* stdout_path = nullptr;
    long hold_ms = -1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--closed-stdout") == 0)
            closed = true;
        else if (std::strcmp(argv[first], "--no-stdout") == 0)
            none = true;
        else if (std::strcmp(argv[first], "--stdout") == 0 && first + 1 < argc)
            stdout_path = argv[++first];
        else if (std::strcmp(argv[first], "--hold") == 0 && first + 1 < argc)
            hold_ms = std::atol(argv[++first]);
        else
            break;
    }
    if (argc <= first) {
        std::fprintf(stderr,
                     "usage: runner [--closed-stdout | --no-stdout | --stdout PATH] [--hold MS] PROGRAM [ARGS...]\n");
        return 2;
    }
    HWND holder = nullptr;
    if (hold_ms >= 0) {
        holder = CreateWindowExA(
            0, "STATIC", "runner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!holder || !OpenClipboard(holder)) {
            std::fprintf(stderr, "runner: cannot hold the clipboard\n");
            return 3;
        }
    }
    std::string command_line;
    for (int i = first; i < argc; ++i)
        command_line += (i > first ? " " : "") + Quote(argv[i]);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return 3;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    if (closed || none || stdout_path) {
        CloseHandle(read_end);
        read_end = nullptr;
    }
    if (none) {
        CloseHandle(write_end);
        write_end = nullptr;
    }
    if (stdout_path && std::strcmp(stdout_path, "-") == 0) {
        CloseHandle(write_end);
        DuplicateHandle(GetCurrentProcess(),
                        GetStdHandle(STD_OUTPUT_HANDLE),
                        GetCurrentProcess(),
                        &write_end,
                        0,
                        TRUE,
                        DUPLICATE_SAME_ACCESS);
    } else if (stdout_path) {
        CloseHandle(write_end);
        write_end = CreateFileA(stdout_path,
                                GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit,
                                CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL,
                                nullptr);
        if (write_end == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "runner: cannot open %s (error %lu)\n", stdout_path, GetLastError());
            return 3;
        }
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "runner: cannot start %s (error %lu)\n", argv[first], GetLastError());
        return 3;
    }
    if (write_end)
        CloseHandle(write_end);
    if (holder) {
        // The program writes nothing before it has the clipboard, and its
        // messages fit in the pipe, so its output can wait.
        Sleep(static_cast<DWORD>(hold_ms));
        CloseClipboard();
        DestroyWindow(holder);
    }

    if (read_end) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
            std::fwrite(buffer, 1, got, stdout);
        CloseHandle(read_end);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::fflush(stdout);
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long elapsed_ms = static_cast<unsigned long>((ticks(exited) - ticks(created)) / 10000);
    std::fprintf(stderr, "exit code 0x%08lX\nelapsed %lu ms\n", code, elapsed_ms);
    return 0;
}
