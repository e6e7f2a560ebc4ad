#include "platform/block_text.hpp"
#include "platform/clipboard.hpp"

#include <new>
#include <stdexcept>

namespace {

// The bytes of the block behind `locked`, or 0 when the system does not say.
size_t BlockSize(const char* locked)
{
    const HGLOBAL handle = GlobalHandle(locked);
    return handle ? GlobalSize(handle) : 0;
}

} // namespace

// The clipboard's block is the system's and may change once the clipboard is
// closed, so the text is copied; that copy is what lets the clipboard go
// before a slow reader has drained the output. The search for the NUL goes
// no further than the block, where one is missing.
bool TakeClipboardText(ClipboardText& text, const char* locked)
{
    try {
        CopyBlockText(text, locked, BlockSize(locked));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) { // longer than a string may be: no memory for it either
        return false;
    }
    return true;
}
