#pragma once

// The account of a run that PARVEND_DEBUG asks for: one line on standard
// error per decision the Linux backends make, so that a user can learn why
// the clipboard could not be read. Without the variable nothing is written;
// standard output and the status are the same either way.

#include <cstdarg>
#include <cstddef>

namespace linux_clipboard {

bool Debugging();

// One line, "parvend: " and the formatted text; nothing unless Debugging().
[[gnu::format(printf, 1, 2)]] void Debug(const char* format, ...);

// The same with `prefix` before the text, for callers that pass on a
// va_list of their own (a library's log); a line end at its end is dropped.
void DebugV(const char* prefix, const char* format, va_list args);

// How much text arrived from `clipboard`'s owner: `sent` bytes as it sent
// them, `text` once ISO Latin-1 is turned into UTF-8.
void TellArrived(const char* clipboard, size_t text, size_t sent);

} // namespace linux_clipboard
