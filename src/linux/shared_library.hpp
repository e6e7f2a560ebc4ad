#pragma once

// A backend's library, loaded when that backend is tried rather than when
// parvend starts: a run reads one clipboard and pays for one library, and a
// system that lacks the other library still runs parvend. Each backend names
// the functions it calls in one list; each becomes a pointer of the same
// name in the backend's namespace, so that a call reads as the library's own.

#include <dlfcn.h>
#include <type_traits>

namespace linux_clipboard {

// The library `soname`, loaded for the rest of the run, or null when it
// cannot be (said in the account).
void* LoadSharedLibrary(const char* soname, const char* package);

// `symbol` of `library`, or null when it has none (said in the account).
void* FindSymbol(void* library, const char* soname, const char* package, const char* symbol);

// Loads `soname` and binds its list: `bind_list` is called with a binder,
// which it calls as binder("symbol", slot) for each pointer of the list.
// False when the library or any of its symbols is missing; every missing
// symbol is said in the account, not only the first.
// `package` is the Debian package that brings it, for the account.
template <typename BindList>
bool LoadAndBind(const char* soname, const char* package, BindList bind_list)
{
    void* library = LoadSharedLibrary(soname, package);
    if (!library)
        return false;
    bool found = true;
    bind_list([&](const char* symbol, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(FindSymbol(library, soname, package, symbol));
        found = slot != nullptr && found;
    });
    return found;
}

} // namespace linux_clipboard
