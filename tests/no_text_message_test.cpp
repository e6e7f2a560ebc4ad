// The no-text message is written in two encodings; they must say the same.

#include "messages.hpp"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

namespace {

// `bytes` in code page 932 as UTF-8, through the C library's converter.
std::string FromCp932(const std::string& bytes)
{
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return "(no CP932 converter)";
    std::string in = bytes;
    std::string out(4 * in.size(), '\0');
    char* from = in.data();
    char* to = out.data();
    size_t from_left = in.size();
    size_t to_left = out.size();
    const size_t result = iconv(converter, &from, &from_left, &to, &to_left);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || from_left != 0)
        return "(not code page 932)";
    out.resize(out.size() - to_left);
    return out;
}

TEST(NoTextMessage, BothEncodingsSayTheSame)
{
    const std::string cp932 = kNoTextMessageCp932;
    const std::string utf8 = kNoTextMessageUtf8;

    EXPECT_EQ(cp932.size(), 88u);
    EXPECT_EQ(utf8.size(), 131u);
    EXPECT_EQ(FromCp932(cp932), utf8);
}

} // namespace
