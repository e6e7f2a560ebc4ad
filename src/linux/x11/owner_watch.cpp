#include "owner_watch.hpp"

namespace linux_clipboard::x11 {

namespace {

constexpr char kName[] = "XFIXES";

} // namespace

XFixesQuery::XFixesQuery(xcb_connection_t* c)
{
    xcb_prefetch_extension_data(c, xfixes_extension);
    copy_ = xcb_query_extension(c, sizeof kName - 1, kName);
}

const xcb_query_extension_reply_t* XFixesQuery::Answer(ServerLink& link)
{
    if (!asked_) {
        asked_ = true;
        if (link.Await<xcb_query_extension_reply_t>(copy_))
            answer_ = xcb_get_extension_data(link.Get(), xfixes_extension);
    }
    return answer_;
}

OwnerWatch::OwnerWatch(ServerLink& link, XFixesQuery& query, xcb_window_t window, xcb_atom_t selection)
    : link_(link)
    , selection_(selection)
{
    const xcb_query_extension_reply_t* xfixes = query.Answer(link);
    if (!xfixes || !xfixes->present)
        return;
    present_ = true;
    first_event_ = xfixes->first_event;
    version_ = xcb_xfixes_query_version(link.Get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
    xcb_xfixes_select_selection_input(link.Get(),
                                      window,
                                      selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
}

void OwnerWatch::Follow(xcb_window_t owner)
{
    owner_ = owner;
    if (!present_ || event_base_ >= 0)
        return;
    if (link_.Await<xcb_xfixes_query_version_reply_t>(version_))
        event_base_ = first_event_;
}

// XFixes reports on whoever owns the selection now. A new owner is not the
// death of the one sending: a toolkit hands its text to a clipboard manager
// as its window closes and goes on serving the transfer under way. After
// such a hand-over the events are about somebody else, and only the bound
// speaks for the sender.
bool OwnerWatch::OwnerLost(const xcb_generic_event_t* event)
{
    if (event_base_ < 0 || (event->response_type & 0x7f) != event_base_ + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_)
        return false;
    if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
        if (notify->owner != owner_)
            handed_over_ = true;
        return false;
    }
    return !handed_over_;
}

} // namespace linux_clipboard::x11
