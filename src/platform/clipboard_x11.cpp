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
#include <xcb/xcbext.h> // xcb_poll_for_reply: waiting for a reply with a bound
#include <xcb/xfixes.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// Whether the X server answers a new connection, as far as we can tell in
// the bound. A server that another client holds grabbed (a hung window
// manager or screen locker) or that is stopped accepts the connection but
// never answers its set-up, and xcb waits for that answer without a bound.
// So a connection of our own, offering no credentials, goes first: any
// answer, a refusal included, shows the server is serving; then xcb
// connects for real.
enum class Probe { Answers, Silent, Unknown };

int ConnectTo(const sockaddr* address, socklen_t length, Clock::time_point deadline)
{
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, address, length) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int error = 0;
        socklen_t size = sizeof error;
        if (left > 0 && poll(&p, 1, static_cast<int>(left)) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

// A socket to the display that DISPLAY names when it is a local one, as xcb
// reaches it on Linux: the abstract, then the file-system socket. Displays
// over TCP are left to xcb alone: there the peer may be ssh's X11
// forwarding, which would tell the user on their terminal of every
// connection that came without its credentials.
int ConnectToLocalDisplay(Clock::time_point deadline)
{
    char* host = nullptr;
    int display = 0;
    if (!xcb_parse_display(nullptr, &host, &display, nullptr))
        return -1;
    const bool local = *host == '\0' || std::strcmp(host, "unix") == 0;
    std::free(host);
    if (!local)
        return -1;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        if (path.size() + offset >= sizeof address.sun_path)
            return -1;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const int fd = ConnectTo(reinterpret_cast<const sockaddr*>(&address),
                                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size()),
                                 deadline);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

Probe ProbeServer()
{
    const Clock::time_point deadline = Clock::now() + kProgressBound;
    const int fd = ConnectToLocalDisplay(deadline);
    if (fd < 0)
        return Probe::Unknown; // xcb knows more ways to connect, and says why not
    // Set-up request: least significant byte first, protocol 11.0, no
    // authorisation. The first byte of the server's answer is enough.
    static const char kSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Probe probe = Probe::Unknown;
    if (send(fd, kSetup, sizeof kSetup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kSetup)) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        probe = left > 0 && poll(&p, 1, static_cast<int>(left)) == 1 ? Probe::Answers : Probe::Silent;
    }
    close(fd);
    return probe;
}

// xcb_connect, with standard error silenced while it runs: when the server
// refuses the connection (no or wrong credentials), xcb writes the server's
// reason straight to descriptor 2, once per try. parvend reports that failure
// on standard output like every other, and keeps standard error for a
// failure of standard output itself.
xcb_connection_t* QuietConnect(int* screen_number)
{
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = saved >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null >= 0)
        dup2(null, STDERR_FILENO);
    xcb_connection_t* connection = xcb_connect(nullptr, screen_number);
    if (null >= 0) {
        dup2(saved, STDERR_FILENO);
        close(null);
    }
    if (saved >= 0)
        close(saved);
    return connection;
}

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
        if (ProbeServer() == Probe::Silent)
            return OpenResult::Unresponsive;
        int screen_number = 0;
        xcb_connection_t* connection = QuietConnect(&screen_number);
        std::unique_ptr<Session> session(new Session(connection));
        if (xcb_connection_has_error(connection))
            return OpenResult::Absent;
        if (!session->Setup(screen_number))
            return session->timed_out_ ? OpenResult::Unresponsive : OpenResult::Absent;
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
                if (!owner)
                    return Outcome::Failed; // the connection broke or the server froze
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
        const Clock::time_point deadline = Clock::now() + kProgressBound;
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
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timed_out_ = true;
                return nullptr;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left) + 1);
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
                    DeleteProperty(notify->property);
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
