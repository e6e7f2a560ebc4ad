#pragma once

// libwayland-client, loaded when the Wayland backend is tried
// (shared_library.hpp). The interfaces of the core objects parvend uses
// (registry, callback, seat) are described in our own objects, so that the
// data-control code wayland-scanner generates needs nothing of the library
// to be linked.

#include <wayland-client.h>

#define PARVEND_WAYLAND_FUNCTIONS(X) \
    X(wl_display_connect_to_fd)      \
    X(wl_display_disconnect)         \
    X(wl_display_flush)              \
    X(wl_display_dispatch_pending)   \
    X(wl_display_prepare_read)       \
    X(wl_display_read_events)        \
    X(wl_display_cancel_read)        \
    X(wl_display_get_fd)             \
    X(wl_display_get_error)          \
    X(wl_proxy_marshal_flags)        \
    X(wl_proxy_add_listener)         \
    X(wl_proxy_destroy)              \
    X(wl_proxy_get_version)          \
    X(wl_log_set_handler_client)

// Our description of the seat, cut down to what parvend uses of it
// (protocols/wayland-core.xml). It has a name of our own so that it can
// never be taken for the library's whole one; the generated data-control
// code is built to refer to it (wayland/CMakeLists.txt).
extern "C" const wl_interface parvend_seat_interface;

namespace linux_clipboard::wayland {

#define PARVEND_POINTER(name) inline decltype(&::name) name = nullptr;
PARVEND_WAYLAND_FUNCTIONS(PARVEND_POINTER)
#undef PARVEND_POINTER

// Loads the library once; false when it or one of the functions is missing.
bool LoadWaylandLibrary();

} // namespace linux_clipboard::wayland
