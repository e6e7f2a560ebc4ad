// Test helper: holds the clipboard open for MILLISECONDS, then lets it go.
//   clip_hold MILLISECONDS MARKER_FILE
// The marker file is created once the clipboard is held. A real window owns
// the open clipboard: Wine lets a second OpenClipboard(NULL) succeed while
// the first was also made with a null owner.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: clip_hold MILLISECONDS MARKER_FILE\n");
        return 2;
    }
    HWND window = CreateWindowExA(0, "STATIC", "clip_hold", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window || !OpenClipboard(window)) {
        std::fprintf(stderr, "clip_hold: cannot hold the clipboard\n");
        return 1;
    }
    if (std::FILE* marker = std::fopen(argv[2], "wb"))
        std::fclose(marker);
    Sleep(static_cast<DWORD>(std::atol(argv[1])));
    CloseClipboard();
    DestroyWindow(window);
    return 0;
}
