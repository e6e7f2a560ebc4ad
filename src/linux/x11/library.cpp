#include "library.hpp"

#include "linux/shared_library.hpp"

namespace linux_clipboard::x11 {

bool LoadX11Libraries()
{
#define PARVEND_BIND(name) bind(#name, name);
    static const bool loaded =
        LoadAndBind("libxcb.so.1", "libxcb1", [](auto bind) { PARVEND_XCB_FUNCTIONS(PARVEND_BIND) });
#undef PARVEND_BIND
    return loaded;
}

} // namespace linux_clipboard::x11
