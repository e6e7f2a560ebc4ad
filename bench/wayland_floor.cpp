// The floor for reading the Wayland clipboard: only the transfer. It lists
// the globals, binds the first seat and wlroots' data-control manager, takes
// the selection's offer, receives its first text/plain type through a pipe
// into one growing buffer and writes it with one write: no round trip after
// the text, no CR LF conversion, no bounds, no checks beyond what it needs
// to finish. Exits 1 when there is no text. For benchmarks only.

#include "wlr-data-control-client-protocol.h"
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

wl_seat* seat = nullptr;
zwlr_data_control_manager_v1* manager = nullptr;
zwlr_data_control_offer_v1* selection = nullptr;
char type[256] = "";

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

void SeatCapabilities(void*, wl_seat*, uint32_t) {}
void SeatName(void*, wl_seat*, const char*) {}

void OfferType(void*, zwlr_data_control_offer_v1*, const char* mime_type)
{
    if (!type[0] && std::strncmp(mime_type, "text/plain", 10) == 0 && std::strlen(mime_type) < sizeof type)
        std::strcpy(type, mime_type);
}

void DataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener listener{&OfferType};
    zwlr_data_control_offer_v1_add_listener(offer, &listener, nullptr);
}
void Selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) { selection = offer; }
void Finished(void*, zwlr_data_control_device_v1*) {}
void Primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    static const wl_registry_listener registry_listener{&Global, &GlobalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager)
        return 2;
    static const wl_seat_listener seat_listener{&SeatCapabilities, &SeatName};
    wl_seat_add_listener(seat, &seat_listener, nullptr);
    static const zwlr_data_control_device_v1_listener device_listener{&DataOffer, &Selection, &Finished, &Primary};
    zwlr_data_control_device_v1_add_listener(
        zwlr_data_control_manager_v1_get_data_device(manager, seat), &device_listener, nullptr);
    wl_display_roundtrip(display);
    if (!selection || !type[0])
        return 1;

    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    zwlr_data_control_offer_v1_receive(selection, type, fds[1]);
    wl_display_flush(display);
    close(fds[1]);
    size_t size = 0;
    size_t capacity = 1 << 16;
    char* text = static_cast<char*>(std::malloc(capacity));
    for (;;) {
        if (size == capacity)
            text = static_cast<char*>(std::realloc(text, capacity *= 2));
        const ssize_t n = read(fds[0], text + size, capacity - size);
        if (n <= 0)
            break;
        size += static_cast<size_t>(n);
    }
    const bool written = write(STDOUT_FILENO, text, size) == static_cast<ssize_t>(size);
    wl_display_disconnect(display);
    return written ? 0 : 2;
}
