#include "replace_all.hpp"

#include <cstring>

namespace {

// Lowest offset >= from at which the pattern starts, or npos. memchr finds the
// candidates for the first byte (vectorised in every C library we ship on);
// memcmp checks the rest. Both treat bytes as unsigned, so 0x80-0xFF compare
// correctly regardless of the signedness of char.
size_t Find(const char* text, size_t size, size_t from, const char* pattern, size_t pattern_size)
{
    if (from > size || size - from < pattern_size)
        return std::string::npos;
    const char* const last = text + (size - pattern_size); // last possible start
    const char* cursor = text + from;
    while (cursor <= last) {
        const void* hit = std::memchr(cursor, static_cast<unsigned char>(pattern[0]),
                                      static_cast<size_t>(last - cursor) + 1);
        if (!hit)
            return std::string::npos;
        const char* candidate = static_cast<const char*>(hit);
        if (std::memcmp(candidate + 1, pattern + 1, pattern_size - 1) == 0)
            return static_cast<size_t>(candidate - text);
        cursor = candidate + 1;
    }
    return std::string::npos;
}

// The result is never longer than the text, so it can be written over the
// text itself: the write position never passes the read position.
void CompactInPlace(std::string& text, const std::string& pattern, const std::string& replacement)
{
    char* const data = text.data();
    const size_t size = text.size();
    size_t read = 0;
    size_t write = 0;
    size_t match = Find(data, size, 0, pattern.data(), pattern.size());
    if (match == std::string::npos)
        return;
    while (match != std::string::npos) {
        const size_t kept = match - read;
        if (write != read)
            std::memmove(data + write, data + read, kept);
        write += kept;
        std::memcpy(data + write, replacement.data(), replacement.size());
        write += replacement.size();
        read = match + pattern.size();
        match = Find(data, size, read, pattern.data(), pattern.size());
    }
    std::memmove(data + write, data + read, size - read);
    text.resize(write + (size - read));
}

// A longer replacement grows the text, so the matches are counted first and
// the result is built once in a buffer of exactly the final size.
std::string Expand(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    size_t matches = 0;
    for (size_t at = Find(text.data(), text.size(), 0, pattern.data(), pattern.size());
         at != std::string::npos;
         at = Find(text.data(), text.size(), at + pattern.size(), pattern.data(), pattern.size()))
        ++matches;
    if (matches == 0)
        return text;

    std::string result;
    result.reserve(text.size() + matches * (replacement.size() - pattern.size()));
    size_t read = 0;
    for (size_t at = Find(text.data(), text.size(), 0, pattern.data(), pattern.size());
         at != std::string::npos;
         at = Find(text.data(), text.size(), read, pattern.data(), pattern.size())) {
        result.append(text, read, at - read);
        result.append(replacement);
        read = at + pattern.size();
    }
    result.append(text, read, std::string::npos);
    return result;
}

} // namespace

std::string ReplaceAll(std::string text, std::string pattern, std::string replacement)
{
    if (pattern.empty())
        return text;
    if (replacement.size() <= pattern.size()) {
        CompactInPlace(text, pattern, replacement);
        return text;
    }
    return Expand(text, pattern, replacement);
}
