#pragma once

namespace linux_clipboard {

// How a try at a display server ended.
enum class OpenResult {
    Opened,
    Absent,      // nothing to talk to: no server, or one without what we need
    Unresponsive // a server that did not answer in time
};

} // namespace linux_clipboard
