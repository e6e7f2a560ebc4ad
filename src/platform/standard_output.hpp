#pragma once

// Standard output as this platform's programs write it.
//   Windows: each LF becomes CR LF, as the C run-time's text mode makes it,
//            written by our own code straight to the standard output handle
//            in large blocks: the run-time's stream converts bytes through
//            its own locale before a console sees them, which garbles a
//            Japanese text, and it writes in 2 KB pieces (byte by byte to NUL).
//            Nothing is held back, so there is nothing to flush.
//   elsewhere: the C library's stdout, unchanged bytes, flushed at the end.
// Both give false on a failed or short write, with the reason left for
// DescribeWriteError.

#include <cstddef>

bool WriteStandardOutput(const char* bytes, size_t length);
bool FlushStandardOutput();

// A line for standard error, written whole (on Windows in text mode, as
// standard output is); whether it arrived is not asked.
void WriteStandardError(const char* bytes, size_t length);
