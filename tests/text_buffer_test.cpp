// The Linux backends' text buffer: a large text's room starts where a huge
// page can, and stays so as it grows in place or moves; its bytes survive
// every growth.

#include "linux/fresh_pages.hpp"
#include "linux/text_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using linux_clipboard::TextBuffer;

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

bool HugeAligned(const TextBuffer& buffer) { return reinterpret_cast<uintptr_t>(buffer.data()) % kHugePage == 0; }

// A text that arrives in pieces (INCR chunks, a pipe's reads) from a few
// bytes to past the sizes where the room changes kind: each piece kept, and
// the room huge-page aligned from the first large size on.
TEST(TextBuffer, GrowsKeepingBytesAndHugePageAlignment)
{
    for (const size_t piece : {size_t{4000}, size_t{1} << 20, size_t{3} << 20}) {
        SCOPED_TRACE(piece);
        TextBuffer buffer;
        std::string expected;
        for (size_t i = 0; expected.size() < (size_t{96} << 20); ++i) {
            const std::string bytes(piece, static_cast<char>('a' + i % 26));
            ASSERT_TRUE(buffer.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            expected += bytes;
            if (buffer.size() >= linux_clipboard::kHugePagesFrom) {
                ASSERT_TRUE(HugeAligned(buffer)) << "at " << buffer.size() << " bytes";
            }
        }
        ASSERT_EQ(buffer.size(), expected.size());
        EXPECT_TRUE(std::string(buffer.data(), buffer.size()) == expected);
        EXPECT_EQ(buffer.Terminated()[buffer.size()], '\0');
    }
}

// Room made ready at once for a large text of known size (an X11
// property) is aligned too, and large enough.
TEST(TextBuffer, PreparedRoomIsHugePageAligned)
{
    TextBuffer buffer;
    ASSERT_TRUE(buffer.Prepare(size_t{40} << 20));
    EXPECT_TRUE(HugeAligned(buffer));
    EXPECT_GE(buffer.Room(), size_t{40} << 20);
}

} // namespace
