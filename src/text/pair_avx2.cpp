// Thirty-two bytes at a time, where the processor and the system have AVX2.

#include "pair_paths.hpp"

#include <immintrin.h>

namespace replace_all {

namespace {

#include "pair_loop.hpp"

struct Avx2 {
    using Vector = __m256i;
    static constexpr size_t kWidth = 32;
    static Vector Splat(char c) { return _mm256_set1_epi8(c); }
    // Unaligned, as the loop also loads at r + 1 and stores wherever the dropped bytes leave w.
    static Vector Load(const char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static void Store(char* at, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }
    // Bit i is set where here[i] is the first byte and next[i], loaded one byte further on, the
    // second: a pair at bytes 3 and 4 sets bit 3, one astride the block's end bit 31.
    static unsigned Pairs(Vector here, Vector next, Vector firsts, Vector seconds)
    {
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, firsts), _mm256_cmpeq_epi8(next, seconds))));
    }
};

} // namespace

const PairPath kAvx2Pairs{"AVX2", Avx2::kWidth, &RunPairs<Avx2>};

} // namespace replace_all
