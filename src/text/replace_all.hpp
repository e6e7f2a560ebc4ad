#pragma once

#include <cstddef>
#include <new>
#include <string>

// Replaces every occurrence of `pattern` in `text` with `replacement`, in one
// left-to-right pass: each match is taken at the lowest offset at or after the
// end of the previous replacement, so matches never overlap and inserted bytes
// are never examined again ("\r\r\n" with "\r\n" -> "\n" gives "\r\n").
// Bytes are compared as raw octets, NULs included; no locale is involved.
//
// Runs in time linear in the text. When the replacement is no longer than the
// pattern the text's own buffer is compacted in place, so passing the text by
// std::move costs no allocation at all.
//
// An empty pattern matches nowhere: the text is returned unchanged.
//
// The text may be any byte string that has data(), size() and resize() as
// std::string has them: the driver's is the one its platform holds the
// clipboard text in (platform/clipboard.hpp).
template <typename ByteString>
ByteString ReplaceAll(ByteString text, std::string pattern, std::string replacement);

namespace replace_all {

// The pass itself, over bytes. Compact: the replacement is no longer than
// the pattern; gives the size of the result, written over the text. Count
// and Expand: a longer replacement, into a result of its own.
size_t Compact(char* text, size_t size, const std::string& pattern, const std::string& replacement);
size_t Count(const char* text, size_t size, const std::string& pattern);
void Expand(const char* text, size_t size, const std::string& pattern, const std::string& replacement, char* result);

} // namespace replace_all

template <typename ByteString>
ByteString ReplaceAll(ByteString text, std::string pattern, std::string replacement)
{
    const size_t size = text.size();
    if (pattern.empty() || size < pattern.size())
        return text;
    if (replacement.size() <= pattern.size()) {
        text.resize(replace_all::Compact(text.data(), size, pattern, replacement));
        return text;
    }
    const size_t matches = replace_all::Count(text.data(), size, pattern);
    const size_t growth = replacement.size() - pattern.size();
    if (matches > (static_cast<size_t>(-1) - size) / growth)
        throw std::bad_alloc();
    ByteString result;
    result.resize(size + matches * growth);
    replace_all::Expand(text.data(), size, pattern, replacement, result.data());
    return result;
}
