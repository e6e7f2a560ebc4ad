// Which clipboard parvend reads on Linux, decided each time it runs:
//   - a Wayland compositor, when WAYLAND_SOCKET or WAYLAND_DISPLAY names one
//     that answers and offers a data-control manager;
//   - otherwise the X server that DISPLAY names (X11 desktops, and Wayland
//     desktops without data-control, whose Xwayland clipboard follows theirs);
//   - otherwise none: the clipboard cannot be opened.
// When the Wayland clipboard holds no text and DISPLAY is set, the X11
// clipboard is read after all: a text copied with a windowless X11 tool
// (xclip, xsel) reaches only that one on most Wayland desktops.
// No default socket is ever tried: with neither variable set, parvend is not
// in a graphical session and must say so rather than guess.

#include "platform/clipboard.hpp"
#include "backends.hpp"
#include "bound.hpp"
#include "diagnostics.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace lc = linux_clipboard;

using lc::Backend;
const Backend& kWayland = lc::wayland::kBackend;
const Backend& kX11 = lc::x11::kBackend;

// The clipboard is open from a successful OpenClipboard to CloseClipboard;
// the backend in use may change in between (from Wayland to X11), or be
// none when the fallback could not be opened.
bool g_open = false;
const Backend* g_backend = nullptr;

// Stands for the fetched text; the driver only hands it back to us.
int g_handle;

const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

const char* Shown(const char* value) { return value ? value : "(unset)"; }

lc::OpenResult Open(const Backend& backend)
{
    const lc::OpenResult result = backend.open();
    if (result == lc::OpenResult::Opened) {
        g_backend = &backend;
        g_open = true;
        lc::Debug("reading the %s clipboard", backend.name);
    }
    return result;
}

// A descriptor of ours must never take the number of standard input, output
// or error: with one of them closed, the next socket would, and a write
// meant for standard output or the account would go into the protocol. A
// closed one is opened on /dev/null, read-only for standard output, so that
// a write to it fails as it did.
void KeepStandardStreamsTaken()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) { // open takes the lowest free number, this one
            dup2(null, fd);
            close(null);
        }
    }
}

} // namespace

// Every failure to open is final here: nothing holds a Linux clipboard the
// way a Windows program holds its clipboard open, and each try at a server
// that did not answer would cost the whole bound again.
int ClipboardOpenTries() { return 1; }

// Both backends ask for UTF-8 and turn Latin-1 into it.
bool ClipboardTextIsUtf8() { return true; }

BOOL OpenClipboard(HWND)
{
    if (g_open)
        return 0;
    KeepStandardStreamsTaken();
    const char* wayland_display = Variable("WAYLAND_DISPLAY");
    const char* wayland_socket = Variable("WAYLAND_SOCKET");
    const char* display = Variable("DISPLAY");
    lc::Debug("WAYLAND_SOCKET=%s WAYLAND_DISPLAY=%s DISPLAY=%s XDG_RUNTIME_DIR=%s",
              Shown(wayland_socket),
              Shown(wayland_display),
              Shown(display),
              Shown(Variable("XDG_RUNTIME_DIR")));
    if (wayland_display || wayland_socket) {
        switch (Open(kWayland)) {
        case lc::OpenResult::Opened:
            return 1;
        case lc::OpenResult::Unresponsive:
            // Xwayland would be served by the same frozen compositor.
            lc::Debug("the compositor does not answer: the clipboard cannot be opened");
            return 0;
        case lc::OpenResult::Absent:
            lc::Debug("no Wayland clipboard%s", display ? "; trying X11" : "");
            break;
        }
    }
    if (display && Open(kX11) == lc::OpenResult::Opened)
        return 1;
    if (!display && !wayland_display && !wayland_socket)
        lc::Debug("neither WAYLAND_DISPLAY nor DISPLAY is set: this is no graphical session, so there is no clipboard");
    else
        lc::Debug("no clipboard could be opened");
    return 0;
}

HANDLE GetClipboardData(UINT format)
{
    if (format != CF_TEXT || !g_backend)
        return nullptr;
    if (g_backend->fetch())
        return &g_handle;
    if (g_backend == &kWayland && Variable("DISPLAY")) {
        lc::Debug("no text on the Wayland clipboard; looking at the X11 clipboard");
        g_backend->close();
        g_backend = nullptr;
        // Whatever keeps the X11 clipboard from being read, the user meets
        // a clipboard without text.
        const lc::OpenResult x11 = Open(kX11);
        if (x11 == lc::OpenResult::Opened && g_backend->fetch())
            return &g_handle;
        if (x11 == lc::OpenResult::Unresponsive)
            lc::Debug("the X server did not answer within %g s: only the Wayland clipboard was read, and it holds no "
                      "text",
                      lc::BoundSeconds());
        else if (x11 == lc::OpenResult::Absent)
            lc::Debug("the X11 clipboard cannot be read: only the Wayland clipboard was read, and it holds no text");
    }
    lc::Debug("no text on the clipboard: standard output carries the no-text message");
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (memory != &g_handle || !g_backend)
        return nullptr;
    char* text = g_backend->text();
    if (!text)
        lc::Debug("the text did not arrive whole: standard output carries \"failed to GlobalLock()\"");
    else if (text == lc::kShortOfMemory)
        lc::Debug("no memory for the text: standard output carries the memory message");
    return text;
}

// `locked` is what GlobalLock gave: the backend's own buffer, which is the
// process's own, so it becomes the driver's text as it is and a large text
// is held once; or the mark that memory for the text ran out.
bool TakeClipboardText(ClipboardText& text, const char* locked)
{
    if (locked == lc::kShortOfMemory || !g_backend)
        return false;
    text = g_backend->take();
    // The text ends at its first NUL, as a copy of it would.
    if (const void* nul = std::memchr(text.data(), 0, text.size()))
        text.resize(static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    return true;
}

BOOL GlobalUnlock(HGLOBAL) { return 1; }

BOOL CloseClipboard()
{
    if (!g_open)
        return 0;
    if (g_backend)
        g_backend->close();
    g_backend = nullptr;
    g_open = false;
    return 1;
}
