// Test helper: runs a program with a console screen buffer of its own as its
// standard output, as a user's console window is, and then prints what the
// screen shows: each row of the buffer up to the cursor, trailing blanks
// cut, as UTF-8 lines on our own standard output; the program's full exit
// code goes to standard error as "exit code 0x........".
//   console_screen CODEPAGE [--stderr] PROGRAM [ARGS...]
// CODEPAGE is the console's output code page (932 for a Japanese user).
// With --stderr the console is the program's standard error instead, and its
// standard output a pipe whose reader has gone, so that every write to it
// fails.
// Under Wine the console needs a display to have a screen buffer at all.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static void Put(HANDLE out, const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int main(int argc, char** argv)
{
    const bool to_stderr = argc >= 3 && std::string(argv[2]) == "--stderr";
    const int program = to_stderr ? 3 : 2;
    if (argc <= program) {
        std::fprintf(stderr, "usage: console_screen CODEPAGE [--stderr] PROGRAM [ARGS...]\n");
        return 2;
    }
    // Our own streams go where the test reads them, not to the console.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (!AllocConsole()) {
        Put(err, "console_screen: no console (error " + std::to_string(GetLastError()) + ")\n");
        return 3;
    }
    SetConsoleOutputCP(static_cast<UINT>(std::atoi(argv[1])));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE screen = CreateFileA("CONOUT$",
                                GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit,
                                OPEN_EXISTING,
                                0,
                                nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        Put(err, "console_screen: no screen buffer (error " + std::to_string(GetLastError()) + ")\n");
        return 3;
    }
    // Room for what the tests write, so that the start of it stays on screen.
    const COORD size{info.dwSize.X, 2000};
    SetConsoleScreenBufferSize(screen, size);

    std::string command_line;
    for (int i = program; i < argc; ++i)
        command_line += std::string(i > program ? " " : "") + "\"" + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = screen;
    startup.hStdError = err;
    if (to_stderr) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
            Put(err, "console_screen: no pipe\n");
            return 3;
        }
        CloseHandle(read_end);
        startup.hStdOutput = write_end;
        startup.hStdError = screen;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        Put(err, "console_screen: cannot start " + std::string(argv[program]) + "\n");
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);

    GetConsoleScreenBufferInfo(screen, &info);
    const SHORT width = info.dwSize.X;
    const SHORT last = info.dwCursorPosition.X > 0 ? info.dwCursorPosition.Y : info.dwCursorPosition.Y - 1;
    std::wstring row(static_cast<size_t>(width), L' ');
    for (SHORT y = 0; y <= last; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, &row[0], static_cast<DWORD>(width), COORD{0, y}, &read);
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        std::string utf8(line.size() * 3 + 1, '\0');
        const int length = WideCharToMultiByte(CP_UTF8,
                                               0,
                                               line.data(),
                                               static_cast<int>(line.size()),
                                               &utf8[0],
                                               static_cast<int>(utf8.size()),
                                               nullptr,
                                               nullptr);
        utf8.resize(static_cast<size_t>(length > 0 ? length : 0));
        Put(out, utf8 + "\n");
    }
    char status[32];
    std::snprintf(status, sizeof status, "exit code 0x%08lX\n", code);
    Put(err, status);
    return 0;
}
