#include "library.hpp"

#include "linux/shared_library.hpp"

namespace linux_clipboard::x11 {

bool LoadX11Libraries()
{
    // Each library is bound whole before the next is loaded, so that the
    // account names the first one that is not what parvend was built for.
#define PARVEND_BIND(name) bind(#name, name);
    static const bool loaded = LoadAndBind("libxcb.so.1", [](auto bind) { PARVEND_XCB_FUNCTIONS(PARVEND_BIND) }) &&
        LoadAndBind("libXau.so.6", [](auto bind) { PARVEND_XAU_FUNCTIONS(PARVEND_BIND) });
#undef PARVEND_BIND
    return loaded;
}

} // namespace linux_clipboard::x11
