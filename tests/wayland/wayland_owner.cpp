// A Wayland clipboard owner for the tests, taking the selection through
// wlroots' data-control protocol and serving it in one of these ways:
//   types TYPE...   offers the given MIME types and sends each one's own name
//                   as its text, so a test can see which type was asked for
//                   (STRING, being Latin-1, with " caf\xe9" after it);
//   silent          offers text but never writes a byte, keeping the pipe open;
//   stall           writes 1 MB of text, then keeps the pipe open unwritten;
//   die             writes 1 MB of text, then is killed by its own hand;
//   replaced        writes 1 MB of text, then puts a new text on the
//                   clipboard (as a clipboard manager taking over would),
//                   writes 1 MB more and closes the pipe;
//   slow            writes "slow line N\r\n" for N from 0 to 3, each 0.7 s after
//                   the last, and closes the pipe;
//   latin1 SIZE     offers STRING alone and writes SIZE bytes of Latin-1
//                   lines, "caf\xe9 N\r\n" for N from 0 on (Latin1Lines).
// Once the selection is its own it writes "ready\n" to descriptor 3. It runs
// until the selection is taken from it or it is stopped.

#include "latin1_lines.hpp"
#include "wlr-data-control-client-protocol.h"
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct State;

// Each mode's answer to a request for its text, on the pipe `fd`.
using Answer = void (*)(State& state, const char* mime_type, int fd);

struct Mode {
    const char* name;
    Answer answer;
    bool types_given; // the offered types follow on the command line
};

struct State {
    const Mode* mode = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::vector<int> held; // pipes kept open and never written
    bool cancelled = false;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* state = static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat)
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

bool WriteAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const std::string kMegabyte(1 << 20, 'x');

void Types(State&, const char* mime_type, int fd)
{
    std::string text = mime_type;
    if (text == "STRING")
        text += " caf\xe9";
    WriteAll(fd, text.data(), text.size());
    close(fd);
}

void Silent(State& state, const char*, int fd) { state.held.push_back(fd); }

void Stall(State& state, const char*, int fd)
{
    WriteAll(fd, kMegabyte.data(), kMegabyte.size());
    state.held.push_back(fd);
}

void Die(State&, const char*, int fd)
{
    WriteAll(fd, kMegabyte.data(), kMegabyte.size());
    raise(SIGKILL);
}

void Replaced(State& state, const char*, int fd)
{
    WriteAll(fd, kMegabyte.data(), kMegabyte.size());
    zwlr_data_control_source_v1* other = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_offer(other, "text/plain;charset=utf-8");
    zwlr_data_control_device_v1_set_selection(state.device, other);
    wl_display_flush(state.display);
    usleep(200 * 1000); // time for the compositor to tell the reader
    const std::string more(1 << 20, 'y');
    WriteAll(fd, more.data(), more.size());
    close(fd);
}

// Four lines 0.7 s apart: slower in all than the bound, never silent for it.
void Slow(State&, const char*, int fd)
{
    for (int line = 0; line < 4; ++line) {
        usleep(700 * 1000);
        const std::string text = "slow line " + std::to_string(line) + "\r\n";
        WriteAll(fd, text.data(), text.size());
    }
    close(fd);
}

size_t g_latin1_size = 0;

void Latin1(State&, const char*, int fd)
{
    const std::string text = Latin1Lines(g_latin1_size);
    WriteAll(fd, text.data(), text.size());
    close(fd);
}

constexpr Mode kModes[] = {
    {"types", Types, true},
    {"silent", Silent, false},
    {"stall", Stall, false},
    {"die", Die, false},
    {"replaced", Replaced, false},
    {"slow", Slow, false},
    {"latin1", Latin1, false},
};

void Send(void* data, zwlr_data_control_source_v1*, const char* mime_type, int fd)
{
    auto* state = static_cast<State*>(data);
    state->mode->answer(*state, mime_type, fd);
}

void Cancelled(void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->cancelled = true; }

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    State state;
    for (const Mode& mode : kModes)
        if (argc >= 2 && std::strcmp(argv[1], mode.name) == 0)
            state.mode = &mode;
    std::vector<std::string> types;
    if (state.mode && state.mode->types_given)
        types.assign(argv + 2, argv + argc);
    else if (state.mode && state.mode->answer == Latin1 && argc >= 3) {
        types = {"STRING"};
        g_latin1_size = std::strtoul(argv[2], nullptr, 10);
    } else if (state.mode && state.mode->answer != Latin1) {
        types = {"text/plain;charset=utf-8"};
    }
    if (types.empty()) {
        std::fprintf(stderr,
                     "usage: wayland_owner types TYPE... | silent | stall | die | replaced | slow | latin1 SIZE\n");
        return 2;
    }

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_owner: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener registry_listener{Global, GlobalRemove};
    wl_registry_add_listener(registry, &registry_listener, &state);
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager) {
        std::fprintf(stderr, "wayland_owner: no seat or no zwlr_data_control_manager_v1\n");
        return 1;
    }

    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    state.device = device;
    state.display = display;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    static const zwlr_data_control_source_v1_listener source_listener{Send, Cancelled};
    zwlr_data_control_source_v1_add_listener(source, &source_listener, &state);
    for (const std::string& type : types)
        zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    if (write(3, "ready\n", 6) != 6)
        std::fprintf(stderr, "wayland_owner: nobody to tell that the selection is ours\n");
    close(3);

    while (!state.cancelled && wl_display_dispatch(display) >= 0) {}
    for (int fd : state.held)
        close(fd);
    wl_display_disconnect(display);
    return 0;
}
