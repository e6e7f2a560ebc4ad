#include "text_mode.hpp"

#include "processor.hpp"

#include <algorithm>
#include <memory>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PARVEND_SSE2 1
#endif

namespace {

#ifdef PARVEND_SSE2
// Sixteen bytes at a time while there is room: each sixteen is stored as
// it is, then for each LF in it a CR is put before it and the rest of the
// sixteen stored again one byte further on. The next sixteen's address
// never waits on where this one's LFs were. The C library that MinGW links
// searches and copies byte by byte, which cost more than the write itself
// for a large text. Every x86 processor that runs a current Windows has
// SSE2; the others take the character loop alone.
__attribute__((target("sse2"))) void SixteenAtATime(const char* bytes, size_t length, size_t& i, char* out,
                                                    size_t& used, size_t block_size)
{
    const __m128i lfs = _mm_set1_epi8('\n');
    // What follows an LF is read up to a sixteen past this one, and stored
    // up to sixteen CRs and a sixteen further on.
    while (block_size - used >= 48 && length - i >= 32) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lfs)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), chunk);
        size_t crs = 0;
        for (; lf != 0; lf &= lf - 1, ++crs) {
            const size_t at = static_cast<size_t>(__builtin_ctz(lf));
            out[used + at + crs] = '\r';
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used + at + crs + 1),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at)));
        }
        used += 16 + crs;
        i += 16;
    }
}

bool HaveSse2()
{
    static const bool have = ProcessorHasSse2();
    return have;
}
#endif

} // namespace

size_t Utf8CharSize(const unsigned char* at, size_t left)
{
    const unsigned char lead = at[0];
    const size_t size = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? (lead <= 0xef ? 3 : 1) : lead >= 0xc2 ? 2 : 1;
    // Only the continuation bytes that are there: a broken sequence never
    // takes the next character (or an LF) with it.
    size_t n = 1;
    while (n < size && n < left && (at[n] & 0xc0) == 0x80)
        ++n;
    return n;
}

size_t DoubleByteCharSize(const unsigned char* at, size_t left, const bool (&lead)[256])
{
    return lead[at[0]] && left >= 2 ? 2 : 1;
}

size_t Gb18030CharSize(const unsigned char* at, size_t left)
{
    if (at[0] < 0x81 || at[0] == 0xff || left < 2)
        return 1;
    if (at[1] >= 0x30 && at[1] <= 0x39)
        return left >= 4 ? 4 : left;
    return 2;
}

bool WriteInTextMode(const char* bytes, size_t length, size_t block_size, const CharSize& char_size,
                     const std::function<bool(const char* block, size_t size)>& sink)
{
    // The largest unit that must stay whole: a character, each of its bytes
    // an LF that becomes two.
    constexpr size_t kLargestUnit = 2 * kMaxCharSize;
    if (block_size < 3)
        block_size = 3;
    const std::unique_ptr<char[]> block(new char[block_size + kLargestUnit]);
    char* const out = block.get();
    size_t used = 0;
    const auto flush = [&] {
        const bool ok = used == 0 || sink(out, used);
        used = 0;
        return ok;
    };
    const auto* const unsigned_bytes = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
#ifdef PARVEND_SSE2
        // A console needs each character seen whole; elsewhere bytes are bytes.
        if (!char_size && HaveSse2()) {
            SixteenAtATime(bytes, length, i, out, used, block_size);
            if (i == length)
                break;
        }
#endif
        const size_t count = char_size && bytes[i] & 0x80
            ? std::min(std::max<size_t>(char_size(unsigned_bytes + i, length - i), 1),
                       std::min(length - i, kMaxCharSize))
            : 1;
        size_t size = count;
        for (size_t k = 0; k < count; ++k)
            size += bytes[i + k] == '\n';
        // A unit larger than a tiny block is a block of its own (the room
        // allocated past the block holds it).
        if (block_size - std::min(block_size, used) < size && !flush())
            return false;
        for (size_t k = 0; k < count; ++k, ++i) {
            if (bytes[i] == '\n')
                out[used++] = '\r';
            out[used++] = bytes[i];
        }
    }
    return flush();
}
