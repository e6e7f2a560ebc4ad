#include "text/replace_all.hpp"

#include <gtest/gtest.h>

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
    const std::string text = c.text;
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected);
    EXPECT_EQ(c.text, text) << "the caller's text must not change";
    // Moving the text in takes the in-place path; the result must not differ.
    std::string moved = c.text;
    EXPECT_EQ(ReplaceAll(std::move(moved), c.pattern, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAllCases,
    testing::Values(
        // The driver's arguments.
        Case{"NoPattern", "plain text", "\r\n", "\n", "plain text"},
        Case{"EmptyText", "", "\r\n", "\n", ""},
        Case{"PatternLongerThanText", "\r", "\r\n", "\n", "\r"},
        Case{"OnlyPairs", "\r\n\r\n", "\r\n", "\n", "\n\n"},
        Case{"Between", "a\r\nb", "\r\n", "\n", "a\nb"},
        Case{"LfCrUnchanged", "\n\r", "\r\n", "\n", "\n\r"},
        Case{"LoneCr", "\r", "\r\n", "\n", "\r"},
        Case{"LoneLf", "\n", "\r\n", "\n", "\n"},
        Case{"CrCrLf", "\r\r\n", "\r\n", "\n", "\r\n"},
        Case{"CrCrCrLf", "\r\r\r\n", "\r\n", "\n", "\r\r\n"},
        Case{"TrailingCr", "a\r\nb\r", "\r\n", "\n", "a\nb\r"},
        Case{"LeadingAndTrailing", "\r\nmid\r\n", "\r\n", "\n", "\nmid\n"},
        // Bytes with the high bit set compare as themselves, not as negative chars.
        Case{"HighBytes", "\xff\r\n\x80\xfe", "\r\n", "\n", "\xff\n\x80\xfe"},
        Case{"HighBytePattern", "a\xe3\x81\x82z\xe3\x81", "\xe3\x81\x82", "!", "a!z\xe3\x81"},
        Case{"NulsAreBytes", "a\0\r\n\0"s, "\r\n", "\n", "a\0\n\0"s},
        // General replacements.
        Case{"GrowingNotReexamined", "aa", "a", "aa", "aaaa"},
        Case{"ShrinkingNotJoined", "aabb", "ab", "b", "abb"},
        Case{"SameLength", "abcabc", "bc", "xy", "axyaxy"},
        Case{"DeleteAll", "xaxbx", "x", "", "ab"},
        Case{"NoOverlap", "aaaa", "aa", "b", "bb"},
        Case{"NoOverlapOdd", "aaa", "aa", "b", "ba"},
        Case{"FalseStartThenMatch", "abababc", "ababc", "X", "abX"},
        Case{"WholeText", "abc", "abc", "", ""},
        Case{"ExpandAtEdges", "xyx", "x", "<x>", "<x>y<x>"},
        Case{"ExpandNoMatch", "yyy", "x", "long", "yyy"},
        // Left to us: an empty pattern matches nowhere.
        Case{"EmptyPattern", "abc", "", "x", "abc"},
        Case{"EmptyPatternEmptyReplacement", "abc", "", "", "abc"}),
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
// of every length at every offset of the block scan.
TEST(ReplaceAllLong, AgreesWithReferenceOnRandomTexts)
{
    std::mt19937 random(12345);
    auto word = [&](size_t length) {
        std::string w;
        for (size_t i = 0; i < length; ++i)
            w += "ab\r"[random() % 3];
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string text = word(random() % 300);
        const std::string pattern = word(1 + random() % 3);
        const std::string replacement = word(random() % 4);
        ASSERT_EQ(ReplaceAll(text, pattern, replacement), Reference(text, pattern, replacement))
            << "text \"" << text << "\" pattern \"" << pattern << "\" replacement \"" << replacement << "\"";
    }
}

} // namespace
