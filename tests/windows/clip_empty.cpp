// Test helper: leaves the clipboard with no data at all.

#include <windows.h>

#include <cstdio>

int main()
{
    if (!OpenClipboard(nullptr)) {
        std::fprintf(stderr, "clip_empty: cannot open the clipboard\n");
        return 1;
    }
    EmptyClipboard();
    CloseClipboard();
    return 0;
}
