#pragma once

// The two clipboards parvend reads on Linux. Each backend holds at most one
// session; clipboard_linux.cpp picks the backend when parvend runs and puts
// it behind the Windows names.

namespace linux_clipboard {

enum class OpenResult {
    Opened,
    Absent,      // nothing to talk to: no server, or one without what we need
    Unresponsive // a server that did not answer in time
};

// The calls of one backend, each over the one session it holds. fetch: false
// when there is no text. text: the NUL-terminated text, or null when it could
// not be brought over whole. close: ends the session.
struct Backend {
    const char* name;
    OpenResult (*open)();
    bool (*fetch)();
    char* (*text)();
    void (*close)();
};

namespace wayland {
extern const Backend kBackend; // clipboard_wayland.cpp
}
namespace x11 {
extern const Backend kBackend; // clipboard_x11.cpp
}

} // namespace linux_clipboard
