#pragma once

// The text as a backend brings it over, and then as the driver holds it: a
// growable byte buffer of its own mapping, which keeps room for the NUL the
// driver expects after the last byte. The backend fills it; the driver takes
// it over (TakeClipboardText), so a text is held once, never copied.

#include <cstddef>
#include <cstdint>

namespace linux_clipboard {

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    ~TextBuffer();

    // Room for `more` bytes plus the terminating NUL; false when out of memory.
    bool Reserve(size_t more);

    // The next `bytes` of room, reserved, made ready to be written in one
    // call when they are many: for room that is sure to be filled.
    bool Prepare(size_t bytes);

    // The free room after the text (at least what Reserve asked for), to be
    // filled directly and then counted with Grow.
    char* End() { return data_ + size_; }
    size_t Room() const { return capacity_ - size_ - 1; }
    void Grow(size_t length) { size_ += length; }

    bool Append(const uint8_t* bytes, size_t length);
    // ISO Latin-1 to UTF-8: each byte from 0x80 on becomes two.
    bool AppendLatin1(const uint8_t* bytes, size_t length);

    // The text with its NUL, or null when out of memory.
    char* Terminated();

    // Whether memory for the text ran out (a Reserve that failed, or a
    // shortage the caller met on the text's behalf).
    bool ShortOfMemory() const { return short_of_memory_; }
    void NoteShortOfMemory() { short_of_memory_ = true; }

    // The byte string's side, spelled as std::string spells it, for the
    // driver and ReplaceAll. resize throws std::bad_alloc when it cannot
    // grow; shrinking never fails.
    char* data() { return data_ ? data_ : empty_; }
    const char* data() const { return data_ ? data_ : empty_; }
    size_t size() const { return size_; }
    void resize(size_t size);

private:
    bool Make(size_t more, bool sure);
    void Release();

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool short_of_memory_ = false;
    char empty_[1] = {};
};

} // namespace linux_clipboard
