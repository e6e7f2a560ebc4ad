#pragma once

// libxcb and libXau, loaded when the X11 backend is tried
// (shared_library.hpp). libXau is libxcb's own dependency, there whenever
// libxcb is; parvend asks it for the credentials itself, as it makes the
// connection itself (connect.cpp). The two XFixes requests parvend makes
// are its own (owner_watch.cpp), so libxcb-xfixes is not needed: one library
// fewer to load, and to miss on a bare system.

#include <X11/X.h> // the address families of the authority file
#include <X11/Xauth.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h> // the protocol's numbers and event layout only

#define PARVEND_XCB_FUNCTIONS(X)     \
    X(xcb_parse_display)             \
    X(xcb_connect_to_fd)             \
    X(xcb_disconnect)                \
    X(xcb_connection_has_error)      \
    X(xcb_get_file_descriptor)       \
    X(xcb_flush)                     \
    X(xcb_generate_id)               \
    X(xcb_poll_for_reply)            \
    X(xcb_poll_for_event)            \
    X(xcb_get_setup)                 \
    X(xcb_setup_roots_iterator)      \
    X(xcb_screen_next)               \
    X(xcb_prefetch_extension_data)   \
    X(xcb_get_extension_data)        \
    X(xcb_query_extension)           \
    X(xcb_intern_atom)               \
    X(xcb_create_window)             \
    X(xcb_destroy_window)            \
    X(xcb_get_selection_owner)       \
    X(xcb_convert_selection)         \
    X(xcb_get_property)              \
    X(xcb_get_property_value)        \
    X(xcb_get_property_value_length) \
    X(xcb_delete_property)           \
    X(xcb_get_atom_name)             \
    X(xcb_get_atom_name_name)        \
    X(xcb_get_atom_name_name_length) \
    X(xcb_send_request)

#define PARVEND_XAU_FUNCTIONS(X) \
    X(XauGetBestAuthByAddr)      \
    X(XauDisposeAuth)

namespace linux_clipboard::x11 {

#define PARVEND_POINTER(name) inline decltype(&::name) name = nullptr;
PARVEND_XCB_FUNCTIONS(PARVEND_POINTER)
PARVEND_XAU_FUNCTIONS(PARVEND_POINTER)
#undef PARVEND_POINTER

// Loads the libraries once; false when one of them or of their functions
// is missing.
bool LoadX11Libraries();

} // namespace linux_clipboard::x11
