#include "replace_all.hpp"

#include "pair_paths.hpp"
#include "platform/processor.hpp"

#include <cstring>

namespace replace_all {

namespace {

// Where matches come close together (blank lines: one every two bytes), the
// cost is in the calls to memchr and memmove, not in the bytes, so a byte
// loop takes over after a match that came within this many bytes of the one
// before, and hands back to memchr after as many bytes without one.
constexpr size_t kNear = 16;

struct Bytes {
    const char* data;
    size_t size;
};

// Bytes are compared as char for equality only, so 0x80-0xFF compare as
// themselves whatever the signedness of char.
bool RestMatches(const char* at, Bytes pattern)
{
    for (size_t i = 1; i < pattern.size; ++i)
        if (at[i] != pattern.data[i])
            return false;
    return true;
}

// Forward moves are safe because the destination never lies after the
// source; short ones are moved inline, where a call would cost more.
void MoveDown(char* to, const char* from, size_t size)
{
    if (size <= kNear) {
        for (size_t i = 0; i < size; ++i)
            to[i] = from[i];
    } else if (to != from) {
        std::memmove(to, from, size);
    }
}

// A run of back-to-back matches (blank lines) is taken this many at a time.
constexpr size_t kRun = 256;

// Byte by byte while matches keep coming within kNear bytes of each other;
// returns with every byte before `scan` written out. The first two pattern
// bytes and the first replacement byte are held in locals, as the stores into
// the text would otherwise force them to be read again for every byte.
void DenseRun(char* s, size_t& write, size_t& scan, size_t size, Bytes pattern, Bytes replacement)
{
    const size_t candidates = size - pattern.size + 1;
    const char p0 = pattern.data[0];
    const char p1 = pattern.size > 1 ? pattern.data[1] : 0;
    const char r0 = replacement.size > 0 ? replacement.data[0] : 0;
    const Bytes rest{pattern.data + 1, pattern.size - 1};
    size_t w = write;
    size_t r = scan;
    for (size_t quiet = 0; r < candidates && quiet < kNear;) {
        const char c = s[r];
        if (c != p0 || (pattern.size > 1 && (s[r + 1] != p1 || !RestMatches(s + r + 1, rest)))) {
            s[w++] = c;
            ++r;
            ++quiet;
            continue;
        }
        // A match right after a match: if the next kRun pattern lengths
        // repeat this one, they are kRun more matches, and their result is
        // the replacement as many times, copied forward from itself.
        size_t matches = 1;
        if (quiet == 0 && size - r >= (kRun + 1) * pattern.size &&
            std::memcmp(s + r + pattern.size, s + r, kRun * pattern.size) == 0)
            matches += kRun;
        if (replacement.size == 1)
            s[w] = r0;
        else
            MoveDown(s + w, replacement.data, replacement.size);
        const size_t result = matches * replacement.size;
        for (size_t done = replacement.size; done < result;) { // doubling: no byte waits on the one before
            const size_t more = done < result - done ? done : result - done;
            std::memcpy(s + w + done, s + w, more);
            done += more;
        }
        w += result;
        r += matches * pattern.size;
        quiet = 0;
    }
    write = w;
    scan = r;
}

// The next match at or after `from`, or `size` when there is none.
size_t Find(const char* s, size_t size, size_t from, Bytes pattern)
{
    if (size < pattern.size)
        return size;
    const size_t candidates = size - pattern.size + 1;
    const int first = static_cast<unsigned char>(pattern.data[0]);
    while (from < candidates) {
        const void* hit = std::memchr(s + from, first, candidates - from);
        if (!hit)
            break;
        from = static_cast<size_t>(static_cast<const char*>(hit) - s);
        if (RestMatches(s + from, pattern))
            return from;
        ++from;
    }
    return size;
}

// A short text is done before a vector path would pay for asking the
// processor what it can run.
constexpr size_t kVectorFrom = 64 << 10;

// The vector path this processor runs best, if any.
const PairPath* BestPairPath()
{
    static const PairPath* const best = Avx2PairPath() ? Avx2PairPath() : Sse2PairPath();
    return best;
}

// The replacement is no longer than the pattern, so the result never runs
// ahead of what is still to be read: the text's own buffer is compacted.
// [0, write) is the result so far, [pending, scan) is text already searched
// and still to be moved down.
size_t CompactInPlace(const PairPath* path, char* const s, const size_t size, Bytes pattern, Bytes replacement)
{
    if (pattern.size == 0 || size < pattern.size)
        return size;
    if (pattern.size != 2 || pattern.data[0] == pattern.data[1] || replacement.size != 1 ||
        replacement.data[0] != pattern.data[1])
        path = nullptr;
    const size_t candidates = size - pattern.size + 1; // later starts have no room for a match
    size_t write = 0;
    size_t pending = 0;
    size_t scan = 0;
    while (scan < candidates) {
        if (path && pending - write >= path->width) {
            MoveDown(s + write, s + pending, scan - pending);
            write += scan - pending;
            const PairStop stop = path->run(s, size, write, scan, pattern.data[0], pattern.data[1]);
            if (stop == PairStop::Dense)
                DenseRun(s, write, scan, size, pattern, replacement);
            else
                path = nullptr; // what is left is shorter than a block
            pending = scan;
            continue;
        }
        scan = Find(s, size, scan, pattern);
        if (scan == size)
            break;
        const size_t gap = scan - pending;
        MoveDown(s + write, s + pending, gap);
        write += gap;
        MoveDown(s + write, replacement.data, replacement.size);
        write += replacement.size;
        scan += pattern.size;
        if (gap <= kNear)
            DenseRun(s, write, scan, size, pattern, replacement);
        pending = scan;
    }
    MoveDown(s + write, s + pending, size - pending);
    return write + (size - pending);
}

Bytes Of(const std::string& s) { return {s.data(), s.size()}; }

} // namespace

size_t CompactWith(const PairPath* path, char* text, size_t size, const char* pattern, size_t pattern_size,
                   const char* replacement, size_t replacement_size)
{
    return CompactInPlace(path, text, size, {pattern, pattern_size}, {replacement, replacement_size});
}

size_t Compact(char* text, size_t size, const std::string& pattern, const std::string& replacement)
{
    return CompactInPlace(size >= kVectorFrom ? BestPairPath() : nullptr, text, size, Of(pattern), Of(replacement));
}

#ifdef PARVEND_PAIR_PATHS
const PairPath* Sse2PairPath() { return ProcessorHasSse2() ? &kSse2Pairs : nullptr; }

const PairPath* Avx2PairPath() { return ProcessorHasAvx2() ? &kAvx2Pairs : nullptr; }
#else
const PairPath* Sse2PairPath() { return nullptr; }
const PairPath* Avx2PairPath() { return nullptr; }
#endif

// Searching the original text from the end of each match is the same as
// searching the working copy from the end of each inserted replacement.
size_t Count(const char* text, size_t size, const std::string& pattern)
{
    size_t matches = 0;
    for (size_t at = Find(text, size, 0, Of(pattern)); at < size;
         at = Find(text, size, at + pattern.size(), Of(pattern)))
        ++matches;
    return matches;
}

void Expand(const char* text, size_t size, const std::string& pattern, const std::string& replacement, char* result)
{
    size_t pending = 0;
    for (size_t at = Find(text, size, 0, Of(pattern)); at < size; at = Find(text, size, pending, Of(pattern))) {
        std::memcpy(result, text + pending, at - pending);
        result += at - pending;
        std::memcpy(result, replacement.data(), replacement.size());
        result += replacement.size();
        pending = at + pattern.size();
    }
    std::memcpy(result, text + pending, size - pending);
}

} // namespace replace_all
