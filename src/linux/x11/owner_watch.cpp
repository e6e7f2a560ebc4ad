#include "owner_watch.hpp"

#include <cstdint>
#include <sys/uio.h>

namespace linux_clipboard::x11 {

namespace {

constexpr char kName[] = "XFIXES";

// The extension as xcb keeps track of it: by name, with an id of xcb's.
xcb_extension_t g_xfixes = {kName, 0};

// The two requests, laid out as the XFixes protocol has them; xcb fills in
// the major opcode and the length.
struct QueryVersionRequest {
    uint8_t major_opcode;
    uint8_t minor_opcode;
    uint16_t length;
    uint32_t client_major_version;
    uint32_t client_minor_version;
};
static_assert(sizeof(QueryVersionRequest) == 12);

struct SelectSelectionInputRequest {
    uint8_t major_opcode;
    uint8_t minor_opcode;
    uint16_t length;
    uint32_t window;
    uint32_t selection;
    uint32_t event_mask;
};
static_assert(sizeof(SelectSelectionInputRequest) == 16);

// Sends one request of ours: xcb wants two free slots before the parts and
// the padding after them.
template <typename Request>
unsigned Send(xcb_connection_t* c, const Request& request, uint8_t opcode, bool has_reply)
{
    iovec parts[4] = {};
    parts[2].iov_base = const_cast<Request*>(&request);
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = (4 - sizeof request % 4) % 4;
    const xcb_protocol_request_t protocol{2, &g_xfixes, opcode, has_reply ? uint8_t{0} : uint8_t{1}};
    return xcb_send_request(c, has_reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

} // namespace

XFixesQuery::XFixesQuery(xcb_connection_t* c)
{
    xcb_prefetch_extension_data(c, &g_xfixes);
    copy_ = xcb_query_extension(c, sizeof kName - 1, kName);
}

const xcb_query_extension_reply_t* XFixesQuery::Answer(ServerLink& link)
{
    if (!asked_) {
        asked_ = true;
        if (link.Await<xcb_query_extension_reply_t>(copy_))
            answer_ = xcb_get_extension_data(link.Get(), &g_xfixes);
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
    // The version handshake first: XFixes serves a client only after it.
    // Selection events came with version 1.
    const QueryVersionRequest version{0, XCB_XFIXES_QUERY_VERSION, 0, 1, 0};
    version_ = xcb_xfixes_query_version_cookie_t{Send(link.Get(), version, XCB_XFIXES_QUERY_VERSION, true)};
    const SelectSelectionInputRequest select{0,
                                             XCB_XFIXES_SELECT_SELECTION_INPUT,
                                             0,
                                             window,
                                             selection,
                                             XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                 XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE};
    Send(link.Get(), select, XCB_XFIXES_SELECT_SELECTION_INPUT, false);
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
