#pragma once

// The text types parvend asks a clipboard's owner for, best first, and how
// each is encoded: ISO Latin-1 (turned into UTF-8 on the way in) or UTF-8,
// which the rest are in practice.

#include <string>

namespace linux_clipboard {

struct TextType {
    const char* name;
    bool latin1;
};

// Each type once, with its encoding; the tables below order them.
inline constexpr TextType kUtf8Mime{"text/plain;charset=utf-8", false};
inline constexpr TextType kUtf8String{"UTF8_STRING", false};
inline constexpr TextType kPlainMime{"text/plain", false};
inline constexpr TextType kText{"TEXT", false};
inline constexpr TextType kString{"STRING", true};

// Wayland owners name their types as MIME types; many (Xwayland, toolkits)
// also as X11 targets.
inline constexpr TextType kWaylandTextTypes[] = {kUtf8Mime, kUtf8String, kPlainMime, kText, kString};
inline constexpr unsigned kWaylandTextTypeCount = sizeof kWaylandTextTypes / sizeof kWaylandTextTypes[0];

// The one of `types` that an owner's name for a type stands for, or null.
// A MIME type is read as RFC 2045 and 2046 read it: the type, the subtype
// and the parameters' names without regard to case, spaces around ";" and
// "=" allowed, a quoted value unquoted; parameters other than charset
// ignored (format=flowed); the charset without regard to case, US-ASCII
// being the part of UTF-8 it is, and any other charset (UTF-16, say) no
// text of ours. "Text/Plain; Charset=US-ASCII" is
// "text/plain;charset=utf-8". A name without "/" is an X11 target
// (UTF8_STRING), and matches only as it is spelled.
const TextType* TextTypeNamed(const char* name, const TextType* types, unsigned count);

// X11 owners are asked by target for the first kX11AskedTextTypeCount of
// these, and the type of their answer says what they sent: an answer in any
// of them is taken, whatever was asked for (xclip answers every request in
// the one type it was given). text/plain without a charset and TEXT as a
// type are UTF-8 in practice. COMPOUND_TEXT (ISO 2022, old Xt and Motif
// programs) is not converted, and counts as no text.
inline constexpr TextType kX11TextTypes[] = {kUtf8String, kUtf8Mime, kPlainMime, kString, kText};
inline constexpr int kX11TextTypeCount = sizeof kX11TextTypes / sizeof kX11TextTypes[0];
inline constexpr int kX11AskedTextTypeCount = 4;

} // namespace linux_clipboard
