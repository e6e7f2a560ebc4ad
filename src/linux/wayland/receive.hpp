#pragma once

// The text of an offer, through a pipe that the owner writes and closes.

#include "device.hpp"
#include "linux/text_buffer.hpp"
#include "pump.hpp"

namespace linux_clipboard::wayland {

// Asks the owner of `offer` for `mime_type` (ISO Latin-1 when `latin1`,
// else UTF-8) and reads the pipe to its end, each
// wait bounded from the last progress. False when the owner went silent,
// the selection changed after `generation` or went away before the end, or
// the connection broke. `sent`: the bytes as the owner sent them.
bool Receive(EventPump& pump, const Device& device, unsigned generation, const Offer& offer, const char* mime_type,
             bool latin1, TextBuffer& text, size_t& sent);

} // namespace linux_clipboard::wayland
