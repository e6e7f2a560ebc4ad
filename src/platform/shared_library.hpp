#pragma once

// A backend's library, loaded when that backend is tried rather than when
// parvend starts: a run reads one clipboard and pays for one library, and a
// system that lacks the other library still runs parvend. Each backend names
// the functions it calls in one list; each becomes a pointer of the same
// name in the backend's namespace, so that a call reads as the library's own.

#include <dlfcn.h>

namespace linux_clipboard {

// The library `soname`, loaded for the rest of the run, or null when it
// cannot be (said in the account).
void* LoadSharedLibrary(const char* soname);

// `symbol` of `library`, or null when it has none (said in the account).
void* FindSymbol(void* library, const char* soname, const char* symbol);

// Sets `slot` to `symbol` of `library`; false when it has none.
template <typename Pointer>
bool Bind(void* library, const char* soname, const char* symbol, Pointer& slot)
{
    slot = reinterpret_cast<Pointer>(FindSymbol(library, soname, symbol));
    return slot != nullptr;
}

} // namespace linux_clipboard
