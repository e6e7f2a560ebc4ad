#include "text_buffer.hpp"

#include "fresh_pages.hpp"

#include <cstring>
#include <sys/mman.h>

namespace {

constexpr size_t kPage = 4096;

} // namespace

TextBuffer::~TextBuffer()
{
    if (data_)
        munmap(data_, capacity_);
}

// The buffer is a private mapping of its own that grows by half again with
// mremap, which moves pages instead of copying them: a text of n bytes costs
// about n bytes of memory and is written once.
bool TextBuffer::Reserve(size_t more)
{
    if (more > SIZE_MAX / 2 - size_)
        return false;
    const size_t needed = size_ + more + 1;
    if (needed <= capacity_)
        return true;
    size_t capacity = capacity_ < (64 << 10) ? (64 << 10) : capacity_ + capacity_ / 2;
    if (capacity < needed)
        capacity = (needed + kPage - 1) & ~(kPage - 1);
    void* grown = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        return false;
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
#ifdef MADV_HUGEPAGE
    // The advice covers the whole mapping: advice on part of it would split
    // it, and mremap cannot grow a range that spans two mappings.
    if (capacity_ >= linux_clipboard::kHugePagesFrom)
        madvise(data_, capacity_, MADV_HUGEPAGE); // advice only: failure is harmless
#endif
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
