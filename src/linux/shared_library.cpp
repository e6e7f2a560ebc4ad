/*
 * Wraps dlopen and dlsym so that a failure is told through Debug and handed back as null, which
 * LoadAndBind turns into false.
 */
#include "shared_library.hpp"

#include "diagnostics.hpp"

namespace linux_clipboard {

void* LoadSharedLibrary(const char* soname, const char* package)
{
    // RTLD_LOCAL: nothing else in the process is to resolve against it.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failed call of its family, so it is read here, before another
    // one can replace the message.
    if (!library)
        Debug("%s, of the Debian package %s, cannot be loaded (install or reinstall %s): %s",
              soname,
              package,
              package,
              dlerror());
    return library;
}

void* FindSymbol(void* library, const char* soname, const char* package, const char* symbol)
{
    void* address = dlsym(library, symbol);
    if (!address)
        Debug("%s has no %s: it is not the library parvend was built for (reinstall the Debian package %s)",
              soname,
              symbol,
              package);
    return address;
}

} // namespace linux_clipboard
