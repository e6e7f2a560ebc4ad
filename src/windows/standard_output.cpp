#include "platform/standard_output.hpp"
#include "platform/text_mode.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// Large enough that the system call, not our loop, is what a large text
// costs; a file, a pipe and NUL take it in one call.
constexpr size_t kBlockSize = 1u << 20;

bool WriteAll(HANDLE out, const char* bytes, size_t size)
{
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < kBlockSize ? size : kBlockSize);
        DWORD written = 0;
        if (!WriteFile(out, bytes, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            // A write that takes nothing would be tried for ever.
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

// How the console's code page spells a character, for the blocks to keep
// each whole; none for a code page of one byte a character.
CharSize CharactersOf(UINT code_page)
{
    if (code_page == CP_UTF8)
        return Utf8CharSize;
    if (code_page == 54936)
        return Gb18030CharSize;
    CPINFO info{};
    if (!GetCPInfo(code_page, &info) || info.MaxCharSize < 2)
        return nullptr;
    struct {
        bool lead[256] = {};
    } leads;
    for (int byte = 0x80; byte < 256; ++byte)
        leads.lead[byte] = IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) != 0;
    return [leads](const unsigned char* at, size_t left) { return DoubleByteCharSize(at, left, leads.lead); };
}

// One of the standard handles, in text mode; to a console in blocks that keep
// the characters of its code page whole.
bool WriteStandardHandle(DWORD which, const char* bytes, size_t length)
{
    if (length == 0)
        return true;
    HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD mode = 0;
    // The console reads characters in its output code page.
    const CharSize char_size = GetConsoleMode(out, &mode) ? CharactersOf(GetConsoleOutputCP()) : nullptr;
    return WriteInTextMode(bytes, length, kBlockSize, char_size, [out](const char* block, size_t size) {
        return WriteAll(out, block, size);
    });
}

} // namespace

bool WriteStandardOutput(const char* bytes, size_t length)
{
    return WriteStandardHandle(STD_OUTPUT_HANDLE, bytes, length);
}

// The run-time's stderr writes a formatted line a character at a time,
// which a console shows as garbage for every double-byte character of a
// Japanese system's words.
void WriteStandardError(const char* bytes, size_t length) { WriteStandardHandle(STD_ERROR_HANDLE, bytes, length); }

bool FlushStandardOutput() { return true; }
