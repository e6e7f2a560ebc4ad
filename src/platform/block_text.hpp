#pragma once

// The text of a clipboard block, copied: up to its first NUL, and no
// further than the block, so that a block without a NUL (a careless
// program's) is a text that fills it, read to its last byte and not one
// beyond. The Windows layer copies CF_TEXT with it; it is portable so that
// the tests run it, on blocks of exactly their size, on every host.

#include <cstddef>
#include <string>

// `block` is the block's size, or 0 where the system does not say: the text
// then ends at its NUL. Throws std::bad_alloc (or std::length_error) when
// there is no memory for the copy.
void CopyBlockText(std::string& text, const char* locked, size_t block);
