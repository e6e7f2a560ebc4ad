#pragma once

// What the x86 processor can run, asked of the processor itself, and only
// when a caller needs to know. The compiler's own check runs a dozen CPUID
// instructions at start-up, on every run, and in a virtual machine each one
// is a trip to the hypervisor: a visible part of a short run.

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

// AVX2 needs the system to save the 256-bit registers too (XCR0's SSE and
// AVX state), which the processor's flag alone does not promise.
inline bool ProcessorHasAvx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6 || __get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

#endif
