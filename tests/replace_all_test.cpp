#include "platform/processor.hpp"
#include "text/pair_paths.hpp"
#include "text/replace_all.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReplaceAllCases : public testing::TestWithParam<Case> {};

TEST_P(ReplaceAllCases, MatchesOnePassLeftToRight)
{
    const Case& c = GetParam();
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAllCases,
    testing::Values(
        // The driver's arguments.
        Case{"NoPattern", "plain text", "\r\n", "\n", "plain text"}, Case{"EmptyText", "", "\r\n", "\n", ""},
        Case{"PatternLongerThanText", "\r", "\r\n", "\n", "\r"}, Case{"OnlyPairs", "\r\n\r\n", "\r\n", "\n", "\n\n"},
        Case{"Between", "a\r\nb", "\r\n", "\n", "a\nb"}, Case{"LfCrUnchanged", "\n\r", "\r\n", "\n", "\n\r"},
        Case{"LoneCr", "\r", "\r\n", "\n", "\r"}, Case{"LoneLf", "\n", "\r\n", "\n", "\n"},
        Case{"CrCrLf", "\r\r\n", "\r\n", "\n", "\r\n"}, Case{"CrCrCrLf", "\r\r\r\n", "\r\n", "\n", "\r\r\n"},
        Case{"TrailingCr", "a\r\nb\r", "\r\n", "\n", "a\nb\r"},
        Case{"LeadingAndTrailing", "\r\nmid\r\n", "\r\n", "\n", "\nmid\n"},
        // Bytes with the high bit set compare as themselves, not as negative chars.
        Case{"HighBytes", "\xff\r\n\x80\xfe", "\r\n", "\n", "\xff\n\x80\xfe"},
        Case{"HighBytePattern", "a\xe3\x81\x82z\xe3\x81", "\xe3\x81\x82", "!", "a!z\xe3\x81"},
        Case{"NulsAreBytes", "a\0\r\n\0"s, "\r\n", "\n", "a\0\n\0"s},
        // General replacements.
        Case{"GrowingNotReexamined", "aa", "a", "aa", "aaaa"}, Case{"ShrinkingNotJoined", "aabb", "ab", "b", "abb"},
        Case{"SameLength", "abcabc", "bc", "xy", "axyaxy"}, Case{"DeleteAll", "xaxbx", "x", "", "ab"},
        Case{"NoOverlap", "aaaa", "aa", "b", "bb"}, Case{"NoOverlapOdd", "aaa", "aa", "b", "ba"},
        Case{"FalseStartThenMatch", "abababc", "ababc", "X", "abX"}, Case{"WholeText", "abc", "abc", "", ""},
        Case{"ExpandAtEdges", "xyx", "x", "<x>", "<x>y<x>"}, Case{"ExpandNoMatch", "yyy", "x", "long", "yyy"},
        // Left to us: an empty pattern matches nowhere.
        Case{"EmptyPattern", "abc", "", "x", "abc"}, Case{"EmptyPatternEmptyReplacement", "abc", "", "", "abc"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The in-place path moves every kept run; a long text with matches at every
// distance from each other catches a run moved by one byte too many or few.
TEST(ReplaceAllLong, AgreesWithNaiveReplacementOnMixedText)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text.append(static_cast<size_t>(i % 7), 'a' + static_cast<char>(i % 26));
        text += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? "\r" : "\n");
    }
    std::string naive = text;
    for (size_t at = naive.find("\r\n"); at != std::string::npos; at = naive.find("\r\n", at + 1))
        naive.replace(at, 2, "\n");
    EXPECT_EQ(ReplaceAll(text, "\r\n", "\n"), naive);

    std::string grown = text;
    for (size_t at = grown.find('\n'); at != std::string::npos; at = grown.find('\n', at + 3))
        grown.replace(at, 1, "<n>");
    EXPECT_EQ(ReplaceAll(text, "\n", "<n>"), grown);
}

// The one-pass algorithm written the obvious way, quadratic but plainly right.
std::string Reference(std::string text, const std::string& pattern, const std::string& replacement)
{
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
    return text;
}

// Random texts over a three-letter alphabet put matches, near-misses and runs
// of every length at every distance from each other. Half of them are mostly
// 'a', so that long runs without a candidate, and the switch between the byte
// loop and memchr, come up for patterns that start with 'b' or CR.
TEST(ReplaceAllLong, AgreesWithReferenceOnRandomTexts)
{
    std::mt19937 random(12345);
    auto word = [&](size_t length, const std::string& alphabet) {
        std::string w;
        for (size_t i = 0; i < length; ++i)
            w += alphabet[random() % alphabet.size()];
        return w;
    };
    const std::string even = "ab\r";
    const std::string mostly_a = std::string(30, 'a') + "b\r";
    for (int round = 0; round < 4000; ++round) {
        const std::string text = word(random() % 400, round % 2 ? mostly_a : even);
        const std::string pattern = word(1 + random() % 3, even);
        const std::string replacement = word(random() % 4, even);
        ASSERT_EQ(ReplaceAll(text, pattern, replacement), Reference(text, pattern, replacement))
            << "text \"" << text << "\" pattern \"" << pattern << "\" replacement \"" << replacement << "\"";
    }
}

// Back-to-back matches (blank lines) are taken in long runs at a time; runs
// shorter and longer than that, ending in a near-miss or a partial pattern,
// must come out as one match at a time would give them.
TEST(ReplaceAllLong, AgreesWithReferenceOnRunsOfMatches)
{
    struct {
        std::string pattern;
        std::string replacement;
    } const shapes[] = {{"\r\n", "\n"}, {"ab", ""}, {"aa", "a"}, {"abc", "xy"}, {"\r\n", "\r\n"}};
    for (const auto& shape : shapes) {
        for (size_t count : {1, 2, 255, 256, 257, 258, 600, 2000}) {
            for (const std::string& tail : {std::string(), std::string("z"), shape.pattern.substr(0, 1)}) {
                std::string text = "x";
                for (size_t i = 0; i < count; ++i)
                    text += shape.pattern;
                text += tail + shape.pattern + "y";
                ASSERT_EQ(ReplaceAll(text, shape.pattern, shape.replacement),
                          Reference(text, shape.pattern, shape.replacement))
                    << "pattern \"" << shape.pattern << "\" count " << count << " tail \"" << tail << "\"";
            }
        }
    }
}

namespace paths {

struct Path {
    const char* name;
    const replace_all::PairPath* (*get)();
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

const replace_all::PairPath* NoPath() { return nullptr; }

// The same one pass, built beside the text a byte at a time: as plainly
// right as Reference, and fast enough for long texts.
std::string OnePass(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    std::string result;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, pattern.size(), pattern) == 0) {
            result += replacement;
            i += pattern.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

class ReplaceAllPaths : public testing::TestWithParam<Path> {
protected:
    // The text in a block of exactly its size, so that the sanitizers see a
    // read or a write past its end.
    std::string Compact(const std::string& text, const std::string& pattern, const std::string& replacement)
    {
        std::unique_ptr<char[]> block(new char[text.size()]);
        std::memcpy(block.get(), text.data(), text.size());
        const size_t size = replace_all::CompactWith(
            path_, block.get(), text.size(), pattern.data(), pattern.size(), replacement.data(), replacement.size());
        return std::string(block.get(), size);
    }

    void SetUp() override
    {
        path_ = GetParam().get();
        if (GetParam().get != &NoPath && !path_)
            GTEST_SKIP() << GetParam().name << " is not built here or this processor cannot run it";
    }

    const replace_all::PairPath* path_ = nullptr;
};

// The vector paths start once the text has shrunk by a block, and store
// blocks whole where the result goes: long texts with many matches, at
// every distance and alignment, for each shape they take.
TEST_P(ReplaceAllPaths, AgreeWithReferenceOnLongTexts)
{
    struct {
        std::string pattern;
        std::string replacement;
    } const shapes[] = {{"\r\n", "\n"}, {"\r\n", ""}, {"\r\n", "x"}, {"ab", "b"}, {"\n\n", "\n"}, {"aa", "a"}};
    std::mt19937 random(2026);
    for (const auto& shape : shapes) {
        for (int round = 0; round < 600; ++round) {
            // Mostly plain bytes with the pattern's bytes scattered in them,
            // or, every fourth round, matches close together.
            const std::string alphabet = round % 4 == 3 ? shape.pattern + "z" : shape.pattern + "zzzzzzzzzzzzzzzz";
            std::string text;
            const size_t length = random() % 3000;
            for (size_t i = 0; i < length; ++i)
                text += alphabet[random() % alphabet.size()];
            ASSERT_EQ(Compact(text, shape.pattern, shape.replacement), OnePass(text, shape.pattern, shape.replacement))
                << "pattern \"" << shape.pattern << "\" round " << round;
        }
    }
}

// Lines, blank lines and pairs at a block's edges: a match that straddles
// two blocks, one at the very end, one a byte before it.
TEST_P(ReplaceAllPaths, AgreeWithReferenceAtBlockEdges)
{
    for (size_t line = 1; line <= 70; ++line) {
        for (size_t tail = 0; tail <= 34; ++tail) {
            std::string text;
            while (text.size() < 200)
                text += std::string(line - 1, 'q') + "\r\n";
            text += std::string(tail, 'q') + "\r\n" + std::string(tail % 3, '\r');
            ASSERT_EQ(Compact(text, "\r\n", "\n"), OnePass(text, "\r\n", "\n")) << "line " << line << " tail " << tail;
        }
    }
    std::string blank(100'000, '\r');
    for (size_t i = 1; i < blank.size(); i += 2)
        blank[i] = '\n';
    EXPECT_EQ(Compact(blank, "\r\n", "\n"), std::string(50'000, '\n'));
}

// The AVX2 path is taken only where the system saves the 256-bit
// registers: each fact missing alone keeps it out.
TEST(ProcessorChecks, Avx2OnlyWhereTheSystemSavesItsRegisters)
{
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
    const Avx2Facts all{kOsxsave | kAvx, 0x7, 13, kAvx2};
    EXPECT_TRUE(Avx2Usable(all));
    const struct {
        const char* missing;
        Avx2Facts facts;
    } rows[] = {
        {"OSXSAVE", {kAvx, 0x7, 13, kAvx2}},
        {"AVX", {kOsxsave, 0x7, 13, kAvx2}},
        {"the AVX state in XCR0", {kOsxsave | kAvx, 0x3, 13, kAvx2}},
        {"the SSE state in XCR0", {kOsxsave | kAvx, 0x5, 13, kAvx2}},
        {"leaf 7", {kOsxsave | kAvx, 0x7, 6, kAvx2}},
        {"AVX2", {kOsxsave | kAvx, 0x7, 13, 0}},
    };
    for (const auto& row : rows)
        EXPECT_FALSE(Avx2Usable(row.facts)) << "without " << row.missing;
}

INSTANTIATE_TEST_SUITE_P(Each, ReplaceAllPaths,
                         testing::Values(Path{"memchr", &NoPath}, Path{"SSE2", &replace_all::Sse2PairPath},
                                         Path{"AVX2", &replace_all::Avx2PairPath}),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

} // namespace paths

} // namespace
