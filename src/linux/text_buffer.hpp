#pragma once

// The text as a backend brings it over: a growable byte buffer that keeps
// room for the NUL the driver expects after the last byte.

#include <cstddef>
#include <cstdint>

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer();

    // Room for `more` bytes plus the terminating NUL; false when out of memory.
    bool Reserve(size_t more);

    // The free room after the text (at least what Reserve asked for), to be
    // filled directly and then counted with Grow.
    char* End() { return data_ + size_; }
    size_t Room() const { return capacity_ - size_ - 1; }
    void Grow(size_t length) { size_ += length; }

    bool Append(const uint8_t* bytes, size_t length);
    // ISO Latin-1 to UTF-8: each byte from 0x80 on becomes two.
    bool AppendLatin1(const uint8_t* bytes, size_t length);

    size_t Size() const { return size_; }
    const char* Data() const { return data_; }
    // The text with its NUL, or null when out of memory.
    char* Terminated();

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
