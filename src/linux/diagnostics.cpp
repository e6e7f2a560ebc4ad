#include "diagnostics.hpp"

#include "sigpipe_held.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace linux_clipboard {

namespace {

// One line on descriptor 2. The account must never change the outcome, so
// a standard error whose reader has gone costs the line, not parvend.
void WriteLine(const char* prefix, const char* text)
{
    char line[4200];
    const int length = std::snprintf(line, sizeof line, "parvend: %s%s\n", prefix, text);
    if (length <= 0)
        return;
    SigpipeHeld held;
    if (write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1)) < 0) {
        // Nowhere left to say so.
    }
}

} // namespace

bool Debugging()
{
    static const bool on = [] {
        // As with most switches of this kind, 0 means off.
        const char* value = std::getenv("PARVEND_DEBUG");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

void DebugV(const char* prefix, const char* format, va_list args)
{
    if (!Debugging())
        return;
    // Formatted whole first, so that the line reaches the stream in one
    // write.
    char line[1024];
    if (std::vsnprintf(line, sizeof line, format, args) < 0)
        return;
    // A value from the environment may hold a line end or a control byte:
    // shown escaped, the line stays one line and whole. A line end at the
    // very end (a library's log) is dropped.
    size_t length = std::strlen(line);
    if (length && line[length - 1] == '\n')
        line[--length] = '\0';
    char shown[4 * sizeof line];
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '\n' || c == '\t' || c == '\r')
            out += static_cast<size_t>(std::snprintf(shown + out,
                                                     sizeof shown - out,
                                                     "\\%c",
                                                     c == '\n'       ? 'n'
                                                         : c == '\t' ? 't'
                                                                     : 'r'));
        else if (c < 0x20 || c == 0x7f)
            out += static_cast<size_t>(std::snprintf(shown + out, sizeof shown - out, "\\x%02x", c));
        else
            shown[out++] = static_cast<char>(c);
    }
    shown[out] = '\0';
    WriteLine(prefix, shown);
}

void Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugV("", format, args);
    va_end(args);
}

void TellArrived(const char* clipboard, size_t text, size_t sent)
{
    if (sent == text)
        Debug("%s: %zu bytes of text arrived", clipboard, text);
    else
        Debug("%s: %zu bytes of text arrived: %zu as the owner sent them, in ISO Latin-1, %zu in UTF-8",
              clipboard,
              text,
              sent,
              text);
}

} // namespace linux_clipboard
