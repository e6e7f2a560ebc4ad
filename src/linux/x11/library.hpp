#pragma once

// libxcb, loaded when the X11 backend is tried (shared_library.hpp).
// parvend reads the credentials itself, as it makes the connection itself
// (connect.cpp), so libXau is not asked. The two XFixes requests parvend makes
// are its own (owner_watch.cpp), so libxcb-xfixes is not needed: one library
// fewer to load, and to miss on a bare system.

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

namespace linux_clipboard::x11 {

#define PARVEND_POINTER(name) inline decltype(&::name) name = nullptr;
PARVEND_XCB_FUNCTIONS(PARVEND_POINTER)
#undef PARVEND_POINTER

// Loads the library once; false when it or one of its functions
// is missing.
bool LoadX11Libraries();

} // namespace linux_clipboard::x11
