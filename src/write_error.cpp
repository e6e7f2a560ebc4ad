#include "write_error.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h> // FormatMessage
#endif

void ClearWriteError()
{
    errno = 0;
#ifdef _WIN32
    SetLastError(0);
#endif
}

std::string DescribeWriteError()
{
#ifdef _WIN32
    // The C run-time maps several Windows errors onto one errno (a pipe whose
    // reader has gone, ERROR_NO_DATA, becomes EINVAL, "Invalid argument"), so
    // the system's own error says what happened.
    if (const DWORD error = GetLastError()) {
        char text[512];
        DWORD length = FormatMessageA(
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text, nullptr);
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
            --length;
        if (length > 0)
            return std::string(text, length);
        return "Windows error " + std::to_string(error);
    }
#endif
    const int error = errno;
    return error ? std::strerror(error) : "write error";
}
