#pragma once

// The driver holds a copy of the clipboard's text (clipboard_text.cpp).

#include <string>

using ClipboardText = std::string;
