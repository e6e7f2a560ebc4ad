// A Wayland "compositor" for the tests that sway cannot stand in for: it has
// a seat and, as its mode says, data-control managers whose clipboard holds
// one fixed text, offered as text/plain;charset=utf-8:
//   plain   no data-control at all (as GNOME's compositor);
//   ext     ext_data_control_manager_v1, its clipboard "ext text";
//   both    that, and zwlr_data_control_manager_v1 with "wlr text";
//   primary-first  ext, announcing two offers before it says which is the
//           primary selection and which the clipboard ("ext text");
//   error   ext, answering the request for a data device with a protocol
//           error;
//   late-seat  ext, announcing its seat only 200 ms after a client connects;
//   finished   ext, finishing each data device as soon as it is made;
//   two-seats  ext with a second seat after the first, whose clipboard
//           holds "second seat text".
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

struct Mode {
    const char* name;
    bool ext;           // ext_data_control_manager_v1
    bool wlr;           // zwlr_data_control_manager_v1, announced before it
    bool primary_first; // a primary selection before the clipboard
    bool error;         // a protocol error for the data device
    bool late_seat;     // the seat 200 ms after a client connects
    bool finished;      // the data device finished as soon as it is made
    bool two_seats;     // a second seat, with a text of its own
};

constexpr Mode kModes[] = {
    {"plain", false, false, false, false, false, false, false},
    {"ext", true, false, false, false, false, false, false},
    {"both", true, true, false, false, false, false, false},
    {"primary-first", true, false, true, false, false, false, false},
    {"error", true, false, false, true, false, false, false},
    {"late-seat", true, false, false, false, true, false, false},
    {"finished", true, false, false, false, false, true, false},
    {"two-seats", true, false, false, false, false, false, true},
};

// Each seat's global data: which seat it is.
int g_seat_numbers[] = {0, 1};

// The two protocols have the same requests and events, so one
// implementation serves both; what differs is the interfaces and the text.
struct Clipboard {
    const Mode* mode;
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* offer;
    const wl_interface* source;
    std::string text;
};

// The events' opcodes are the same in both protocols.
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DATA_OFFER == ZWLR_DATA_CONTROL_DEVICE_V1_DATA_OFFER);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION);
static_assert(EXT_DATA_CONTROL_OFFER_V1_OFFER == ZWLR_DATA_CONTROL_OFFER_V1_OFFER);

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

Clipboard* g_second_seat = nullptr; // the second seat's clipboard, in two-seats

void GetDataDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* seat)
{
    auto* clipboard = static_cast<Clipboard*>(wl_resource_get_user_data(manager));
    const auto* seat_number = static_cast<const int*>(wl_resource_get_user_data(seat));
    if (seat_number && *seat_number == 1 && g_second_seat)
        clipboard = g_second_seat;
    if (clipboard->mode->error) {
        wl_resource_post_error(manager, 0, "no data device for you");
        return;
    }
    const int version = wl_resource_get_version(manager);
    wl_resource* device = wl_resource_create(client, clipboard->device, version, id);
    wl_resource_set_implementation(device, &kDeviceRequests, clipboard, nullptr);
    if (clipboard->mode->finished) {
        // As a compositor does when the seat goes away, or it will not serve
        // this client.
        wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_FINISHED);
        return;
    }
    const auto new_offer = [&] {
        wl_resource* offer = wl_resource_create(client, clipboard->offer, version, 0);
        wl_resource_set_implementation(offer, &kOfferRequests, clipboard, nullptr);
        wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_DATA_OFFER, offer);
        wl_resource_post_event(offer, EXT_DATA_CONTROL_OFFER_V1_OFFER, "text/plain;charset=utf-8");
        return offer;
    };
    wl_resource* offer = new_offer();
    if (clipboard->mode->primary_first) {
        // The primary selection's offer; its text would be the same.
        wl_resource* primary = new_offer();
        wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION, primary);
    }
    wl_resource_post_event(device, EXT_DATA_CONTROL_DEVICE_V1_SELECTION, offer);
}

const struct ext_data_control_manager_v1_interface kManagerRequests = {
    CreateDataSource, GetDataDevice, DestroyResource};

void BindManager(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    auto* clipboard = static_cast<Clipboard*>(data);
    wl_resource* manager = wl_resource_create(client, clipboard->manager, static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &kManagerRequests, clipboard, nullptr);
}

void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    // The reader makes no request of the seat; it only names it.
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_user_data(seat, data);
}

// The seat of a late-seat compositor, announced once a client has waited.
struct LateSeat {
    wl_display* display;
    wl_event_source* timer = nullptr;
    wl_listener connected{};
    bool announced = false;
};

int AnnounceSeat(void* data)
{
    auto* late = static_cast<LateSeat*>(data);
    if (!late->announced)
        wl_global_create(late->display, &wl_seat_interface, 1, nullptr, BindSeat);
    late->announced = true;
    return 0;
}

void ClientConnected(wl_listener* listener, void*)
{
    LateSeat* late = wl_container_of(listener, late, connected);
    wl_event_source_timer_update(late->timer, 200);
}

} // namespace

int main(int argc, char** argv)
{
    const Mode* mode = nullptr;
    for (const Mode& m : kModes)
        if (argc == 2 && std::strcmp(argv[1], m.name) == 0)
            mode = &m;
    if (!mode) {
        std::fprintf(stderr, "usage: fake_compositor MODE, one of:");
        for (const Mode& m : kModes)
            std::fprintf(stderr, " %s", m.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    wl_display* display = wl_display_create();
    const char* socket = wl_display_add_socket_auto(display);
    if (!socket) {
        std::fprintf(stderr, "fake_compositor: no socket (is XDG_RUNTIME_DIR set?)\n");
        return 1;
    }
    LateSeat late{display};
    if (mode->late_seat) {
        late.timer = wl_event_loop_add_timer(wl_display_get_event_loop(display), AnnounceSeat, &late);
        late.connected.notify = ClientConnected;
        wl_display_add_client_created_listener(display, &late.connected);
    } else {
        wl_global_create(display, &wl_seat_interface, 1, &g_seat_numbers[0], BindSeat);
        if (mode->two_seats)
            wl_global_create(display, &wl_seat_interface, 1, &g_seat_numbers[1], BindSeat);
    }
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
    Clipboard second{mode,
                     &ext_data_control_manager_v1_interface,
                     &ext_data_control_device_v1_interface,
                     &ext_data_control_offer_v1_interface,
                     &ext_data_control_source_v1_interface,
                     "second seat text"};
    if (mode->two_seats)
        g_second_seat = &second;
    // The wlroots manager is announced first, so that a reader that took the
    // first one it saw would take the wrong one.
    if (mode->wlr)
        wl_global_create(display, wlr.manager, 1, &wlr, BindManager);
    if (mode->ext)
        wl_global_create(display, ext.manager, 1, &ext, BindManager);

    const std::string line = std::string(socket) + "\n";
    if (write(3, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "fake_compositor: nobody to tell the socket\n");
    close(3);
    wl_display_run(display);
    return 0;
}
