// The floor for parvend.exe's output under Wine: the same clipboard work
// (open, CF_TEXT, lock, measure), then the bytes as they are, with WriteFile
// in 1 MiB blocks straight to the standard output handle. No copy, no
// conversion, no C library stream.

#include <windows.h>

#include <cstring>

int main()
{
    if (!OpenClipboard(nullptr))
        return 1;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
    if (!text) {
        CloseClipboard();
        return 1;
    }
    const size_t size = std::strlen(text);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    int status = 0;
    for (size_t done = 0; done < size && status == 0;) {
        const DWORD block = static_cast<DWORD>(size - done < (1u << 20) ? size - done : 1u << 20);
        DWORD written = 0;
        if (!WriteFile(out, text + done, block, &written, nullptr) || written == 0)
            status = 2;
        done += written;
    }
    GlobalUnlock(data);
    CloseClipboard();
    return status;
}
