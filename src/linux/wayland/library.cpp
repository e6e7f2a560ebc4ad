/*
 * Binds the header's null function pointers by name from the library at run time.
 */
#include "library.hpp"

#include "linux/shared_library.hpp"

namespace linux_clipboard::wayland {

bool LoadWaylandLibrary()
{
    // A failed first attempt is kept too, never retried.
    static const bool loaded = LoadAndBind("libwayland-client.so.0", "libwayland-client0", [](auto bind) {
#define PARVEND_BIND(name) bind(#name, name);
        PARVEND_WAYLAND_FUNCTIONS(PARVEND_BIND)
#undef PARVEND_BIND
    });
    return loaded;
}

} // namespace linux_clipboard::wayland
