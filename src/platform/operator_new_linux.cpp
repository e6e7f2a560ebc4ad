// The global allocation functions, replaced for large blocks: these are
// populated at once and, when large enough, given huge pages. The driver's
// copy of a large text is such a block, written whole right away. Small
// blocks are untouched, so a short text pays one comparison.

#include "diagnostics.hpp"
#include "fresh_pages.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace linux_clipboard {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

} // namespace

// Only the whole pages inside the block are advised, so that nothing outside
// it changes.
void AdviseHugePages(void* block, size_t size)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (size >= kHugePagesFrom && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure is harmless
#else
    (void)block;
    (void)size;
#endif
}

void Populate(void* block, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

} // namespace linux_clipboard

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        linux_clipboard::Debug("no memory for a block of %zu bytes", size);
        throw std::bad_alloc();
    }
    if (size >= linux_clipboard::kPopulateFrom) {
        linux_clipboard::AdviseHugePages(block, size);
        linux_clipboard::Populate(block, size);
    }
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
