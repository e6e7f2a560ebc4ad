#include "text_mode.hpp"

#include <memory>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define PARVEND_SSE2 1
#endif

namespace {

#ifdef PARVEND_SSE2
// Sixteen bytes at a time while there is room for them and a CR LF: the
// runs between LFs are copied as they are, each LF becomes CR LF. The C
// library that MinGW links searches and copies byte by byte, which cost more
// than the write itself for a large text. Every x86 processor that runs a
// current Windows has SSE2; the others take the character loop alone.
__attribute__((target("sse2"))) void SixteenAtATime(const char* bytes, size_t length, size_t& i, char* out,
                                                    size_t& used, size_t block_size)
{
    const __m128i lfs = _mm_set1_epi8('\n');
    while (block_size - used >= 32 && length - i >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lfs));
        // All sixteen are stored; past an LF they are written over.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + used), chunk);
        if (mask == 0) {
            used += 16;
            i += 16;
            continue;
        }
        const int run = __builtin_ctz(static_cast<unsigned>(mask));
        used += static_cast<size_t>(run);
        i += static_cast<size_t>(run) + 1;
        out[used++] = '\r';
        out[used++] = '\n';
    }
}

bool HaveSse2()
{
#ifdef __x86_64__
    return true;
#else
    static const bool have = __builtin_cpu_supports("sse2");
    return have;
#endif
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
