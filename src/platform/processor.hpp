#pragma once

// What the x86 processor can run, asked of the processor itself, and only
// when a caller needs to know. The compiler's own check runs a dozen CPUID
// instructions at start-up, on every run, and in a virtual machine each one
// is a trip to the hypervisor: a visible part of a short run.

// What the processor and the system say of AVX2: CPUID leaf 1's ECX, XCR0
// (read only where leaf 1 says OSXSAVE: elsewhere XGETBV faults), the
// highest CPUID leaf, and leaf 7's EBX.
struct Avx2Facts {
    unsigned leaf1_ecx;
    unsigned long long xcr0;
    unsigned max_leaf;
    unsigned leaf7_ebx;
};

// AVX2 may be used only where the processor has it and the system saves
// the 256-bit registers too (XCR0's SSE and AVX state), which the
// processor's flags alone do not promise: a system that does not would
// lose their upper halves at every switch.
constexpr bool Avx2Usable(const Avx2Facts& facts)
{
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
    constexpr unsigned long long kSseAndAvxState = 6;
    return (facts.leaf1_ecx & kOsxsave) && (facts.leaf1_ecx & kAvx) &&
        (facts.xcr0 & kSseAndAvxState) == kSseAndAvxState && facts.max_leaf >= 7 && (facts.leaf7_ebx & kAvx2);
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))

#include <cpuid.h>

inline bool ProcessorHasSse2()
{
#ifdef __x86_64__
    return true;
#else
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2);
#endif
}

inline bool ProcessorHasAvx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    Avx2Facts facts{c, 0, __get_cpuid_max(0, nullptr), 0};
    if (c & bit_OSXSAVE) {
        unsigned xcr0_low, xcr0_high;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        facts.xcr0 = xcr0_low | static_cast<unsigned long long>(xcr0_high) << 32;
    }
    if (facts.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        facts.leaf7_ebx = b;
    }
    return Avx2Usable(facts);
}

#endif
