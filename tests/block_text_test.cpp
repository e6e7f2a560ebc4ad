// The copy of a clipboard block's text, on blocks of exactly their size (so
// that the sanitizers see a read past the end): up to the first NUL, or the
// whole block where it has none, in one piece or in several. Wine cannot
// make a CF_TEXT block without a NUL: it hands back one byte less.

#include "platform/block_text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr size_t kPiece = 256 << 10;

std::string Copied(const std::string& block_bytes, bool size_known = true)
{
    const std::unique_ptr<char[]> block(new char[block_bytes.size()]);
    block_bytes.copy(block.get(), block_bytes.size());
    std::string text;
    CopyBlockText(text, block.get(), size_known ? block_bytes.size() : 0);
    return text;
}

// A text of a few letters repeated, so that a piece copied twice or out of
// order shows.
std::string Letters(size_t size)
{
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    return text;
}

TEST(BlockText, CopiesUpToTheNulOrTheBlocksEnd)
{
    for (const size_t size : {size_t{1}, size_t{4}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17}) {
        SCOPED_TRACE(size);
        const std::string text = Letters(size);
        EXPECT_TRUE(Copied(text) == text) << "without a NUL";
        for (const size_t nul : {size_t{0}, size / 2, size - (size > 0)}) {
            if (nul >= size)
                continue;
            std::string with_nul = text;
            with_nul[nul] = '\0';
            EXPECT_TRUE(Copied(with_nul) == text.substr(0, nul)) << "NUL at " << nul;
        }
    }
}

// Where the system does not say how large the block is, the text ends at
// its NUL.
TEST(BlockText, UnknownSizeEndsAtTheNul) { EXPECT_EQ(Copied(std::string("ab\r\n\0cd", 7), false), "ab\r\n"); }

} // namespace
