#include "diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace linux_clipboard {

bool Debugging()
{
    static const bool on = [] {
        const char* value = std::getenv("PARVEND_DEBUG");
        return value && *value;
    }();
    return on;
}

void DebugV(const char* prefix, const char* format, va_list args)
{
    if (!Debugging())
        return;
    // Formatted whole first, so that the line reaches the stream in one
    // piece even with another thread's line beside it.
    char line[1024];
    if (std::vsnprintf(line, sizeof line, format, args) < 0)
        return;
    line[std::strcspn(line, "\n")] = '\0';
    std::fprintf(stderr, "parvend: %s%s\n", prefix, line);
}

void Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugV("", format, args);
    va_end(args);
}

} // namespace linux_clipboard
