// The clipboard on Wayland, read through a data-control manager: the
// standard ext_data_control_manager_v1 where the compositor has it, else
// wlroots' zwlr_data_control_manager_v1 (sway and other wlroots compositors,
// KDE Plasma). The two have the same requests, events and argument types, so
// one path serves both with the interface descriptions of either.
//
//   Open   connects to the compositor that WAYLAND_DISPLAY (or WAYLAND_SOCKET)
//          names and binds the first seat's data-control device; the current
//          selection arrives as an offer with its MIME types. Absent when the
//          compositor cannot be reached or has no data-control manager.
//   Fetch  picks the first text type the offer has and receives it through a
//          pipe. False when there is no selection or no text type.
//   Text   the text; null when the owner went silent for the progress bound,
//          the selection changed or went away before the end, or the
//          connection broke.
//   Close  destroys every object and disconnects.
//
// The selection is never set or cleared.

#include "bound.hpp"
#include "diagnostics.hpp"
#include "linux_backends.hpp"
#include "text_buffer.hpp"
#include "wayland_socket.hpp"

#include "ext-data-control-client-protocol.h"
#include "wlr-data-control-client-protocol.h"
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

namespace lc = linux_clipboard;
using lc::BoundFromNow;
using lc::Clock;
using lc::Debug;

// The text types, best first. STRING is ISO Latin-1 (as on X11, whose names
// Xwayland and many clients offer here too); the rest are UTF-8 in practice.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"};
constexpr unsigned kLatin1Type = 4;
constexpr unsigned kTextTypeCount = sizeof kTextTypes / sizeof kTextTypes[0];

// One path for both protocols: the generated wlroots names are used for the
// opcodes and listener layouts, the interface descriptions are chosen when
// the manager is bound. These must agree for that to hold.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
static_assert(sizeof(ext_data_control_device_v1_listener) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(ext_data_control_offer_v1_listener) == sizeof(zwlr_data_control_offer_v1_listener));

struct Protocol {
    const char* manager_name;
    const wl_interface* manager;
    const wl_interface* device;
};
const Protocol kExt{
    "ext_data_control_manager_v1", &ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface};
const Protocol kWlr{
    "zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface};

// Every proxy is one of these; events on a proxy without a listener are
// dropped by the library, which is what we want for the seat.
struct ProxyDeleter {
    void operator()(wl_proxy* proxy) const { wl_proxy_destroy(proxy); }
};
using Proxy = std::unique_ptr<wl_proxy, ProxyDeleter>;

// Sends the protocol's destroy request, which also frees the proxy.
void DestroyRequest(wl_proxy* proxy, uint32_t opcode)
{
    if (proxy)
        wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

template <typename Listener>
void AddListener(wl_proxy* proxy, const Listener& listener, void* data)
{
    // The library reads the table as an array of function pointers.
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)()>(const_cast<Listener*>(&listener)), data);
}

class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct Offer {
    explicit Offer(wl_proxy* offer)
        : proxy(offer)
    {
    }
    ~Offer() { DestroyRequest(proxy, ZWLR_DATA_CONTROL_OFFER_V1_DESTROY); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    wl_proxy* proxy;
    unsigned text_types = 0; // bit i: kTextTypes[i] is offered
};

class Session {
public:
    static lc::OpenResult Connect(std::unique_ptr<Session>& out)
    {
        std::unique_ptr<Session> session(new Session());
        const lc::OpenResult result = session->Setup();
        if (result == lc::OpenResult::Opened)
            out = std::move(session);
        return result;
    }

    ~Session()
    {
        if (!display_)
            return;
        offers_.clear();
        DestroyRequest(device_.release(), ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
        DestroyRequest(manager_.release(), ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
        seat_.reset();
        registry_.reset();
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Fetch()
    {
        if (!selection_) {
            Debug("Wayland: the clipboard is empty");
            return false;
        }
        unsigned type = 0;
        while (type < kTextTypeCount && !(selection_->text_types & (1u << type)))
            ++type;
        if (type == kTextTypeCount) {
            Debug("Wayland: the clipboard holds no text type");
            return false;
        }
        Debug("Wayland: asking for %s", kTextTypes[type]);
        failed_ = !Receive(type);
        if (!failed_)
            Debug("Wayland: %zu bytes of text arrived", text_.Size());
        return true;
    }

    char* Text() { return failed_ ? nullptr : text_.Terminated(); }

private:
    enum class Wait { Done, Ready, Timeout, Broken };

    Session() = default;

    lc::OpenResult Setup()
    {
        lc::OpenResult why_not = lc::OpenResult::Absent;
        const int fd = lc::wayland::ConnectToCompositor(why_not);
        if (fd < 0)
            return why_not;
        display_ = wl_display_connect_to_fd(fd); // it owns the descriptor, even when it fails
        if (!display_) {
            Debug("the Wayland library refused the connection");
            return lc::OpenResult::Absent;
        }
        registry_.reset(reinterpret_cast<wl_proxy*>(wl_display_get_registry(display_)));
        static const wl_registry_listener registry_listener{&Session::Global, &Session::GlobalRemove};
        AddListener(registry_.get(), registry_listener, this);
        const Wait globals = Roundtrip(BoundFromNow());
        if (globals != Wait::Done)
            return Unusable(globals, "listing its globals");

        const Protocol& protocol = ext_name_ ? kExt : kWlr;
        const uint32_t manager_name = ext_name_ ? ext_name_ : wlr_name_;
        if (!manager_name) {
            Debug("the compositor offers no data-control manager");
            return lc::OpenResult::Absent;
        }
        if (!seat_name_) {
            Debug("the compositor has no seat");
            return lc::OpenResult::Absent;
        }
        Debug("using %s", protocol.manager_name);
        seat_.reset(static_cast<wl_proxy*>(
            wl_registry_bind(reinterpret_cast<wl_registry*>(registry_.get()), seat_name_, &wl_seat_interface, 1)));
        manager_.reset(static_cast<wl_proxy*>(
            wl_registry_bind(reinterpret_cast<wl_registry*>(registry_.get()), manager_name, protocol.manager, 1)));
        device_.reset(wl_proxy_marshal_flags(manager_.get(),
                                             ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE,
                                             protocol.device,
                                             wl_proxy_get_version(manager_.get()),
                                             0,
                                             nullptr,
                                             seat_.get()));
        static const zwlr_data_control_device_v1_listener device_listener{
            &Session::DataOffer, &Session::Selection, &Session::Finished, &Session::PrimarySelection};
        AddListener(device_.get(), device_listener, this);

        // The device announces the current selection as soon as it exists,
        // so one more round trip has it.
        const Wait selection = Roundtrip(BoundFromNow());
        if (selection != Wait::Done)
            return Unusable(selection, "announcing the selection");
        if (finished_) {
            Debug("the compositor took the data-control device away at once");
            return lc::OpenResult::Absent;
        }
        selection_seen_ = true;
        return lc::OpenResult::Opened;
    }

    lc::OpenResult Unusable(Wait wait, const char* step)
    {
        if (wait == Wait::Timeout) {
            Debug("the compositor did not answer within %lld ms while %s",
                  static_cast<long long>(lc::kProgressBound.count()),
                  step);
            return lc::OpenResult::Unresponsive;
        }
        Debug(
            "the connection to the compositor broke while %s: %s", step, std::strerror(wl_display_get_error(display_)));
        return lc::OpenResult::Absent;
    }

    // Listeners. The Wayland library calls them while we dispatch.

    static void Global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<Session*>(data);
        if (std::strcmp(interface, kExt.manager_name) == 0)
            self->ext_name_ = name;
        else if (std::strcmp(interface, kWlr.manager_name) == 0)
            self->wlr_name_ = name;
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_name_)
            self->seat_name_ = name;
    }

    static void GlobalRemove(void*, wl_registry*, uint32_t) {}

    static void DataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id)
    {
        auto* self = static_cast<Session*>(data);
        auto offer = std::make_unique<Offer>(reinterpret_cast<wl_proxy*>(id));
        static const zwlr_data_control_offer_v1_listener offer_listener{&Session::OfferType};
        AddListener(offer->proxy, offer_listener, offer.get());
        self->offers_.push_back(std::move(offer));
    }

    static void OfferType(void* data, zwlr_data_control_offer_v1*, const char* mime_type)
    {
        auto* offer = static_cast<Offer*>(data);
        Debug("Wayland: an offer has the type %s", mime_type);
        for (unsigned i = 0; i < kTextTypeCount; ++i)
            if (std::strcmp(mime_type, kTextTypes[i]) == 0)
                offer->text_types |= 1u << i;
    }

    // A new selection replaces the offer of the old one, which is destroyed;
    // once the text is being read, any change means its owner is gone or
    // has been replaced, and the text may not be whole.
    static void Selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id)
    {
        auto* self = static_cast<Session*>(data);
        if (self->selection_seen_)
            self->selection_changed_ = true;
        Offer* old = self->selection_;
        self->selection_ = self->Find(reinterpret_cast<wl_proxy*>(id));
        if (old != self->selection_)
            self->Drop(old);
    }

    static void PrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id)
    {
        // Not the clipboard; its offer is not needed. Offers not yet named
        // by either event are kept: the compositor may announce several
        // before it says which is which.
        auto* self = static_cast<Session*>(data);
        Offer* offer = self->Find(reinterpret_cast<wl_proxy*>(id));
        if (offer != self->selection_)
            self->Drop(offer);
    }

    static void Finished(void* data, zwlr_data_control_device_v1*) { static_cast<Session*>(data)->finished_ = true; }

    static void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

    Offer* Find(wl_proxy* proxy) const
    {
        for (const auto& offer : offers_)
            if (proxy && offer->proxy == proxy)
                return offer.get();
        return nullptr;
    }

    // Destroys the offer, if any.
    void Drop(Offer* offer)
    {
        for (auto it = offers_.begin(); it != offers_.end(); ++it)
            if (it->get() == offer) {
                offers_.erase(it);
                return;
            }
    }

    // Dispatches events until `done` is set, `fd` (when not -1) is readable,
    // or the deadline passes.
    Wait Pump(const bool& done, int fd, Clock::time_point deadline)
    {
        for (;;) {
            while (wl_display_prepare_read(display_) != 0)
                if (wl_display_dispatch_pending(display_) < 0)
                    return Wait::Broken;
            if (done) {
                wl_display_cancel_read(display_);
                return Wait::Done;
            }
            if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return Wait::Broken;
            }
            const int timeout = lc::PollTimeout(deadline);
            if (timeout == 0) {
                wl_display_cancel_read(display_);
                return Wait::Timeout;
            }
            pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {fd, POLLIN, 0}};
            const int ready = poll(fds, fd >= 0 ? 2 : 1, timeout);
            if (ready > 0 && fds[0].revents) {
                if (wl_display_read_events(display_) < 0)
                    return Wait::Broken;
            } else {
                wl_display_cancel_read(display_);
            }
            if (wl_display_dispatch_pending(display_) < 0)
                return Wait::Broken;
            if (done)
                return Wait::Done;
            if (fd >= 0 && ready > 0 && fds[1].revents)
                return Wait::Ready;
        }
    }

    // A round trip bounded by the deadline: every event the compositor sent
    // before it has been dispatched when it returns Done.
    Wait Roundtrip(Clock::time_point deadline)
    {
        bool done = false;
        Proxy callback(reinterpret_cast<wl_proxy*>(wl_display_sync(display_)));
        static const wl_callback_listener listener{&Session::SyncDone};
        AddListener(callback.get(), listener, &done);
        return Pump(done, -1, deadline);
    }

    bool Receive(unsigned type)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return Failed("no pipe for the text: %s", std::strerror(errno));
        Fd read_end(fds[0]);
        Fd write_end(fds[1]);
        // A larger pipe means fewer wake-ups for a large text; the default
        // stays when the system refuses.
        fcntl(read_end.Get(), F_SETPIPE_SZ, 1 << 20);
        fcntl(read_end.Get(), F_SETFL, O_NONBLOCK);
        wl_proxy_marshal_flags(selection_->proxy,
                               ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE,
                               nullptr,
                               wl_proxy_get_version(selection_->proxy),
                               0,
                               kTextTypes[type],
                               write_end.Get());
        if (wl_display_flush(display_) < 0)
            return Failed("the request for the text could not be sent: %s", std::strerror(errno));
        // Only the owner may hold the write end now, or the end of its text
        // would never be seen.
        write_end.Reset();

        TextBuffer latin1;
        TextBuffer& raw = type == kLatin1Type ? latin1 : text_;
        const bool never = false;
        Clock::time_point deadline = BoundFromNow();
        for (;;) {
            if (!raw.Reserve(raw.Size() < (1u << 20) ? 64 << 10 : 1 << 20))
                return Failed("out of memory after %zu bytes", raw.Size());
            const ssize_t n = read(read_end.Get(), raw.End(), raw.Room());
            if (n > 0) {
                raw.Grow(static_cast<size_t>(n));
                deadline = BoundFromNow();
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return Failed("reading the pipe failed after %zu bytes: %s", raw.Size(), std::strerror(errno));
            const Wait wait = Pump(never, read_end.Get(), deadline);
            if (Lost())
                return Failed("the selection changed or went away after %zu bytes", raw.Size());
            if (wait == Wait::Timeout)
                return Failed("the owner sent nothing for %lld ms after %zu bytes",
                              static_cast<long long>(lc::kProgressBound.count()),
                              raw.Size());
            if (wait != Wait::Ready)
                return Failed("the connection to the compositor broke after %zu bytes", raw.Size());
        }
        // The pipe has no end marker: an owner that dies closes it as one
        // that is done does. Its death reaches us as a change of selection,
        // possibly just behind the end of the pipe. The compositor handles
        // the dead client's hang-up in the same pass as our first request
        // at the latest, so after a second round trip the change is here.
        for (int i = 0; i < 2; ++i) {
            const Wait wait = Roundtrip(BoundFromNow());
            if (Lost())
                return Failed("the selection changed or went away as the pipe closed");
            if (wait != Wait::Done)
                return Failed("the compositor did not confirm the end of the text");
        }
        return type != kLatin1Type ||
            text_.AppendLatin1(reinterpret_cast<const uint8_t*>(latin1.Data()), latin1.Size());
    }

    bool Lost() const { return selection_changed_ || finished_; }

    [[gnu::format(printf, 1, 2)]] static bool Failed(const char* format, ...)
    {
        if (lc::Debugging()) {
            char why[512];
            va_list args;
            va_start(args, format);
            std::vsnprintf(why, sizeof why, format, args);
            va_end(args);
            Debug("Wayland: the text cannot be read: %s", why);
        }
        return false;
    }

    wl_display* display_ = nullptr;
    Proxy registry_;
    Proxy seat_;
    Proxy manager_;
    Proxy device_;
    uint32_t ext_name_ = 0;
    uint32_t wlr_name_ = 0;
    uint32_t seat_name_ = 0;
    std::vector<std::unique_ptr<Offer>> offers_; // live offer objects
    Offer* selection_ = nullptr;                 // the clipboard's, or none
    bool selection_seen_ = false;                // the first selection event has come
    bool selection_changed_ = false;
    bool finished_ = false; // the compositor took the device away
    TextBuffer text_;
    bool failed_ = false;
};

std::unique_ptr<Session> g_session;

} // namespace

namespace linux_clipboard::wayland {

// The library's own complaints (an unset XDG_RUNTIME_DIR, a protocol error,
// a failed send) would otherwise go to standard error, which parvend keeps
// for its own words; with PARVEND_DEBUG they are part of its account.
void LibraryLog(const char* format, va_list args)
{
    if (!Debugging())
        return;
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    line[std::strcspn(line, "\n")] = '\0';
    Debug("Wayland library: %s", line);
}

OpenResult Open()
{
    wl_log_set_handler_client(LibraryLog);
    return Session::Connect(g_session);
}

bool Fetch() { return g_session && g_session->Fetch(); }

char* Text() { return g_session ? g_session->Text() : nullptr; }

void Close() { g_session.reset(); }

} // namespace linux_clipboard::wayland
