// Which clipboard parvend reads on Linux, decided each time it runs:
//   - a Wayland compositor, when WAYLAND_DISPLAY or WAYLAND_SOCKET names one
//     that answers and offers a data-control manager;
//   - otherwise the X server that DISPLAY names (X11 desktops, and Wayland
//     desktops without data-control, whose Xwayland clipboard follows theirs);
//   - otherwise none: the clipboard cannot be opened.
// No default socket is ever tried: with neither variable set, parvend is not
// in a graphical session and must say so rather than guess.

#include "clipboard.hpp"
#include "linux_backends.hpp"

#include <cstdlib>

namespace {

namespace lc = linux_clipboard;

// The calls of one backend; the session in use is one of these, or none.
struct Backend {
    lc::OpenResult (*open)();
    bool (*fetch)();
    char* (*text)();
    void (*close)();
};
const Backend kWayland{lc::wayland::Open, lc::wayland::Fetch, lc::wayland::Text, lc::wayland::Close};
const Backend kX11{lc::x11::Open, lc::x11::Fetch, lc::x11::Text, lc::x11::Close};

const Backend* g_backend = nullptr;

// A server that once let the bound pass is not asked again in this run: the
// caller's retries are for a busy clipboard, and each would cost the whole
// bound once more.
bool g_unresponsive = false;

// Stands for the fetched text; the driver only hands it back to us.
int g_handle;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Opened or Unresponsive end the search; Absent lets the next one be tried.
bool Settled(const Backend& backend)
{
    const lc::OpenResult result = backend.open();
    if (result == lc::OpenResult::Opened)
        g_backend = &backend;
    else if (result == lc::OpenResult::Unresponsive)
        g_unresponsive = true;
    return result != lc::OpenResult::Absent;
}

} // namespace

BOOL OpenClipboard(HWND)
{
    if (g_backend || g_unresponsive)
        return 0;
    if ((IsSet("WAYLAND_DISPLAY") || IsSet("WAYLAND_SOCKET")) && Settled(kWayland))
        return g_backend != nullptr;
    if (IsSet("DISPLAY") && Settled(kX11))
        return g_backend != nullptr;
    return 0;
}

HANDLE GetClipboardData(UINT format)
{
    if (format != CF_TEXT || !g_backend || !g_backend->fetch())
        return nullptr;
    return &g_handle;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (memory != &g_handle || !g_backend)
        return nullptr;
    return g_backend->text();
}

BOOL GlobalUnlock(HGLOBAL) { return 1; }

BOOL CloseClipboard()
{
    if (!g_backend)
        return 0;
    g_backend->close();
    g_backend = nullptr;
    return 1;
}
