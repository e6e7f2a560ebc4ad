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

#include "bound.hpp"
#include "diagnostics.hpp"
#include "linux_backends.hpp"
#include "text_buffer.hpp"
#include "x11_connect.hpp"

#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply: waiting for a reply with a bound
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <poll.h>

namespace {

using linux_clipboard::BoundFromNow;
using linux_clipboard::Clock;
using linux_clipboard::Debug;
using linux_clipboard::PollTimeout;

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
    static linux_clipboard::OpenResult Connect(std::unique_ptr<Session>& out)
    {
        using linux_clipboard::OpenResult;
        int screen_number = 0;
        OpenResult why_not = OpenResult::Absent;
        xcb_connection_t* connection = linux_clipboard::x11::ConnectToServer(screen_number, why_not);
        if (!connection)
            return why_not;
        std::unique_ptr<Session> session(new Session(connection));
        if (!session->Setup(screen_number)) {
            Debug("the X server %s", session->timed_out_ ? "stopped answering during set-up" : "has no usable screen");
            return session->timed_out_ ? OpenResult::Unresponsive : OpenResult::Absent;
        }
        out = std::move(session);
        return OpenResult::Opened;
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
        if (outcome == Outcome::Text)
            Debug("X11: %zu bytes of text arrived", text_.Size());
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
                Reply<xcb_get_selection_owner_reply_t> owner(Await<xcb_get_selection_owner_reply_t>(owner_cookie));
                if (!owner) {
                    Debug("X11: the server did not say who owns CLIPBOARD");
                    return Outcome::Failed; // the connection broke or the server froze
                }
                if (owner->owner == XCB_NONE) {
                    Debug("X11: nobody owns CLIPBOARD");
                    return Outcome::Refused; // the server itself refuses the conversion
                }
                owner_ = owner->owner;
                Debug("X11: CLIPBOARD is owned by window 0x%x", owner_);
            }
            const Outcome outcome = AwaitConversion(atoms_[target]);
            if (outcome != Outcome::Refused) {
                if (outcome == Outcome::Text)
                    Debug("X11: the owner sent the text as %s", kAtomNames[target]);
                return outcome;
            }
            Debug("X11: the owner gives no %s", kAtomNames[target]);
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
            Reply<xcb_intern_atom_reply_t> reply(Await<xcb_intern_atom_reply_t>(cookies[i]));
            if (!reply)
                return false;
            atoms_[i] = reply->atom;
        }
        // The extension query went out before the atoms, so its answer is
        // here too and this does not wait.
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
        Reply<xcb_xfixes_query_version_reply_t> reply(Await<xcb_xfixes_query_version_reply_t>(xfixes_version_));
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

    // The reply to a request, waiting at most the bound for it; null on an X
    // error, a broken connection or a server that stays silent (timed_out_).
    // xcb's own reply functions would wait for ever.
    template <typename T, typename Cookie>
    T* Await(Cookie cookie)
    {
        const Clock::time_point deadline = BoundFromNow();
        xcb_flush(connection_);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(connection_, cookie.sequence, &reply, &error)) {
                std::free(error);
                return static_cast<T*>(reply);
            }
            if (xcb_connection_has_error(connection_))
                return nullptr;
            const int timeout = PollTimeout(deadline);
            if (timeout == 0) {
                timed_out_ = true;
                return nullptr;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, timeout);
        }
    }

    // The next event, or null when the deadline passed or the connection broke.
    xcb_generic_event_t* NextEvent(Clock::time_point deadline)
    {
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                return event;
            if (xcb_connection_has_error(connection_))
                return nullptr;
            const int timeout = PollTimeout(deadline);
            if (timeout == 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, timeout);
        }
    }

    const char* TargetName(xcb_atom_t target) const
    {
        for (int i = 0; i < kAtomCount; ++i)
            if (atoms_[i] == target)
                return kAtomNames[i];
        return "?";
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
            Reply<xcb_get_property_reply_t> reply(Await<xcb_get_property_reply_t>(xcb_get_property(
                connection_, 1, window_, atoms_[kOurProperty], XCB_GET_PROPERTY_TYPE_ANY, offset, kSliceUnits)));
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
                        DeleteProperty(atoms_[kOurProperty]);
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

    // Flushed at once: the owner may be waiting for the deletion.
    void DeleteProperty(xcb_atom_t property)
    {
        xcb_delete_property(connection_, window_, property);
        xcb_flush(connection_);
    }

    bool RequestConversion(xcb_atom_t target)
    {
        xcb_convert_selection(connection_, window_, atoms_[kClipboard], target, atoms_[kOurProperty], XCB_CURRENT_TIME);
        return xcb_flush(connection_) > 0;
    }

    Outcome AwaitConversion(xcb_atom_t target)
    {
        const Clock::time_point deadline = BoundFromNow();
        for (;;) {
            Reply<xcb_generic_event_t> event(NextEvent(deadline));
            if (!event) {
                Debug("X11: no answer to the request for %s within the bound, or the connection broke",
                      TargetName(target));
                return Outcome::Failed;
            }
            if (OwnerLost(event.get())) {
                Debug("X11: the owner went away before it answered");
                return Outcome::Failed;
            }
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                continue; // including the PropertyNotify of an INCR start, which precedes this
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor != window_)
                continue;
            if (notify->selection != atoms_[kClipboard] || notify->target != target) {
                // Not the answer to this request (a late one to an earlier
                // target): its property is still ours to delete.
                if (notify->property != XCB_NONE)
                    DeleteProperty(notify->property);
                continue;
            }
            if (notify->property == XCB_NONE)
                return Outcome::Refused;

            const Property property = ReadProperty(XCB_NONE);
            if (!property.ok) {
                Debug("X11: the answer could not be read whole");
                return Outcome::Failed;
            }
            if (property.type == atoms_[kIncr]) {
                Debug("X11: the owner sends the text in chunks (INCR)");
                return Incremental();
            }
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
        Clock::time_point deadline = BoundFromNow();
        for (;;) {
            Reply<xcb_generic_event_t> event(NextEvent(deadline));
            if (!event) {
                Debug("X11: no chunk within the bound after %zu bytes, or the connection broke", text_.Size());
                return Outcome::Failed;
            }
            if (OwnerLost(event.get())) {
                Debug("X11: the owner went away after %zu bytes", text_.Size());
                return Outcome::Failed;
            }
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window != window_ || notify->atom != atoms_[kOurProperty] ||
                notify->state != XCB_PROPERTY_NEW_VALUE)
                continue;

            // Reading deletes the chunk, which is the owner's cue for the next.
            const Property chunk = ReadProperty(type);
            if (!chunk.ok) {
                Debug("X11: a chunk could not be read whole");
                return Outcome::Failed;
            }
            // Already read and deleted: the notice of an owner that wrote the
            // chunk in two requests, or withdrew and rewrote it. The end is a
            // zero-length property of a text type, never an absent one.
            if (chunk.type == XCB_NONE)
                continue;
            if (chunk.length == 0)
                return Outcome::Text; // the end
            if (!IsTextType(chunk.type) || chunk.format != 8 || (type != XCB_NONE && chunk.type != type)) {
                Debug("X11: a chunk of another type broke the transfer");
                return Outcome::Failed;
            }
            type = chunk.type;
            deadline = BoundFromNow();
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
    bool timed_out_ = false; // the server left a reply unanswered for the bound
};

std::unique_ptr<Session> g_session;

} // namespace

namespace linux_clipboard::x11 {

OpenResult Open() { return Session::Connect(g_session); }

bool Fetch() { return g_session && g_session->Fetch(); }

char* Text() { return g_session ? g_session->Text() : nullptr; }

void Close() { g_session.reset(); }

} // namespace linux_clipboard::x11
