#pragma once

// What the Linux backends ask of the kernel for the text's memory. A fresh
// page costs a fault and a clearing each when it is first written; for a
// text of a megabyte that is about as long as its whole transfer, so large
// blocks are treated apart.

#include <cstddef>

namespace linux_clipboard {

// From this size on a block is worth transparent huge pages, which clear
// the same memory several times faster; many systems grant them only on
// request ("madvise").
constexpr size_t kHugePagesFrom = size_t{4} << 20;

// A text of this many bytes shows itself large: more is likely to come, and
// its buffer is made ready for huge pages at once.
constexpr size_t kLargeFrom = size_t{64} << 10;

// From this size on, room about to be written whole is populated in one
// call rather than page by page as it is written (advice only: a kernel
// before Linux 5.14 leaves the pages to be faulted in as they are written).
constexpr size_t kPopulateFrom = size_t{256} << 10;

} // namespace linux_clipboard
