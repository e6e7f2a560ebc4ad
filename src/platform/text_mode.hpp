#pragma once

// What a text-mode stream makes of bytes: every LF becomes CR LF, whatever
// byte comes before it, handed on in blocks. Where the bytes go to a
// console, a character split across two writes shows as garbage there, so
// with `char_size` given (the bytes of the character that starts at `at`,
// at most `left` and at most kMaxCharSize) no block ends inside one; a
// character cut short at the very end is handed on as it is.

#include <cstddef>
#include <functional>

constexpr size_t kMaxCharSize = 4;

using CharSize = std::function<size_t(const unsigned char* at, size_t left)>;

bool WriteInTextMode(const char* bytes, size_t length, size_t block_size, const CharSize& char_size,
                     const std::function<bool(const char* block, size_t size)>& sink);

// The characters of the console's code pages: UTF-8 (65001), a lead byte
// and the byte after it (932 and the other double-byte pages, `lead`
// saying which bytes lead), GB 18030 (54936: two bytes, or four when the
// second is a digit).
size_t Utf8CharSize(const unsigned char* at, size_t left);
size_t DoubleByteCharSize(const unsigned char* at, size_t left, const bool (&lead)[256]);
size_t Gb18030CharSize(const unsigned char* at, size_t left);
