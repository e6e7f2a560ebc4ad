// Test helper: runs a program and passes its standard output through byte for
// byte, then reports its full 32-bit exit code on standard error as
// "exit code 0x........" (Wine gives Linux only the low 8 bits).
//   runner [--closed-stdout] PROGRAM [ARGS...]
// With --closed-stdout the program's standard output is a pipe whose reading
// end is already closed, so every write to it fails.

#include <windows.h>

#include <cstdio>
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
    const bool closed = argc > 1 && std::strcmp(argv[1], "--closed-stdout") == 0;
    if (closed)
        ++first;
    if (argc <= first) {
        std::fprintf(stderr, "usage: runner [--closed-stdout] PROGRAM [ARGS...]\n");
        return 2;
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
    if (closed) {
        CloseHandle(read_end);
        read_end = nullptr;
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
    CloseHandle(write_end);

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
    std::fprintf(stderr, "exit code 0x%08lX\n", code);
    return 0;
}
