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

namespace linux_clipboard::wayland {

#define PARVEND_POINTER(name) inline decltype(&::name) name = nullptr;
PARVEND_WAYLAND_FUNCTIONS(PARVEND_POINTER)
#undef PARVEND_POINTER

// Loads the library once; false when it or one of the functions is missing.
bool LoadWaylandLibrary();

// The core requests parvend makes. The library's header has them as inline
// functions that call the library's own wl_proxy_marshal_flags, which is
// not linked; these make the same requests through the pointer.
inline wl_proxy* NewObjectOfDisplay(wl_display* display, uint32_t opcode, const wl_interface* interface)
{
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    return wl_proxy_marshal_flags(proxy, opcode, interface, wl_proxy_get_version(proxy), 0, nullptr);
}

inline wl_registry* GetRegistry(wl_display* display)
{
    return reinterpret_cast<wl_registry*>(NewObjectOfDisplay(display, WL_DISPLAY_GET_REGISTRY, &wl_registry_interface));
}

inline wl_callback* Sync(wl_display* display)
{
    return reinterpret_cast<wl_callback*>(NewObjectOfDisplay(display, WL_DISPLAY_SYNC, &wl_callback_interface));
}

// The registry's bind: a new object of `interface` for the global `name`.
inline wl_proxy* BindGlobal(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t version)
{
    return wl_proxy_marshal_flags(reinterpret_cast<wl_proxy*>(registry),
                                  WL_REGISTRY_BIND,
                                  interface,
                                  version,
                                  0,
                                  name,
                                  interface->name,
                                  version,
                                  nullptr);
}

} // namespace linux_clipboard::wayland
