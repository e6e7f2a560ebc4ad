#include "shared_library.hpp"

#include "diagnostics.hpp"

namespace linux_clipboard {

void* LoadSharedLibrary(const char* soname)
{
    // RTLD_LOCAL: nothing else in the process is to resolve against it.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        Debug("%s cannot be loaded: %s", soname, dlerror());
    return library;
}

void* FindSymbol(void* library, const char* soname, const char* symbol)
{
    void* address = dlsym(library, symbol);
    if (!address)
        Debug("%s has no %s: it is not the library parvend was built for", soname, symbol);
    return address;
}

} // namespace linux_clipboard
