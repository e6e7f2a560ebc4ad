// The clipboard on X11: the CLIPBOARD selection, read as an ICCCM requestor
// over xcb.
//
//   Open              connects to $DISPLAY and makes an unmapped window of
//                     our own to receive the text on.
//   Fetch             asks the owner for UTF8_STRING, text/plain;charset=utf-8
//                     and STRING, in that order, and brings the first text it
//                     gives over. False when there is no owner or it refuses
//                     every one of them.
//   Text              the text, NUL-terminated UTF-8; null when the transfer
//                     failed (owner silent, stalled or dead, connection lost).
//   Close             drops the window and the connection.
//
// The selection is never owned and nothing but our own window's property is
// ever changed, so the clipboard is left exactly as it was.

#include "linux_backends.hpp"
#include "text_buffer.hpp"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long the owner may go without making progress (answering the request or
// sending the next chunk). Clipboard owners answer in milliseconds; a longer
// silence means a hung or misbehaving owner, and the caller is a script that
// must not wait on it forever.
constexpr std::chrono::milliseconds kProgressBound{2000};

// Properties are read in slices of this many 32-bit units (4 MiB), so that no
// single reply is huge. GetProperty's long-length must stay at most 0x3FFFFFFF:
// the server computes 4 x length in 32 bits.
constexpr uint32_t kSliceUnits = 1u << 20;

template <typename T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

enum class Outcome { Text, Refused, Failed };

enum Atom { kClipboard, kUtf8String, kTextPlainUtf8, kString, kIncr, kOurProperty, kAtomCount };
const char* const kAtomNames[kAtomCount] = {
    "CLIPBOARD",
    "UTF8_STRING",
    "text/plain;charset=utf-8",
    "STRING",
    "INCR",
    "PARVEND_SELECTION",
};

class Session {
public:
    // Null when no display can be reached.
    static std::unique_ptr<Session> Connect()
    {
        int screen_number = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
        std::unique_ptr<Session> session(new Session(connection));
        if (xcb_connection_has_error(connection) || !session->Setup(screen_number))
            return nullptr;
        return session;
    }

    ~Session()
    {
        if (window_ != XCB_NONE && !xcb_connection_has_error(connection_))
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_); // flushes, and accepts a broken connection
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Brings the text over; false when there is none.
    bool Fetch()
    {
        const Outcome outcome = Transfer();
        failed_ = outcome == Outcome::Failed;
        return outcome != Outcome::Refused;
    }

    char* Text() { return failed_ ? nullptr : text_.Terminated(); }

private:
    // The owner query goes out in one batch with the first conversion: on a
    // local display the round trips, not the bytes, are what a small text
    // costs. Refused: no owner, or no text from it.
    Outcome Transfer()
    {
        WatchOwner();
        const xcb_get_selection_owner_cookie_t owner_cookie = xcb_get_selection_owner(connection_, atoms_[kClipboard]);
        bool first = true;
        for (Atom target : {kUtf8String, kTextPlainUtf8, kString}) {
            if (!RequestConversion(atoms_[target]))
                return Outcome::Failed;
            if (first) {
                first = false;
                FinishXfixesHandshake();
                Reply<xcb_get_selection_owner_reply_t> owner(
                    xcb_get_selection_owner_reply(connection_, owner_cookie, nullptr));
                if (!owner)
                    return Outcome::Failed; // the connection broke
                if (owner->owner == XCB_NONE)
                    return Outcome::Refused; // the server itself refuses the conversion
                owner_ = owner->owner;
            }
            const Outcome outcome = AwaitConversion(atoms_[target]);
            if (outcome != Outcome::Refused)
                return outcome;
        }
        return Outcome::Refused;
    }

    explicit Session(xcb_connection_t* connection)
        : connection_(connection)
    {
    }

    bool Setup(int screen_number)
    {
        xcb_prefetch_extension_data(connection_, &xcb_xfixes_id);
        xcb_intern_atom_cookie_t cookies[kAtomCount];
        for (int i = 0; i < kAtomCount; ++i)
            cookies[i] =
                xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
        for (int i = 0; i < kAtomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
            if (!reply)
                return false;
            atoms_[i] = reply->atom;
        }
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            // XFixes serves a client only after the version handshake; the
            // reply is collected later, the requests behind it are ordered.
            xfixes_version_ = xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION);
            xfixes_pending_ = true;
            xfixes_first_event_ = xfixes->first_event;
        }

        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen_number && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;

        // PropertyChange must be selected before any conversion, or the first
        // INCR chunk could be announced before we listen.
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_,
                          XCB_COPY_FROM_PARENT,
                          window_,
                          screens.data->root,
                          0,
                          0,
                          1,
                          1,
                          0,
                          XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK,
                          &events);
        return true;
    }

    void FinishXfixesHandshake()
    {
        if (!xfixes_pending_)
            return;
        xfixes_pending_ = false;
        Reply<xcb_xfixes_query_version_reply_t> reply(
            xcb_xfixes_query_version_reply(connection_, xfixes_version_, nullptr));
        if (reply)
            xfixes_event_base_ = xfixes_first_event_;
    }

    // With XFixes the owner's death is reported as an event, at once, instead
    // of being found out by the time bound.
    void WatchOwner()
    {
        if (!xfixes_pending_)
            return;
        xcb_xfixes_select_selection_input(connection_,
                                          window_,
                                          atoms_[kClipboard],
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }

    // True when the event says that the owner we are reading from is gone.
    // XFixes reports on whoever owns the selection now. A new owner is not
    // the death of the one sending: a toolkit hands its text to a clipboard
    // manager as its window closes and goes on serving the transfer under
    // way. After such a hand-over the events are about somebody else, and
    // only the progress bound speaks for the sender.
    bool OwnerLost(const xcb_generic_event_t* event)
    {
        if (xfixes_event_base_ < 0 || (event->response_type & 0x7f) != xfixes_event_base_ + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != atoms_[kClipboard])
            return false;
        if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
            if (notify->owner != owner_)
                handed_over_ = true;
            return false;
        }
        return !handed_over_;
    }

    // The next event, or null when the deadline passed or the connection broke.
    xcb_generic_event_t* NextEvent(Clock::time_point deadline)
    {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                return event;
            if (xcb_connection_has_error(connection_))
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left) + 1);
        }
    }

    bool IsTextType(xcb_atom_t type) const
    {
        return type == atoms_[kUtf8String] || type == atoms_[kTextPlainUtf8] || type == atoms_[kString];
    }

    bool AppendText(xcb_atom_t type, const uint8_t* bytes, size_t length)
    {
        return type == atoms_[kString] ? text_.AppendLatin1(bytes, length) : text_.Append(bytes, length);
    }

    struct Property {
        bool ok = false; // read completely
        xcb_atom_t type = XCB_NONE;
        uint8_t format = 0;
        size_t length = 0; // bytes
    };

    // Reads our property whole, slice by slice, deleting it with the last
    // slice (the server deletes only once nothing is left after the reply).
    // Its bytes are appended to the text only when it is 8-bit text and, with
    // `expected` set, of that type; otherwise only its type and size are told.
    Property ReadProperty(xcb_atom_t expected)
    {
        Property property;
        uint32_t offset = 0;
        for (;;) {
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                connection_,
                xcb_get_property(
                    connection_, 1, window_, atoms_[kOurProperty], XCB_GET_PROPERTY_TYPE_ANY, offset, kSliceUnits),
                nullptr));
            if (!reply)
                return property;
            const size_t length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
            if (offset == 0) {
                property.type = reply->type;
                property.format = reply->format;
                if (!IsTextType(property.type) || property.format != 8 ||
                    (expected != XCB_NONE && property.type != expected)) {
                    // Not text: the rest is not needed, and a further read
                    // deletes it, which the owner may be waiting for.
                    if (reply->bytes_after)
                        DeleteProperty();
                    property.ok = true;
                    property.length = length + reply->bytes_after;
                    return property;
                }
                if (!text_.Reserve(property.type == atoms_[kString] ? 2 * (length + reply->bytes_after)
                                                                    : length + reply->bytes_after))
                    return property;
            }
            if (!AppendText(property.type, static_cast<const uint8_t*>(xcb_get_property_value(reply.get())), length))
                return property;
            property.length += length;
            if (reply->bytes_after == 0) {
                property.ok = true;
                return property;
            }
            offset += static_cast<uint32_t>(length / 4);
        }
    }

    void DeleteProperty()
    {
        xcb_delete_property(connection_, window_, atoms_[kOurProperty]);
        xcb_flush(connection_);
    }

    bool RequestConversion(xcb_atom_t target)
    {
        xcb_convert_selection(connection_, window_, atoms_[kClipboard], target, atoms_[kOurProperty], XCB_CURRENT_TIME);
        return xcb_flush(connection_) > 0;
    }

    Outcome AwaitConversion(xcb_atom_t target)
    {
        const Clock::time_point deadline = Clock::now() + kProgressBound;
        for (;;) {
            Reply<xcb_generic_event_t> event(NextEvent(deadline));
            if (!event)
                return Outcome::Failed;
            if (OwnerLost(event.get()))
                return Outcome::Failed;
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue; // including the PropertyNotify of an INCR start, which precedes this
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != window_)
                continue;
            if (notify->selection != atoms_[kClipboard] || notify->target != target) {
                // Not the answer to this request (a late one to an earlier
                // target): its property is still ours to delete.
                if (notify->property != XCB_NONE)
                    xcb_delete_property(connection_, window_, notify->property);
                continue;
            }
            if (notify->property == XCB_NONE)
                return Outcome::Refused;

            const Property property = ReadProperty(XCB_NONE);
            if (!property.ok)
                return Outcome::Failed;
            if (property.type == atoms_[kIncr])
                return Incremental();
            return IsTextType(property.type) && property.format == 8 ? Outcome::Text : Outcome::Refused;
        }
    }

    // The owner sends the text in chunks, each announced by a new value of our
    // property and acknowledged by deleting it; a zero-length chunk ends it.
    // The INCR value is only a lower bound on the size, and some owners write
    // nothing useful there, so it is not used.
    Outcome Incremental()
    {
        xcb_atom_t type = XCB_NONE;
        Clock::time_point deadline = Clock::now() + kProgressBound;
        for (;;) {
            Reply<xcb_generic_event_t> event(NextEvent(deadline));
            if (!event || OwnerLost(event.get()))
                return Outcome::Failed;
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window != window_ || notify->atom != atoms_[kOurProperty] ||
                notify->state != XCB_PROPERTY_NEW_VALUE)
                continue;

            // Reading deletes the chunk, which is the owner's cue for the next.
            const Property chunk = ReadProperty(type);
            if (!chunk.ok)
                return Outcome::Failed;
            // Already read and deleted: the notice of an owner that wrote the
            // chunk in two requests, or withdrew and rewrote it. The end is a
            // zero-length property of a text type, never an absent one.
            if (chunk.type == XCB_NONE)
                continue;
            if (chunk.length == 0)
                return Outcome::Text; // the end
            if (!IsTextType(chunk.type) || chunk.format != 8 || (type != XCB_NONE && chunk.type != type))
                return Outcome::Failed; // a chunk of another type breaks the transfer
            type = chunk.type;
            deadline = Clock::now() + kProgressBound;
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t owner_ = XCB_NONE;
    xcb_atom_t atoms_[kAtomCount] = {};
    int xfixes_event_base_ = -1; // set once XFixes is ready to report
    int xfixes_first_event_ = -1;
    bool xfixes_pending_ = false;
    bool handed_over_ = false; // the selection went to another owner mid-transfer
    xcb_xfixes_query_version_cookie_t xfixes_version_{};
    TextBuffer text_;
    bool failed_ = false;
};

std::unique_ptr<Session> g_session;

} // namespace

namespace linux_clipboard::x11 {

OpenResult Open()
{
    g_session = Session::Connect();
    return g_session ? OpenResult::Opened : OpenResult::Absent;
}

bool Fetch() { return g_session && g_session->Fetch(); }

char* Text() { return g_session ? g_session->Text() : nullptr; }

void Close() { g_session.reset(); }

} // namespace linux_clipboard::x11
