#include "text_buffer.hpp"

#include "fresh_pages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kPage = 4096;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The middle of the widest stretch of address space that nothing holds, at
// a huge page's alignment; null when it cannot be told. A mapping put there
// can grow in place, where the kernel's own choice is just below the last
// mapping made and has no room to grow.
uintptr_t RoomyAddress()
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[64 << 10];
    size_t filled = 0;
    ssize_t n;
    while (filled < sizeof buffer - 1 && (n = read(fd, buffer + filled, sizeof buffer - 1 - filled)) > 0)
        filled += static_cast<size_t>(n);
    close(fd);
    buffer[filled] = '\0';
    uintptr_t widest_begin = 0, widest = 0, last_end = 0;
    for (const char* line = buffer; *line;) {
        char* end = nullptr;
        const uintptr_t begin = std::strtoull(line, &end, 16);
        if (*end != '-')
            break;
        const uintptr_t stop = std::strtoull(end + 1, nullptr, 16);
        // Beyond the stack lies only what the kernel keeps for itself.
        if (begin > reinterpret_cast<uintptr_t>(&buffer))
            break;
        if (last_end && begin > last_end && begin - last_end > widest) {
            widest = begin - last_end;
            widest_begin = last_end;
        }
        last_end = stop;
        const char* next = std::strchr(line, '\n');
        if (!next)
            break;
        line = next + 1;
    }
    if (widest < 2 * kHugePage)
        return 0;
    return (widest_begin + widest / 2) & ~(kHugePage - 1);
}

// A fresh mapping of `size` bytes at an address that a huge page can start
// at: a huge page is used only where the mapping covers one aligned 2 MiB.
void* MapAligned(size_t size)
{
    if (const uintptr_t roomy = RoomyAddress()) {
        void* placed =
            mmap(reinterpret_cast<void*>(roomy), size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (placed != MAP_FAILED && (reinterpret_cast<uintptr_t>(placed) & (kHugePage - 1)) == 0)
            return placed;
        if (placed != MAP_FAILED)
            munmap(placed, size);
    }
    const size_t padded = size + kHugePage;
    void* raw = mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return MAP_FAILED;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    const uintptr_t end = aligned + size;
    if (begin + padded > end)
        munmap(reinterpret_cast<void*>(end), begin + padded - end);
    return reinterpret_cast<void*>(aligned);
}

} // namespace

namespace linux_clipboard {

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(other.data_)
    , size_(other.size_)
    , capacity_(other.capacity_)
    , short_of_memory_(other.short_of_memory_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        short_of_memory_ = other.short_of_memory_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

TextBuffer::~TextBuffer() { Release(); }

void TextBuffer::Release()
{
    if (data_)
        munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

bool TextBuffer::Reserve(size_t more) { return Make(more, false); }

// The room is sure to be filled: populated at once, where it is large.
bool TextBuffer::Prepare(size_t bytes)
{
    if (!Make(bytes, true))
        return false;
#ifdef MADV_POPULATE_WRITE
    if (bytes >= kPopulateFrom) {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(End()) & ~uintptr_t{kPage - 1};
        const uintptr_t end = (reinterpret_cast<uintptr_t>(End()) + bytes + kPage - 1) & ~uintptr_t{kPage - 1};
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // advice only
    }
#endif
    return true;
}

// The buffer is a private mapping of its own that grows with mremap, which
// moves pages instead of copying them: a text of n bytes costs about n bytes
// of memory and is written once. A text that shows itself large (that many
// bytes here, or sure to come) is given room for huge pages at once, which
// the kernel clears several times faster than as many small ones: a mapping
// at an address a huge page can start at, advised before it is written. The
// few bytes already in small pages are copied there rather than moved, or
// the first huge page could not form.
bool TextBuffer::Make(size_t more, bool sure)
{
    if (more > SIZE_MAX / 2 - size_) {
        short_of_memory_ = true;
        return false;
    }
    const size_t needed = size_ + more + 1;
    if (needed <= capacity_)
        return true;
    // A large one grows in place where it can, by a little at a time: the
    // room it has but does not fill counts against a limit on address space
    // as much as the text does. Where it must move, it grows by a quarter,
    // as each move needs the old and the new mapping at once.
    if (capacity_ >= kHugePagesFrom) {
        const size_t step = std::max(capacity_ / 32, kHugePagesFrom);
        const size_t in_place = (std::max(capacity_ + step, needed) + kHugePage - 1) & ~(kHugePage - 1);
        if (mremap(data_, capacity_, in_place, 0) != MAP_FAILED) {
            capacity_ = in_place;
            return true;
        }
    }
    size_t capacity = capacity_ < (64 << 10) ? (64 << 10)
        : capacity_ < kHugePagesFrom         ? capacity_ + capacity_ / 2
                                             : capacity_ + capacity_ / 4;
    if (capacity < needed)
        capacity = needed;
    const bool large = size_ >= kLargeFrom || (sure && needed > kLargeFrom);
    if (large && capacity < kHugePagesFrom)
        capacity = kHugePagesFrom;
    const bool huge = capacity >= kHugePagesFrom;
    capacity = huge ? (capacity + kHugePage - 1) & ~(kHugePage - 1) : (capacity + kPage - 1) & ~(kPage - 1);
    void* grown = MAP_FAILED;
    void* place = huge ? MapAligned(capacity) : MAP_FAILED;
    if (place != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
        // The advice covers the whole mapping: advice on part of it would
        // split it, and mremap cannot grow a range that spans two mappings.
        madvise(place, capacity, MADV_HUGEPAGE); // advice only: failure is harmless
#endif
        if (!data_) {
            grown = place;
        } else if (capacity_ < kHugePagesFrom) {
            std::memcpy(place, data_, size_);
            munmap(data_, capacity_);
            grown = place;
        } else {
            grown = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE | MREMAP_FIXED, place);
            if (grown == MAP_FAILED)
                munmap(place, capacity);
        }
    }
    // Without room for an aligned mapping beside the old one (a limit on
    // address space), the pages are moved where the kernel puts them.
    if (grown == MAP_FAILED)
        grown = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) {
        short_of_memory_ = true;
        return false;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
}

bool TextBuffer::Append(const uint8_t* bytes, size_t length)
{
    if (!Reserve(length))
        return false;
    std::memcpy(data_ + size_, bytes, length);
    size_ += length;
    return true;
}

bool TextBuffer::AppendLatin1(const uint8_t* bytes, size_t length)
{
    if (length > SIZE_MAX / 2 || !Reserve(2 * length))
        return false;
    char* out = data_ + size_;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    size_ = static_cast<size_t>(out - data_);
    return true;
}

char* TextBuffer::Terminated()
{
    if (!Reserve(0))
        return nullptr;
    data_[size_] = '\0';
    return data_;
}

void TextBuffer::resize(size_t size)
{
    if (size > size_) {
        if (!Reserve(size - size_))
            throw std::bad_alloc();
        std::memset(data_ + size_, 0, size - size_);
    }
    size_ = size;
    if (data_)
        data_[size_] = '\0';
}

} // namespace linux_clipboard
