/*
 * Passes byte runs to C stdio; output may sit in its buffer until the flush reports success.
 */
#include "platform/standard_output.hpp"

#include <cstdio>

bool WriteStandardOutput(const char* bytes, size_t length) { return std::fwrite(bytes, 1, length, stdout) == length; }

bool FlushStandardOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

void WriteStandardError(const char* bytes, size_t length) { std::fwrite(bytes, 1, length, stderr); }
