#pragma once

// The vector paths of ReplaceAll for its commonest shape: a pattern of two
// different bytes (CR LF) replaced by its second (LF), which drops the
// first byte of every match. With two different bytes matches cannot
// overlap, so every place where the pair stands is a match, and a block of
// the text is searched at once.
//
// Each path is compiled for its own instruction set (pair_sse2.cpp,
// pair_avx2.cpp) and is taken only where the processor has it.

#include <cstddef>

namespace replace_all {

enum class PairStop {
    End,  // fewer than two blocks and a byte left: the rest is the caller's
    Dense // a block with many matches: blank lines
};

struct PairPath {
    const char* name;
    // The bytes of a block, and how much the text must have shrunk already
    // (scan - write) before the path may be entered: it stores each block
    // whole where the result goes, which must lie wholly behind what is
    // still to be read.
    size_t width;
    // Compacts from `scan`, with [0, write) the result so far; stops at a
    // block boundary.
    PairStop (*run)(char* text, size_t size, size_t& write, size_t& scan, char first, char second);
};

// Built where the compiler has the instruction sets (pair_sse2.cpp,
// pair_avx2.cpp), and only to be reached through the two below.
extern const PairPath kSse2Pairs;
extern const PairPath kAvx2Pairs;

// Null where the build has no such path or the processor cannot run it.
const PairPath* Sse2PairPath();
const PairPath* Avx2PairPath();

// Compact (replace_all.hpp) with the given path, or none: for the tests,
// which must reach every path whatever the processor prefers.
size_t CompactWith(const PairPath* path, char* text, size_t size, const char* pattern, size_t pattern_size,
                   const char* replacement, size_t replacement_size);

} // namespace replace_all
