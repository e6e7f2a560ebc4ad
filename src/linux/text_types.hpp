#pragma once

// The text types parvend asks a clipboard's owner for, best first, and how
// each is encoded: ISO Latin-1 (turned into UTF-8 on the way in) or UTF-8,
// which the rest are in practice.

namespace linux_clipboard {

struct TextType {
    const char* name;
    bool latin1;
};

// Wayland owners name their types as MIME types; many (Xwayland, toolkits)
// also as X11 targets.
inline constexpr TextType kWaylandTextTypes[] = {
    {"text/plain;charset=utf-8", false},
    {"UTF8_STRING", false},
    {"text/plain", false},
    {"TEXT", false},
    {"STRING", true},
};
inline constexpr unsigned kWaylandTextTypeCount = sizeof kWaylandTextTypes / sizeof kWaylandTextTypes[0];

// X11 owners are asked by target, and the type of their answer says what
// they sent.
inline constexpr TextType kX11TextTypes[] = {
    {"UTF8_STRING", false},
    {"text/plain;charset=utf-8", false},
    {"STRING", true},
};
inline constexpr int kX11TextTypeCount = sizeof kX11TextTypes / sizeof kX11TextTypes[0];

} // namespace linux_clipboard
