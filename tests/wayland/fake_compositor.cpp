// A Wayland "compositor" for the tests that sway cannot stand in for: it has
// a seat and, as its mode says, data-control managers whose clipboard holds
// one fixed text, offered as text/plain;charset=utf-8:
//   plain   no data-control at all (as GNOME's compositor);
//   ext     ext_data_control_manager_v1, its clipboard "ext text";
//   both    that, and zwlr_data_control_manager_v1 with "wlr text";
//   primary-first  ext, announcing two offers before it says which is the
//           primary selection and which the clipboard ("ext text");
//   error   ext, answering the request for a data device with a protocol
//           error.
// It listens on a new socket in $XDG_RUNTIME_DIR, says the socket's name and
// a line end on descriptor 3, and serves until it is stopped.

#include "ext-data-control-server-protocol.h"
#include "wlr-data-control-server-protocol.h"
#include <wayland-server.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The two protocols have the same requests and events, so one
// implementation serves both; what differs is the interfaces and the text.
struct Clipboard {
    std::string mode;
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* offer;
    const wl_interface* source;
    std::string text;
};

// Opcodes, the same in both protocols.
constexpr uint32_t kDeviceDataOffer = 0;
constexpr uint32_t kDeviceSelection = 1;
constexpr uint32_t kDevicePrimarySelection = 3;
constexpr uint32_t kOfferOffer = 0;

void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

void Receive(wl_client*, wl_resource* resource, const char*, int32_t fd)
{
    const auto* clipboard = static_cast<const Clipboard*>(wl_resource_get_user_data(resource));
    if (write(fd, clipboard->text.data(), clipboard->text.size()) < 0)
        std::perror("fake_compositor: write");
    close(fd);
}

const struct ext_data_control_offer_v1_interface kOfferRequests = {Receive, DestroyResource};

void SetSelection(wl_client*, wl_resource*, wl_resource*) {}

const struct ext_data_control_device_v1_interface kDeviceRequests = {SetSelection, DestroyResource, SetSelection};

void CreateDataSource(wl_client* client, wl_resource* manager, uint32_t id)
{
    // The reader never makes one: a source that would take no request.
    auto* clipboard = static_cast<Clipboard*>(wl_resource_get_user_data(manager));
    wl_resource_create(client, clipboard->source, wl_resource_get_version(manager), id);
}

void GetDataDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*)
{
    auto* clipboard = static_cast<Clipboard*>(wl_resource_get_user_data(manager));
    if (clipboard->mode == "error") {
        wl_resource_post_error(manager, 0, "no data device for you");
        return;
    }
    const int version = wl_resource_get_version(manager);
    wl_resource* device = wl_resource_create(client, clipboard->device, version, id);
    wl_resource_set_implementation(device, &kDeviceRequests, clipboard, nullptr);
    const auto new_offer = [&] {
        wl_resource* offer = wl_resource_create(client, clipboard->offer, version, 0);
        wl_resource_set_implementation(offer, &kOfferRequests, clipboard, nullptr);
        wl_resource_post_event(device, kDeviceDataOffer, offer);
        wl_resource_post_event(offer, kOfferOffer, "text/plain;charset=utf-8");
        return offer;
    };
    wl_resource* offer = new_offer();
    if (clipboard->mode == "primary-first") {
        // The primary selection's offer; its text would be the same.
        wl_resource* primary = new_offer();
        wl_resource_post_event(device, kDevicePrimarySelection, primary);
    }
    wl_resource_post_event(device, kDeviceSelection, offer);
}

const struct ext_data_control_manager_v1_interface kManagerRequests = {
    CreateDataSource, GetDataDevice, DestroyResource};

void BindManager(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    auto* clipboard = static_cast<Clipboard*>(data);
    wl_resource* manager = wl_resource_create(client, clipboard->manager, static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &kManagerRequests, clipboard, nullptr);
}

void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id)
{
    // The reader makes no request of the seat; it only names it.
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "plain" && mode != "ext" && mode != "both" && mode != "primary-first" && mode != "error") {
        std::fprintf(stderr, "usage: fake_compositor plain | ext | both | primary-first | error\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    wl_display* display = wl_display_create();
    const char* socket = wl_display_add_socket_auto(display);
    if (!socket) {
        std::fprintf(stderr, "fake_compositor: no socket (is XDG_RUNTIME_DIR set?)\n");
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, BindSeat);
    Clipboard ext{mode,
                  &ext_data_control_manager_v1_interface,
                  &ext_data_control_device_v1_interface,
                  &ext_data_control_offer_v1_interface,
                  &ext_data_control_source_v1_interface,
                  "ext text"};
    Clipboard wlr{mode,
                  &zwlr_data_control_manager_v1_interface,
                  &zwlr_data_control_device_v1_interface,
                  &zwlr_data_control_offer_v1_interface,
                  &zwlr_data_control_source_v1_interface,
                  "wlr text"};
    // The wlroots manager is announced first, so that a reader that took the
    // first one it saw would take the wrong one.
    if (mode == "both")
        wl_global_create(display, wlr.manager, 1, &wlr, BindManager);
    if (mode != "plain")
        wl_global_create(display, ext.manager, 1, &ext, BindManager);

    const std::string line = std::string(socket) + "\n";
    if (write(3, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "fake_compositor: nobody to tell the socket\n");
    close(3);
    wl_display_run(display);
    return 0;
}
