// The clipboard on Wayland, read through a data-control manager: the
// standard ext_data_control_manager_v1 where the compositor has it, else
// wlroots' zwlr_data_control_manager_v1 (sway and other wlroots compositors,
// KDE Plasma), driven as one (protocol.hpp).
//
//   Open   connects to the compositor that WAYLAND_SOCKET or WAYLAND_DISPLAY
//          names (pump.cpp) and binds the first seat's data-control
//          device (device.cpp); the current selection arrives as an
//          offer with its MIME types. Absent when the compositor cannot be
//          reached or has no data-control manager.
//   Fetch  picks the best of kWaylandTextTypes that the offer has and
//          receives it through a pipe (receive.cpp). False when there
//          is no selection or no text type.
//   Text   the text; null when the owner went silent for the bound, the
//          selection changed or went away before the end, or the connection
//          broke.
//   Close  destroys every object and disconnects.
//
// The selection is never set or cleared.

#include "device.hpp"
#include "linux/backends.hpp"
#include "linux/diagnostics.hpp"
#include "linux/text_buffer.hpp"
#include "protocol.hpp"
#include "pump.hpp"
#include "receive.hpp"
#include "requests.hpp"

#include <cstring>
#include <memory>

namespace linux_clipboard::wayland {

namespace {

// The globals the compositor announces that we need: the first seat and the
// data-control managers.
struct Globals {
    static void Global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<Globals*>(data);
        if (std::strcmp(interface, kExtProtocol.manager_name) == 0)
            self->ext = name;
        else if (std::strcmp(interface, kWlrProtocol.manager_name) == 0)
            self->wlr = name;
        else if (std::strcmp(interface, parvend_seat_interface.name) == 0 && !self->seat)
            self->seat = name;
        self->seated = self->seat != 0;
    }
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}

    uint32_t seat = 0;
    bool seated = false;
    uint32_t ext = 0;
    uint32_t wlr = 0;
};

class Session : public SessionText {
public:
    static OpenResult Connect(std::unique_ptr<Session>& out)
    {
        std::unique_ptr<Session> session(new Session());
        const OpenResult result = session->Setup();
        if (result == OpenResult::Opened)
            out = std::move(session);
        return result;
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Fetch()
    {
        const Offer* offer = device_->Selection();
        if (!offer) {
            Debug("Wayland: the clipboard is empty");
            return false;
        }
        const char* offered_as = nullptr;
        const TextType* type = offer->BestTextType(offered_as);
        if (!type) {
            Debug("Wayland: the clipboard holds no text type");
            return false;
        }
        Debug("Wayland: asking for %s", offered_as);
        size_t sent = 0;
        failed = !Receive(pump_, *device_, device_->Generation(), *offer, offered_as, type->latin1, text, sent);
        if (!failed)
            TellArrived("Wayland", text.size(), sent);
        return true;
    }

private:
    Session() = default;

    OpenResult Setup()
    {
        const OpenResult connected = pump_.Connect();
        if (connected != OpenResult::Opened)
            return connected;
        registry_.reset(GetRegistry(pump_.Display()));
        static const wl_registry_listener registry_listener{&Globals::Global, &Globals::GlobalRemove};
        AddListener(registry_.get(), registry_listener, &globals_);
        const Wait listed = pump_.Roundtrip(BoundFromNow());
        if (listed != Wait::Done)
            return Unusable(listed, "listing its globals");

        const Protocol& protocol = globals_.ext ? kExtProtocol : kWlrProtocol;
        const uint32_t manager_name = globals_.ext ? globals_.ext : globals_.wlr;
        if (!manager_name) {
            Debug("the compositor offers no data-control manager");
            return OpenResult::Absent;
        }
        if (!globals_.seat) {
            // A compositor that is still starting may announce its seat after
            // its other globals.
            Debug("the compositor has no seat yet; waiting for one");
            const Wait seated = pump_.Pump(globals_.seated, -1, BoundFromNow());
            if (seated == Wait::Timeout) {
                Debug("the compositor announced no seat within %g s", BoundSeconds());
                return OpenResult::Absent;
            }
            if (seated != Wait::Done)
                return Unusable(seated, "announcing its seat");
        }
        Debug("using %s", protocol.manager_name);
        seat_.reset(BindGlobal(registry_.get(), globals_.seat, &parvend_seat_interface, 1));
        manager_.reset(BindGlobal(registry_.get(), manager_name, protocol.manager, 1));
        device_ = std::make_unique<Device>(manager_.get(), protocol, seat_.get());

        // The device announces the current selection as soon as it exists,
        // so one more round trip has it.
        const Wait announced = pump_.Roundtrip(BoundFromNow());
        if (announced != Wait::Done)
            return Unusable(announced, "announcing the selection");
        if (device_->Finished()) {
            Debug("the compositor took the data-control device away at once");
            return OpenResult::Absent;
        }
        return OpenResult::Opened;
    }

    OpenResult Unusable(Wait wait, const char* step)
    {
        if (wait == Wait::Timeout) {
            Debug("the compositor did not answer within %g s while %s", BoundSeconds(), step);
            return OpenResult::Unresponsive;
        }
        Debug("the connection to the compositor broke while %s: %s",
              step,
              std::strerror(wl_display_get_error(pump_.Display())));
        return OpenResult::Absent;
    }

    // Destroyed in the reverse order: the device and its offers first, the
    // connection last.
    EventPump pump_;
    Proxy registry_;
    Globals globals_;
    Proxy seat_;
    Object<kManagerDestroy> manager_;
    std::unique_ptr<Device> device_;
};

} // namespace

const Backend kBackend = SessionBackend<Session>::Named("Wayland");

} // namespace linux_clipboard::wayland
