// What the Windows writer makes of the output: the bytes of a text-mode
// stream, in blocks that never split a double-byte character for a console.

#include "text_mode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Code page 932's lead bytes.
bool Cp932Lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc); }

size_t Cp932CharSize(const unsigned char* at, size_t left)
{
    static const auto leads = [] {
        struct {
            bool lead[256] = {};
        } table;
        for (int byte = 0; byte < 256; ++byte)
            table.lead[byte] = Cp932Lead(static_cast<unsigned char>(byte));
        return table;
    }();
    return DoubleByteCharSize(at, left, leads.lead);
}

struct Written {
    std::vector<std::string> blocks;
    std::string All() const
    {
        std::string all;
        for (const auto& block : blocks)
            all += block;
        return all;
    }
};

Written Write(const std::string& text, size_t block_size, bool console, const CharSize& char_size = Cp932CharSize)
{
    Written written;
    const bool ok = WriteInTextMode(
        text.data(), text.size(), block_size, console ? char_size : nullptr, [&](const char* block, size_t size) {
            written.blocks.emplace_back(block, size);
            return true;
        });
    EXPECT_TRUE(ok);
    return written;
}

// Each LF becomes CR LF whatever precedes it, in one block or many, to a
// console or not.
TEST(TextMode, EveryLfBecomesCrLf)
{
    struct {
        std::string text;
        std::string expected;
    } const cases[] = {
        {"", ""},
        {"a\nb\n", "a\r\nb\r\n"},
        {"x\r\ny", "x\r\r\ny"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        {"lone\rcr", "lone\rcr"},
        {"%s %d\n", "%s %d\r\n"},
        {"\x83\x65\x83\x4c\n\x93\xfa", "\x83\x65\x83\x4c\r\n\x93\xfa"},
        {"ends in a lead \x83", "ends in a lead \x83"},
    };
    for (const auto& c : cases) {
        for (const size_t block : {3, 4, 5, 7, 1 << 20}) {
            for (const bool console : {false, true}) {
                SCOPED_TRACE(testing::Message() << '"' << c.text << "\" block " << block << " console " << console);
                const Written written = Write(c.text, block, console);
                EXPECT_EQ(written.All(), c.expected);
                for (const auto& b : written.blocks)
                    EXPECT_LE(b.size(), block);
            }
        }
    }
}

// To a console no block ends between a lead byte and the byte after it;
// elsewhere every block but the last is full, or one byte short where the
// CR LF of an LF would not fit.
TEST(TextMode, ConsoleBlocksKeepDoubleByteCharactersWhole)
{
    // "テキスト" repeated, with a single-byte letter first so that the
    // characters straddle every even block boundary.
    std::string text = "a";
    for (int i = 0; i < 200; ++i)
        text += "\x83\x65\x83\x4c\x83\x58\x83\x67";
    text += "\n";
    for (const size_t block : {4, 8, 64, 1000}) {
        SCOPED_TRACE(block);
        const Written console = Write(text, block, true);
        for (const auto& b : console.blocks) {
            size_t i = 0;
            while (i < b.size())
                i += Cp932Lead(static_cast<unsigned char>(b[i])) ? 2 : 1;
            EXPECT_EQ(i, b.size()) << "a block ends inside a character";
        }
        const Written plain = Write(text, block, false);
        for (size_t k = 0; k + 1 < plain.blocks.size(); ++k)
            EXPECT_GE(plain.blocks[k].size() + 1, block);
    }
}

// The same for the other multi-byte code pages a console may have: UTF-8
// (65001), whose characters are up to four bytes and whose broken
// sequences end where they break, and GB 18030 (54936), of two bytes or
// four.
TEST(TextMode, ConsoleBlocksKeepEveryCodePagesCharactersWhole)
{
    const struct {
        const char* name;
        CharSize char_size;
        std::string character;
    } pages[] = {
        {"UTF-8, three bytes", Utf8CharSize, "\xe3\x83\x86"},
        {"UTF-8, four bytes", Utf8CharSize, "\xf0\x9f\x98\x80"},
        {"UTF-8, two bytes", Utf8CharSize, "\xc3\xa9"},
        {"GB 18030, four bytes", Gb18030CharSize, "\x81\x30\x81\x30"},
        {"GB 18030, two bytes", Gb18030CharSize, "\xc4\xe3"},
    };
    for (const auto& page : pages) {
        std::string text = "a";
        for (int i = 0; i < 300; ++i)
            text += page.character;
        text += "\n";
        for (const size_t block : {4, 5, 7, 8, 64, 1000}) {
            SCOPED_TRACE(testing::Message() << page.name << ", block " << block);
            const Written console = Write(text, block, true, page.char_size);
            EXPECT_EQ(console.All(), text.substr(0, text.size() - 1) + "\r\n");
            for (const auto& b : console.blocks) {
                size_t i = 0;
                while (i < b.size())
                    i += page.char_size(reinterpret_cast<const unsigned char*>(b.data()) + i, b.size() - i);
                EXPECT_EQ(i, b.size());
                EXPECT_TRUE(b.size() == 1 || b.back() == '\n' || b.back() == 'a' ||
                            b.compare(b.size() - page.character.size(), page.character.size(), page.character) == 0)
                    << "a block ends inside a character";
            }
        }
    }
    // A broken UTF-8 sequence ends where it breaks: the LF after a lead
    // byte is its own, and made CR LF.
    const Written broken = Write("\xe3\x83\n\xf0\n", 1 << 20, true, Utf8CharSize);
    EXPECT_EQ(broken.All(), "\xe3\x83\r\n\xf0\r\n");
}

// The sixteen-bytes-at-a-time path stores whole sixteens into the block,
// one more for each LF: with an LF at each place of a sixteen, or several
// LFs in each (up to all sixteen), and the block filled to each depth,
// nothing is written past the block (which AddressSanitizer sees) and the
// bytes are right.
TEST(TextMode, WideStoresStayInsideTheBlock)
{
    for (size_t lf = 0; lf < 16 + 4; ++lf) {
        // Past 15: an LF every 1, 2, 3 or 5 bytes.
        const size_t every = lf < 16 ? 16 : size_t{1} + (lf - 16) + (lf == 19);
        const size_t place = lf < 16 ? lf : 0;
        std::string text;
        std::string expected;
        for (size_t i = 0; i < 96; ++i) {
            const char c = i % every == place ? '\n' : static_cast<char>('a' + i % 26);
            text += c;
            expected += c == '\n' ? "\r\n" : std::string(1, c);
        }
        for (size_t block = 3; block <= 70; ++block) {
            SCOPED_TRACE(testing::Message() << "LF at " << place << " of every " << every << ", block " << block);
            const Written written = Write(text, block, false);
            EXPECT_EQ(written.All(), expected);
            for (const auto& b : written.blocks)
                EXPECT_LE(b.size(), block);
        }
    }
}

TEST(TextMode, StopsAtTheFirstFailedBlock)
{
    const std::string text(100, 'x');
    int calls = 0;
    EXPECT_FALSE(WriteInTextMode(text.data(), text.size(), 10, nullptr, [&](const char*, size_t) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

} // namespace
