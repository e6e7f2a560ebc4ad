#include "block_text.hpp"

#include <cstring>
#include <new>

namespace {

// Each piece is searched for the NUL and then copied while it is still in
// the processor's cache, so the clipboard's block is read from memory once.
constexpr size_t kPiece = 256 << 10;

// The text's length: up to its NUL, and no further than its block.
size_t Length(const char* locked, size_t block)
{
    const void* nul = std::memchr(locked, 0, block);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - locked) : block;
}

// A text larger than a piece is copied a piece at a time into room for the
// whole block, which is the text's size or a little more; the first
// `searched` bytes are already known to hold no NUL. Where that room cannot
// be had (a short text in a huge block), the text is measured first and
// copied at its own size.
void CopyInPieces(std::string& text, const char* locked, size_t block, size_t searched)
{
    try {
        text.reserve(block);
    } catch (const std::bad_alloc&) {
        text.assign(locked, searched + Length(locked + searched, block - searched));
        return;
    }
    text.assign(locked, searched);
    for (size_t done = searched; done < block; done += kPiece) {
        const size_t piece = block - done < kPiece ? block - done : kPiece;
        const size_t length = Length(locked + done, piece);
        text.append(locked + done, length);
        if (length < piece)
            break;
    }
}

} // namespace

void CopyBlockText(std::string& text, const char* locked, size_t block)
{
    const size_t first = block < kPiece ? block : kPiece;
    const size_t length = block ? Length(locked, first) : std::strlen(locked);
    if (length < first || block <= kPiece)
        text.assign(locked, length);
    else
        CopyInPieces(text, locked, block, first);
}
