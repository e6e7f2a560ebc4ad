// The Windows build's vector paths, memchr_mingw.cpp, text_mode.cpp and
// ReplaceAll's (SSE2 and AVX2, where Wine's processor has it), over many
// alignments and lengths, each buffer ending right
// before a page that cannot be read: a load past the end faults, and the
// program ends with Windows' exception code instead of 0. Run under Wine;
// prints each wrong answer.

#include "text/pair_paths.hpp"
#include "text_mode.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

int g_failures = 0;

void Fail(const char* what, size_t detail, size_t length, size_t at)
{
    if (++g_failures <= 20)
        std::printf("%s: %u, length %u, at %u\n",
                    what,
                    static_cast<unsigned>(detail),
                    static_cast<unsigned>(length),
                    static_cast<unsigned>(at));
}

// Two pages; the second cannot be touched. The end of the first is where
// every buffer ends.
char* PageBeforeGuard()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto* pages =
        static_cast<char*>(VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    if (!pages || !VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old))
        return nullptr;
    return pages + info.dwPageSize;
}

const void* Naive(const char* p, char byte, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (p[i] == byte)
            return p + i;
    return nullptr;
}

// The buffers end at the guard, so their lengths give every alignment of
// the start, each several times.
void CheckMemchr(char* end)
{
    std::memset(end - 200, 'a', 200);
    for (size_t length = 0; length <= 80; ++length) {
        char* p = end - length;
        for (size_t at = 0; at <= length; ++at) { // at == length: no match
            if (at < length)
                p[at] = 'x';
            if (std::memchr(p, 'x', length) != Naive(p, 'x', length))
                Fail("memchr", reinterpret_cast<uintptr_t>(p) % 16, length, at);
            if (at < length)
                p[at] = 'a';
        }
    }
    // Two matches in one sixteen: the first is the answer.
    for (size_t length = 2; length <= 48; ++length) {
        char* p = end - length;
        for (size_t first = 0; first + 1 < length; ++first) {
            for (size_t second = first + 1; second < length && second < first + 16; ++second) {
                p[first] = p[second] = 'x';
                if (std::memchr(p, 'x', length) != p + first)
                    Fail("memchr with two matches", reinterpret_cast<uintptr_t>(p) % 16, length, first);
                p[first] = p[second] = 'a';
            }
        }
    }
    // A match just past the length is not one.
    for (size_t length = 0; length <= 64; ++length) {
        char* p = end - 80;
        p[length] = 'x';
        if (std::memchr(p, 'x', length) != nullptr)
            Fail("memchr past its length", reinterpret_cast<uintptr_t>(p) % 16, length, length);
        p[length] = 'a';
    }
    // A length that runs past the memory with the match before its end: the
    // search stops at the match, as C11 has it.
    for (size_t before = 1; before <= 40; ++before) {
        char* p = end - before;
        std::memset(p, 'a', before);
        p[0] = 'x';
        if (std::memchr(p, 'x', 100) != p)
            Fail("memchr stopping at the match", 0, before, 0);
        p[0] = 'a';
        p[before - 1] = 'x';
        if (std::memchr(p, 'x', 100) != p + before - 1)
            Fail("memchr stopping at the match", 0, before, before - 1);
    }
}

void CheckTextMode(char* end)
{
    for (size_t length = 0; length <= 96; ++length) {
        char* p = end - length;
        for (size_t i = 0; i < length; ++i)
            p[i] = (i * 7 + length) % 5 == 0 ? '\n' : static_cast<char>('a' + i % 26);
        std::string expected;
        for (size_t i = 0; i < length; ++i) {
            if (p[i] == '\n')
                expected += '\r';
            expected += p[i];
        }
        for (size_t block : {size_t{1}, size_t{7}, size_t{16}, size_t{64}, size_t{1} << 20}) {
            std::string got;
            WriteInTextMode(p, length, block, nullptr, [&](const char* bytes, size_t size) {
                got.append(bytes, size);
                return true;
            });
            if (got != expected)
                Fail("text mode", block, length, 0);
        }
    }
}

// Lines of every length up to two blocks, CR LF ending each, the last one
// right at the guard.
void CheckPairs(char* end)
{
    const replace_all::PairPath* const paths[] = {replace_all::Sse2PairPath(), replace_all::Avx2PairPath()};
    for (const replace_all::PairPath* path : paths) {
        if (!path)
            continue;
        for (size_t line = 1; line <= 70; ++line) {
            for (size_t length = 200; length <= 300; ++length) {
                char* p = end - length;
                for (size_t i = 0; i < length; ++i) {
                    const size_t place = (length - i) % line;
                    p[i] = place == 2 % line ? '\r' : place == 1 % line ? '\n' : 'q';
                }
                std::string expected;
                for (size_t i = 0; i < length; ++i)
                    if (p[i] != '\r' || i + 1 == length || p[i + 1] != '\n')
                        expected += p[i];
                const size_t size = replace_all::CompactWith(path, p, length, "\r\n", 2, "\n", 1);
                if (std::string(p, size) != expected)
                    Fail(path->name, line, length, 0);
            }
        }
    }
}

} // namespace

int main()
{
    char* end = PageBeforeGuard();
    if (!end) {
        std::printf("no guard page\n");
        return 2;
    }
    CheckMemchr(end);
    CheckTextMode(end);
    CheckPairs(end);
    std::printf("%d wrong\n", g_failures);
    return g_failures ? 1 : 0;
}
