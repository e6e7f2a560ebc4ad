// The global allocation functions, with one addition for large blocks: they
// ask for transparent huge pages. The driver's copy of a large text is such a
// block; on systems that grant huge pages only on request, clearing its fresh
// 4 KiB pages one by one would otherwise take about as long as the whole
// transfer. Small blocks are untouched, so a short text pays one comparison.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeBlock = 4 * kHugePage;

// Only the whole huge pages inside the block are advised, so that nothing
// outside it changes; the allocator maps a block this large on its own.
void AdviseHugePages(void* block, size_t size)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure is harmless
#else
    (void)block;
    (void)size;
#endif
}

} // namespace

void* operator new(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    if (size >= kLargeBlock)
        AdviseHugePages(block, size);
    return block;
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
