#include "diagnostics.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace linux_clipboard {

bool Debugging()
{
    static const bool on = [] {
        const char* value = std::getenv("PARVEND_DEBUG");
        return value && *value;
    }();
    return on;
}

void Debug(const char* format, ...)
{
    if (!Debugging())
        return;
    // Formatted whole first, so that the line reaches the stream in one
    // piece even with another thread's line beside it.
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    std::fprintf(stderr, "parvend: %s\n", line);
}

} // namespace linux_clipboard
