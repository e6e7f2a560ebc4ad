#pragma once

// Watching the clipboard's owner through XFixes, so that its death in the
// middle of a transfer is noticed at once instead of by the bound. Without
// XFixes nothing is reported and only the bound speaks.

#include "x11_library.hpp"
#include "x11_link.hpp"

namespace linux_clipboard::x11 {

class OwnerWatch {
public:
    // Asks for reports on `selection` to `window`. XFixes serves a client
    // only after the version handshake, so the query goes first, in the same
    // batch; its answer is collected by Follow. The extension must have been
    // prefetched on the link.
    OwnerWatch(ServerLink& link, xcb_window_t window, xcb_atom_t selection);

    // From now on the reports are about `owner`, the one asked for the text.
    void Follow(xcb_window_t owner);

    // True when the event says that the owner we are reading from is gone.
    bool OwnerLost(const xcb_generic_event_t* event);

private:
    ServerLink& link_;
    xcb_atom_t selection_;
    bool present_ = false;
    int first_event_ = -1;
    int event_base_ = -1; // set once XFixes is ready to report
    xcb_xfixes_query_version_cookie_t version_{};
    xcb_window_t owner_ = XCB_NONE;
    bool handed_over_ = false; // the selection went to another owner mid-transfer
};

} // namespace linux_clipboard::x11
