// Sixteen bytes at a time: every x86 processor that runs a current system
// has SSE2.

#include "pair_paths.hpp"

#include <emmintrin.h>

namespace replace_all {

namespace {

#include "pair_loop.hpp"

struct Sse2 {
    using Vector = __m128i;
    static constexpr size_t kWidth = 16;
    static Vector Splat(char c) { return _mm_set1_epi8(c); }
    static Vector Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static void Store(char* at, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
    static unsigned Pairs(Vector here, Vector next, Vector firsts, Vector seconds)
    {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, firsts), _mm_cmpeq_epi8(next, seconds))));
    }
};

} // namespace

const PairPath kSse2Pairs{"SSE2", Sse2::kWidth, &RunPairs<Sse2>};

} // namespace replace_all
