#pragma once

// The Latin-1 text that wayland_owner's latin1 mode sends, written once for
// the owner and the test: lines "caf\xe9 N\r\n" for N from 0 on, cut at
// `size` bytes.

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
