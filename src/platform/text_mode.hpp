#pragma once

// What a text-mode stream makes of bytes: every LF becomes CR LF, whatever
// byte comes before it, handed on in blocks. Where the bytes go to a
// console, a double-byte character split across two writes shows as
// garbage there, so with `is_lead` given no block ends right after a lead
// byte; a lone lead byte at the very end is handed on as it is.

#include <cstddef>
#include <functional>

bool WriteInTextMode(const char* bytes, size_t length, size_t block_size,
                     const std::function<bool(unsigned char)>& is_lead,
                     const std::function<bool(const char* block, size_t size)>& sink);
