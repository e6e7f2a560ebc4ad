// Test helper: puts the bytes of a file on the clipboard.
//   clip_put text FILE      the bytes as CF_TEXT, with a NUL appended
//   clip_put unicode FILE   the file read as UTF-8, as CF_UNICODETEXT only

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

// A file that cannot be opened reads as an empty one, so main then puts just a terminator on the
// clipboard.
static std::string Slurp(const char* path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// The memory must be movable, as SetClipboardData requires; the data is copied while it is locked.
// Returns null when the allocation fails.
static HGLOBAL Copy(const void* data, size_t size)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory)
        return nullptr;
    std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    return memory;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: clip_put text|unicode FILE\n");
        return 2;
    }
    const std::string bytes = Slurp(argv[2]);
    HGLOBAL memory = nullptr;
    UINT format = CF_TEXT;
    if (std::strcmp(argv[1], "unicode") == 0) {
        format = CF_UNICODETEXT;
        // This first call only measures. The byte count is passed, so no terminator is counted and
        // the extra unit below supplies it: the two bytes of "é" give units 1, a wide size of 2
        // and 4 bytes copied.
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(units) + 1, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], units);
        memory = Copy(wide.data(), wide.size() * sizeof(wchar_t));
    } else {
        memory = Copy(bytes.c_str(), bytes.size() + 1);
    }
    if (!memory || !OpenClipboard(nullptr)) {
        std::fprintf(stderr, "clip_put: cannot open the clipboard\n");
        return 1;
    }
    // Drops every format left from before, so that no older text stays beside the new.
    EmptyClipboard();
    // Once this succeeds the system owns the memory, so it must not be freed here.
    const bool ok = SetClipboardData(format, memory) != nullptr;
    CloseClipboard();
    if (!ok) {
        std::fprintf(stderr, "clip_put: SetClipboardData failed\n");
        return 1;
    }
    return 0;
}
