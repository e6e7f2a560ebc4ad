#pragma once

// The loop of a vector path (pair_paths.hpp), for one instruction set's
// operations. Only pair_sse2.cpp and pair_avx2.cpp include it, each in an
// anonymous namespace of its own: code built for AVX2 must never be the copy
// of an inline function that the linker keeps for everyone.

#include "pair_paths.hpp"

template <typename Ops>
PairStop RunPairs(char* s, size_t size, size_t& write, size_t& scan, char first, char second)
{
    constexpr size_t kWidth = Ops::kWidth;
    // More pairs than this in a block are blank lines, which the caller's
    // byte loop takes faster, many at a time.
    constexpr int kMostPairs = static_cast<int>(kWidth / 8);
    const typename Ops::Vector firsts = Ops::Splat(first);
    const typename Ops::Vector seconds = Ops::Splat(second);
    size_t w = write;
    size_t r = scan;
    PairStop stop = PairStop::End;
    // A block is stored whole at w, then each pair's first byte is dropped by
    // storing a block of what follows it one byte further down: the next
    // block's address never waits on this one's pairs. Everything stored lies
    // behind what is still to be read, since the text has shrunk by a block
    // at least and only grows shorter. What follows a pair is read up to a
    // block past this one, hence the two blocks of room.
    while (size - r > 2 * kWidth) {
        const typename Ops::Vector block = Ops::Load(s + r);
        unsigned pairs = Ops::Pairs(block, Ops::Load(s + r + 1), firsts, seconds);
        Ops::Store(s + w, block);
        if (pairs == 0) {
            w += kWidth;
            r += kWidth;
            continue;
        }
        if (__builtin_popcount(pairs) > kMostPairs) {
            stop = PairStop::Dense;
            break;
        }
        size_t dropped = 0;
        for (; pairs != 0; pairs &= pairs - 1, ++dropped) {
            const size_t at = static_cast<size_t>(__builtin_ctz(pairs));
            Ops::Store(s + w + at - dropped, Ops::Load(s + r + at + 1));
        }
        w += kWidth - dropped;
        r += kWidth;
    }
    write = w;
    scan = r;
    return stop;
}
