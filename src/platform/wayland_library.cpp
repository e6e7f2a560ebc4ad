/*
 * Fills the header's function pointers once and keeps the result, failure included, for later
 * calls.
 */
#include "wayland_library.hpp"

#include "shared_library.hpp"

namespace linux_clipboard::wayland {

bool LoadWaylandLibrary()
{
    static const bool loaded = [] {
        constexpr const char* soname = "libwayland-client.so.0";
        void* library = LoadSharedLibrary(soname);
        if (!library)
            return false;
        bool found = true;
// Bind comes before found, so one missing function does not stop the rest being looked up.
#define PARVEND_BIND(name) found = Bind(library, soname, #name, name) && found;
        PARVEND_WAYLAND_FUNCTIONS(PARVEND_BIND)
#undef PARVEND_BIND
        return found;
    }();
    return loaded;
}

} // namespace linux_clipboard::wayland
