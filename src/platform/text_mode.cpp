#include "text_mode.hpp"

#include "processor.hpp"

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

bool WriteInTextMode(const char* bytes, size_t length, size_t block_size,
                     const std::function<bool(unsigned char)>& is_lead,
                     const std::function<bool(const char* block, size_t size)>& sink)
{
    // The largest unit that must stay whole: a lead byte and an LF after it.
    if (block_size < 3)
        block_size = 3;
    const std::unique_ptr<char[]> block(new char[block_size]);
    char* const out = block.get();
    size_t used = 0;
    const auto flush = [&] {
        const bool ok = used == 0 || sink(out, used);
        used = 0;
        return ok;
    };
    size_t i = 0;
    while (i < length) {
#ifdef PARVEND_SSE2
        // A console needs each character seen whole; elsewhere bytes are bytes.
        if (!is_lead && HaveSse2()) {
            SixteenAtATime(bytes, length, i, out, used, block_size);
            if (i == length)
                break;
        }
#endif
        // A character is one byte, or a lead byte and the one after it.
        const size_t count = is_lead && is_lead(static_cast<unsigned char>(bytes[i])) && i + 1 < length ? 2 : 1;
        size_t size = count;
        for (size_t k = 0; k < count; ++k)
            size += bytes[i + k] == '\n';
        if (block_size - used < size && !flush())
            return false;
        for (size_t k = 0; k < count; ++k, ++i) {
            if (bytes[i] == '\n')
                out[used++] = '\r';
            out[used++] = bytes[i];
        }
    }
    return flush();
}
