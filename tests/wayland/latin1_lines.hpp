#pragma once

// The Latin-1 text that wayland_owner's latin1 mode sends, and what parvend
// makes of it, written once for both: lines "caf\xe9 N\r\n" for N from 0 on,
// cut at `size` bytes.

#include <cstddef>
#include <string>

inline std::string Latin1Lines(size_t size)
{
    std::string text;
    text.reserve(size + 32);
    for (int line = 0; text.size() < size; ++line)
        text += "caf\xe9 " + std::to_string(line) + "\r\n";
    text.resize(size);
    return text;
}

// The same in UTF-8 with LF line ends, as parvend writes it.
inline std::string Latin1LinesAsWritten(size_t size)
{
    const std::string latin1 = Latin1Lines(size);
    std::string text;
    text.reserve(size + size / 8);
    for (size_t i = 0; i < latin1.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(latin1[i]);
        if (c == '\r' && i + 1 < latin1.size() && latin1[i + 1] == '\n')
            continue;
        if (c >= 0x80) {
            text += static_cast<char>(0xc0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}
