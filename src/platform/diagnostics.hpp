#pragma once

// The account of a run that PARVEND_DEBUG asks for: one line on standard
// error per decision the Linux backends make, so that a user can learn why
// the clipboard could not be read. Without the variable nothing is written;
// standard output and the status are the same either way.

namespace linux_clipboard {

bool Debugging();

// One line, "parvend: " and the formatted text; nothing unless Debugging().
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace linux_clipboard
