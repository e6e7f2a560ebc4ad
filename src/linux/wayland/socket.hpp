#pragma once

#include "linux/backends.hpp"

namespace linux_clipboard::wayland {

// A connected socket to the compositor that WAYLAND_SOCKET or WAYLAND_DISPLAY
// names, found as the Wayland library finds it, but connected within the
// bound: a stopped compositor's full backlog would hold the library's own
// blocking connect for ever. -1, with `why_not` Absent or Unresponsive, when
// there is none.
int ConnectToCompositor(OpenResult& why_not);

} // namespace linux_clipboard::wayland
