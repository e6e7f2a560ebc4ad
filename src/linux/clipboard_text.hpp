#pragma once

// The driver holds the text in the buffer the backend brought it into.

#include "text_buffer.hpp"

using ClipboardText = linux_clipboard::TextBuffer;
