#include "replace_all.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define PARVEND_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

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

// Block scanning: a whole block is tested for the pattern's first byte at
// once. SSE2 is on every x86-64 CPU and on every CPU that runs 32-bit Windows
// 8 or later; elsewhere 8-byte words stand in for the vector register.
#if defined(PARVEND_SSE2) && !defined(PARVEND_PORTABLE_SCAN)

constexpr size_t kBlock = 16;

struct Block {
    __m128i bytes;
    unsigned candidates; // bit i set: byte i equals the pattern's first byte

    Block(const char* at, __m128i needle)
        : bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))
        , candidates(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle))))
    {
    }
    void StoreTo(char* at) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes); }
    size_t FirstCandidate() const
    {
#if defined(_MSC_VER) && !defined(__clang__)
        unsigned long index;
        _BitScanForward(&index, candidates);
        return index;
#else
        return static_cast<size_t>(__builtin_ctz(candidates));
#endif
    }
};

__m128i MakeNeedle(char first) { return _mm_set1_epi8(first); }

#else

constexpr size_t kBlock = 8;

struct Needle {
    uint64_t word;
    char byte;
};

struct Block {
    uint64_t bytes;
    uint64_t candidates; // non-zero when some byte equals the pattern's first byte
    const char* at;
    char first;

    Block(const char* from, Needle needle)
        : at(from)
        , first(needle.byte)
    {
        std::memcpy(&bytes, from, sizeof bytes);
        // The classic zero-byte test on bytes ^ needle: exact for "is there one".
        const uint64_t x = bytes ^ needle.word;
        candidates = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
    }
    void StoreTo(char* to) const { std::memcpy(to, &bytes, sizeof bytes); }
    size_t FirstCandidate() const
    {
        size_t i = 0;
        while (at[i] != first)
            ++i;
        return i;
    }
};

Needle MakeNeedle(char first) { return {0x0101010101010101u * static_cast<unsigned char>(first), first}; }

#endif

// Bytes written through char* may alias anything, so the pattern and the
// replacement are handed around as plain pointers and sizes held in locals;
// otherwise every store would force their std::string fields to be reloaded.
struct Bytes {
    const char* data;
    size_t size;
};

bool MatchesAt(const char* at, Bytes pattern)
{
    // The first byte is already known to match.
    for (size_t i = 1; i < pattern.size; ++i)
        if (at[i] != pattern.data[i])
            return false;
    return true;
}

// Replacements are a byte or two in practice: a library call per match would
// cost more than the copy.
void Put(char* at, Bytes bytes)
{
    for (size_t i = 0; i < bytes.size; ++i)
        at[i] = bytes.data[i];
}

// The match at `read` becomes the replacement at `write`.
inline void Replace(char* data, size_t& read, size_t& write, Bytes pattern, Bytes replacement)
{
    Put(data + write, replacement);
    write += replacement.size;
    read += pattern.size;
}

// One byte at a time, for where whole blocks cannot be stored: a match is
// replaced, any other byte moved.
inline void StepOne(char* data, size_t size, size_t& read, size_t& write, Bytes pattern, Bytes replacement)
{
    if (data[read] == pattern.data[0] && size - read >= pattern.size && MatchesAt(data + read, pattern))
        Replace(data, read, write, pattern, replacement);
    else
        data[write++] = data[read++];
}

// The result is never longer than the text, so it is written over the text
// itself, one block at a time: each block is loaded, then stored at the write
// position. A store reaches up to kBlock bytes past the write position, so it
// is only safe where that cannot touch unread bytes: when nothing has moved yet
// (the store puts the bytes back where they were) or when the write position
// trails the read position by at least a block. In between, which lasts for a
// few matches at most, bytes are moved one by one.
void CompactInPlace(std::string& text, Bytes pattern, Bytes replacement)
{
    char* const data = text.data();
    const size_t size = text.size();
    const auto needle = MakeNeedle(pattern.data[0]);
    size_t read = 0;
    size_t write = 0;

    while (size - read >= kBlock) {
        const size_t gap = read - write;
        if (gap != 0 && gap < kBlock) {
            StepOne(data, size, read, write, pattern, replacement);
            continue;
        }
        // Runs without a candidate are the common case (text between line
        // ends): test four blocks per step while they last.
        while (size - read >= 4 * kBlock) {
            const Block a(data + read, needle);
            const Block b(data + read + kBlock, needle);
            const Block c(data + read + 2 * kBlock, needle);
            const Block d(data + read + 3 * kBlock, needle);
            if (a.candidates | b.candidates | c.candidates | d.candidates)
                break;
            a.StoreTo(data + write);
            b.StoreTo(data + write + kBlock);
            c.StoreTo(data + write + 2 * kBlock);
            d.StoreTo(data + write + 3 * kBlock);
            read += 4 * kBlock;
            write += 4 * kBlock;
        }
        if (size - read < kBlock)
            break;
        const Block block(data + read, needle);
        block.StoreTo(data + write);
        if (!block.candidates) {
            read += kBlock;
            write += kBlock;
            continue;
        }
        const size_t before = block.FirstCandidate();
        read += before;
        write += before;
        if (size - read >= pattern.size && MatchesAt(data + read, pattern)) {
            Replace(data, read, write, pattern, replacement);
        } else {
            ++read; // the store already put this byte in place
            ++write;
        }
    }
    while (read < size)
        StepOne(data, size, read, write, pattern, replacement);
    text.resize(write);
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
        CompactInPlace(text, {pattern.data(), pattern.size()}, {replacement.data(), replacement.size()});
        return text;
    }
    return Expand(text, pattern, replacement);
}
