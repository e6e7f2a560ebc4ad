#pragma once

// libxcb, libxcb-xfixes and libXau, loaded when the X11 backend is tried
// (shared_library.hpp). libXau is libxcb's own dependency, there whenever
// libxcb is; parvend asks it for the credentials itself, as it makes the
// connection itself (connect.cpp).

#include <X11/X.h> // the address families of the authority file
#include <X11/Xauth.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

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
    X(xcb_get_atom_name_name_length)

#define PARVEND_XFIXES_FUNCTIONS(X) \
    X(xcb_xfixes_query_version)     \
    X(xcb_xfixes_select_selection_input)

#define PARVEND_XAU_FUNCTIONS(X) \
    X(XauGetBestAuthByAddr)      \
    X(XauDisposeAuth)

namespace linux_clipboard::x11 {

#define PARVEND_POINTER(name) inline decltype(&::name) name = nullptr;
PARVEND_XCB_FUNCTIONS(PARVEND_POINTER)
PARVEND_XFIXES_FUNCTIONS(PARVEND_POINTER)
PARVEND_XAU_FUNCTIONS(PARVEND_POINTER)
#undef PARVEND_POINTER

// The extension's identity, a variable of libxcb-xfixes; the library's
// xcb_xfixes_id.
inline xcb_extension_t* xfixes_extension = nullptr;

// Loads the libraries once; false when one of them or of their functions
// is missing.
bool LoadX11Libraries();

} // namespace linux_clipboard::x11
