// The clipboard on X11: the CLIPBOARD selection, read as an ICCCM requestor
// over xcb.
//
//   Open   connects to $DISPLAY (connect.cpp) and makes an unmapped
//          window of our own to receive the text on.
//   Fetch  asks the owner for each asked type of kX11TextTypes in turn and brings the
//          first text it gives over (transfer.cpp). False when there is
//          no owner or it refuses every one of them.
//   Text   the text, NUL-terminated UTF-8; null when the transfer failed
//          (owner silent, stalled or dead, connection lost).
//   Close  drops the window and the connection.
//
// The selection is never owned and nothing but our own window's property is
// ever changed, so the clipboard is left exactly as it was.

#include "atoms.hpp"
#include "connect.hpp"
#include "library.hpp"
#include "link.hpp"
#include "linux/backends.hpp"
#include "linux/diagnostics.hpp"
#include "linux/text_buffer.hpp"
#include "owner_watch.hpp"
#include "transfer.hpp"
#include "watchdog.hpp"

#include <cstring>
#include <memory>

namespace linux_clipboard::x11 {

namespace {

class Session : public SessionText {
public:
    static OpenResult Connect(std::unique_ptr<Session>& out)
    {
        int screen_number = 0;
        OpenResult why_not = OpenResult::Absent;
        auto watchdog = std::make_unique<Watchdog>();
        xcb_connection_t* connection = ConnectToServer(*watchdog, screen_number, why_not);
        if (!connection)
            return why_not;
        std::unique_ptr<Session> session(new Session(std::move(watchdog), connection));
        if (!session->Setup(screen_number)) {
            const bool silent = session->link_.TimedOut();
            Debug("the X server %s", silent ? "stopped answering during set-up" : "has no usable screen");
            return silent ? OpenResult::Unresponsive : OpenResult::Absent;
        }
        out = std::move(session);
        return OpenResult::Opened;
    }

    ~Session()
    {
        if (window_ != XCB_NONE && !link_.Broken())
            xcb_destroy_window(link_.Get(), window_);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Brings the text over; false when there is none.
    bool Fetch()
    {
        Transfer transfer(link_, xfixes_, window_, atoms_, text);
        const Outcome outcome = transfer.Run();
        failed = outcome == Outcome::Failed;
        if (outcome == Outcome::Text)
            TellArrived("X11", text.size(), transfer.Sent());
        return outcome != Outcome::Refused;
    }

private:
    Session(std::unique_ptr<Watchdog> watchdog, xcb_connection_t* connection)
        : watchdog_(std::move(watchdog))
        , link_(connection, *watchdog_)
        , xfixes_(connection)
    {
    }

    bool Setup(int screen_number)
    {
        xcb_connection_t* c = link_.Get();
        xcb_intern_atom_cookie_t cookies[kAtomCount];
        for (int i = 0; i < kAtomCount; ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(Atoms::Name(i))), Atoms::Name(i));
        for (int i = 0; i < kAtomCount; ++i) {
            Reply<xcb_intern_atom_reply_t> reply(link_.Await<xcb_intern_atom_reply_t>(cookies[i]));
            if (!reply)
                return false;
            atoms_.id[i] = reply->atom;
        }

        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen_number && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;

        // PropertyChange must be selected before any conversion, or the first
        // INCR chunk could be announced before we listen.
        window_ = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c,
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

    std::unique_ptr<Watchdog> watchdog_; // outlives the connection it guards
    ServerLink link_;
    XFixesQuery xfixes_; // answered with the atoms, for the owner watch
    xcb_window_t window_ = XCB_NONE;
    Atoms atoms_;
};

} // namespace

const Backend kBackend = SessionBackend<Session>::Named("X11");

} // namespace linux_clipboard::x11
