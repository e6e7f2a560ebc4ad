#pragma once

// What the tests of the real clipboards (X11 and Wayland) share: the texts
// they put on the clipboard, what the command must make of them, and how
// long it may take to give up.

#include "bound.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

// How long the command may take to give up on a misbehaving owner or
// server: its own bound plus a generous margin for a loaded machine. This is
// about never hanging, not about speed.
constexpr std::chrono::milliseconds kGiveUpWithin = linux_clipboard::kProgressBound + std::chrono::milliseconds(2500);

// The text with each CR LF turned into LF, written plainly.
inline std::string Unix(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// 80-byte lines ending in CR LF, different from each other.
inline std::string CrLfLines(size_t total)
{
    std::string text;
    text.reserve(total + 80);
    for (size_t line = 0; text.size() < total; ++line) {
        for (int c = 0; c < 78; ++c)
            text += static_cast<char>('0' + (line * 7 + c) % 75);
        text += "\r\n";
    }
    return text;
}

struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
};

inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The forms of output that matter, each through a real clipboard.
inline std::vector<TextCase> OutputFormCases()
{
    return {
        {"CrLf", "a\r\nb\r\n", "a\nb\n"},
        {"LoneCrAndLf", "a\nb\rc\r\r\n", "a\nb\rc\r\n"},
        {"Percent", "%d %s %n\r\n", "%d %s %n\n"},
        {"HighBytes", "\xe3\x81\x82\x80\xff\r\n\xfe", "\xe3\x81\x82\x80\xff\n\xfe"},
        {"Japanese", "日本語のテキスト\r\n二行目", "日本語のテキスト\n二行目"},
        {"Empty", "", ""},
    };
}
