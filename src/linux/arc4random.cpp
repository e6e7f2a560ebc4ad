// The static C++ run-time brings std::random_device along with its string
// code, and that refers to arc4random, which the C library has only from
// glibc 2.36: without this, the program would not start on glibc 2.35
// (Ubuntu 22.04). parvend draws no random number; should anything linked
// in ask for one, it gets the kernel's.

#include <cstddef>
#include <cstdint>
#include <sys/random.h>

extern "C" uint32_t arc4random(void)
{
    uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {}
    return value;
}
