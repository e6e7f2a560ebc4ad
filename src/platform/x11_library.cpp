#include "x11_library.hpp"

#include "shared_library.hpp"

namespace linux_clipboard::x11 {

bool LoadX11Libraries()
{
    // Each library is bound whole before the next is loaded, so that the
    // account names the first one that is not what parvend was built for.
    static const bool loaded = [] {
        const char* soname = nullptr;
        void* library = nullptr;
        bool found = true;
#define PARVEND_BIND(name) found = Bind(library, soname, #name, name) && found;
        soname = "libxcb.so.1";
        if (!(library = LoadSharedLibrary(soname)))
            return false;
        PARVEND_XCB_FUNCTIONS(PARVEND_BIND)
        if (!found)
            return false;
        soname = "libxcb-xfixes.so.0";
        if (!(library = LoadSharedLibrary(soname)))
            return false;
        PARVEND_XFIXES_FUNCTIONS(PARVEND_BIND)
        found = Bind(library, soname, "xcb_xfixes_id", xfixes_extension) && found;
        if (!found)
            return false;
        soname = "libXau.so.6";
        if (!(library = LoadSharedLibrary(soname)))
            return false;
        PARVEND_XAU_FUNCTIONS(PARVEND_BIND)
#undef PARVEND_BIND
        return found;
    }();
    return loaded;
}

} // namespace linux_clipboard::x11
