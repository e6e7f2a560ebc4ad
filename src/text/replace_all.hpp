#pragma once

#include <string>

// Replaces every occurrence of `pattern` in `text` with `replacement`, in one
// left-to-right pass: each match is taken at the lowest offset at or after the
// end of the previous replacement, so matches never overlap and inserted bytes
// are never examined again ("\r\r\n" with "\r\n" -> "\n" gives "\r\n").
// Bytes are compared as raw octets, NULs included; no locale is involved.
//
// Runs in time linear in the text. When the replacement is no longer than the
// pattern the text's own buffer is compacted in place, so passing the text by
// std::move costs no allocation at all.
//
// An empty pattern matches nowhere: the text is returned unchanged.
std::string ReplaceAll(std::string text, std::string pattern, std::string replacement);
