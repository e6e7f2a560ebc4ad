#pragma once

// The two clipboards parvend reads on Linux. Each backend holds at most one
// session; clipboard_linux.cpp picks the backend when parvend runs and puts
// it behind the Windows names.

namespace linux_clipboard {

enum class OpenResult {
    Opened,
    Absent,      // nothing to talk to: no server, or one without what we need
    Unresponsive // a server that did not answer in time
};

// Fetch: false when there is no text. Text: the NUL-terminated text, or null
// when it could not be brought over whole. Close: ends the session.
namespace wayland {
OpenResult Open();
bool Fetch();
char* Text();
void Close();
} // namespace wayland

namespace x11 {
OpenResult Open();
bool Fetch();
char* Text();
void Close();
} // namespace x11

} // namespace linux_clipboard
