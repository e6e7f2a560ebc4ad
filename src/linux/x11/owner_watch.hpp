#pragma once

// Watching the clipboard's owner through XFixes, so that its death in the
// middle of a transfer is noticed at once instead of by the bound. Without
// XFixes nothing is reported and only the bound speaks.

#include "library.hpp"
#include "link.hpp"

namespace linux_clipboard::x11 {

// Whether the server has XFixes. Asked with the session's first requests,
// so that the answer costs no round trip of its own; the watch takes the
// question, so that it cannot be left unasked. xcb's requests of the
// extension look its answer up without a bound, so a copy of the question
// follows xcb's own, and once the copy's answer is here (waited for with
// the bound) xcb's is too.
class XFixesQuery {
public:
    explicit XFixesQuery(xcb_connection_t* c);

    // The extension's answer, or null when it is absent or the server did not
    // answer within the bound.
    const xcb_query_extension_reply_t* Answer(ServerLink& link);

private:
    xcb_query_extension_cookie_t copy_;
    bool asked_ = false;
    const xcb_query_extension_reply_t* answer_ = nullptr;
};

class OwnerWatch {
public:
    // Asks for reports on `selection` to `window`. XFixes serves a client
    // only after the version handshake, so the query goes first, in the same
    // batch; its answer is collected by Follow.
    OwnerWatch(ServerLink& link, XFixesQuery& xfixes, xcb_window_t window, xcb_atom_t selection);

    // From now on the reports are about `owner`, the one asked for the text.
    void Follow(xcb_window_t owner);

    // Whether an owner that goes away will be seen at once: XFixes reports.
    bool Watching() const { return event_base_ >= 0; }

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
