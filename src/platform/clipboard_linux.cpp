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

enum class Backend { None, Wayland, X11 };
Backend g_backend = Backend::None;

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
bool Settled(lc::OpenResult result, Backend backend)
{
    if (result == lc::OpenResult::Opened)
        g_backend = backend;
    else if (result == lc::OpenResult::Unresponsive)
        g_unresponsive = true;
    return result != lc::OpenResult::Absent;
}

} // namespace

BOOL OpenClipboard(HWND)
{
    if (g_backend != Backend::None || g_unresponsive)
        return 0;
    if ((IsSet("WAYLAND_DISPLAY") || IsSet("WAYLAND_SOCKET")) && Settled(lc::wayland::Open(), Backend::Wayland))
        return g_backend != Backend::None;
    if (IsSet("DISPLAY") && Settled(lc::x11::Open(), Backend::X11))
        return g_backend != Backend::None;
    return 0;
}

HANDLE GetClipboardData(UINT format)
{
    if (format != CF_TEXT)
        return nullptr;
    const bool fetched = g_backend == Backend::Wayland ? lc::wayland::Fetch()
        : g_backend == Backend::X11                    ? lc::x11::Fetch()
                                                       : false;
    return fetched ? &g_handle : nullptr;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (memory != &g_handle)
        return nullptr;
    return g_backend == Backend::Wayland ? lc::wayland::Text() : g_backend == Backend::X11 ? lc::x11::Text() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL) { return 1; }

BOOL CloseClipboard()
{
    if (g_backend == Backend::Wayland)
        lc::wayland::Close();
    else if (g_backend == Backend::X11)
        lc::x11::Close();
    const bool was_open = g_backend != Backend::None;
    g_backend = Backend::None;
    return was_open;
}
