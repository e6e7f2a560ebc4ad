// Stand-in for systems without a clipboard backend: there is never a
// clipboard to open, which the driver reports as such.

#include "clipboard.hpp"

BOOL OpenClipboard(HWND) { return 0; }
HANDLE GetClipboardData(UINT) { return nullptr; }
LPVOID GlobalLock(HGLOBAL) { return nullptr; }
BOOL GlobalUnlock(HGLOBAL) { return 0; }
BOOL CloseClipboard() { return 0; }
