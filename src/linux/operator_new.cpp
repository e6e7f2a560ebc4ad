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

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// `advice` for the whole pages of `page` bytes inside the block, so that
// nothing outside it changes; failure is harmless.
void AdviseWholePages(void* block, size_t size, uintptr_t page, int advice)
{
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        linux_clipboard::Debug("no memory for a block of %zu bytes", size);
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    if (size >= linux_clipboard::kHugePagesFrom)
        AdviseWholePages(block, size, kHugePage, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    if (size >= linux_clipboard::kPopulateFrom)
        AdviseWholePages(block, size, kPage, MADV_POPULATE_WRITE);
#endif
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
