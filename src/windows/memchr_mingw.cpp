// memchr for the MinGW build, in place of the C run-time's. The msvcrt that
// MinGW links searches byte by byte (Wine's too), and ReplaceAll's search for
// every CR of the text goes through memchr: on a large text that cost as much
// as writing it. This definition is linked before the run-time's import, so
// the whole program uses it; the build with Visual Studio keeps its own.

#include "platform/processor.hpp"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace {

// Advances `p` (aligned to sixteen) and `size` past the whole sixteens that
// do not hold `byte`; the one that does, if any, gives the hit.
__attribute__((target("sse2"))) const unsigned char* SixteenAtATime(const unsigned char*& p, unsigned char byte,
                                                                    size_t& size)
{
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (; size >= 16; p += 16, size -= 16) {
        const __m128i chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return nullptr;
}

} // namespace

extern "C" void* __cdecl memchr(const void* data, int value, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    const auto byte = static_cast<unsigned char>(value);
    static const bool sse2 = ProcessorHasSse2();
    // One byte at a time up to a sixteen-byte boundary: an aligned load
    // never reaches into the next page, so the search reads nothing that
    // the bytes up to the match do not share a page with, and stops at the
    // match as the standard says even when `size` runs past the memory.
    for (; size > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0; ++p, --size)
        if (*p == byte)
            return const_cast<unsigned char*>(p);
    if (sse2)
        if (const unsigned char* hit = SixteenAtATime(p, byte, size))
            return const_cast<unsigned char*>(hit);
    for (; size > 0; ++p, --size)
        if (*p == byte)
            return const_cast<unsigned char*>(p);
    return nullptr;
}
