#include "platform/clipboard.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

// The clipboard's block is the system's and may change once the clipboard is
// closed, so the text is copied; that copy is what lets the clipboard go
// before a slow reader has drained the output.
bool TakeClipboardText(ClipboardText& text, const char* locked)
{
    try {
        text.assign(locked, std::strlen(locked));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) { // longer than a string may be: no memory for it either
        return false;
    }
    return true;
}
