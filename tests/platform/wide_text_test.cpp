/*
 * Checks text conversion between Shift-JIS (CP_ACP) and UTF-16 in both directions. It also covers
 * size queries, short buffers, an unsupported code page and null input. For UTF-8 it checks a
 * three-byte character and an unpaired surrogate.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/stringapiset.h"

namespace {

struct WideCase {
    const char* narrow;  // Shift-JIS, written as bytes
    std::u16string wide;
};

const WideCase kCases[] = {
    {"movie.mpg", u"movie.mpg"},
    {"Z:\\\x93\xfa\x96\x7b\\\x95\x5C.avi", u"Z:\\\u65E5\u672C\\\u8868.avi"},  // 0x5C trail byte kept inside
    {"\xB1", u"\uFF71"},                                                      // half-width kana
    {"", u""},
};

TEST(WideText, ShiftJisAndUtf16BothWays) {
    for (const WideCase& c : kCases) {
        WCHAR wide[64];
        // With length -1 the input is read up to its NUL and the NUL is converted too, so the
        // count is the number of characters plus one.
        const int n = MultiByteToWideChar(CP_ACP, 0, c.narrow, -1, wide, 64);
        ASSERT_EQ(n, static_cast<int>(c.wide.size()) + 1) << c.narrow;
        EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(n - 1)), c.wide);
        EXPECT_EQ(wide[n - 1], 0) << "the NUL comes along with -1";
        char narrow[64];
        const int m = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 64, nullptr, nullptr);
        ASSERT_EQ(m, static_cast<int>(std::string(c.narrow).size()) + 1);
        EXPECT_STREQ(narrow, c.narrow);
    }
}

TEST(WideText, SizesShortBuffersAndUnknownCodePages) {
    // Null output with size 0 asks for the count needed. Here that is three ASCII characters, one
    // double-byte character and the NUL, so 5 rather than the 6 input bytes.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc\x93\xfa", -1, nullptr, 0), 5) << "the size asked for";
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc\x93\xfa", 3, nullptr, 0), 3) << "a counted text has no NUL";
    WCHAR small[3];
    SetLastError(0);
    // "abcd" with its NUL needs 5 units, but only 3 are given, so the result is 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Code page 1252 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, small, 3), 0);
    WCHAR wide[8];
    // Three UTF-8 bytes make one UTF-16 unit, plus the NUL, for a count of 2.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE6\x97\xA5", -1, wide, 8), 2);
    EXPECT_EQ(wide[0], u'\u65E5');
    const WCHAR lone[] = {0xD800, u'a', 0};
    char out[8];
    // The unpaired high surrogate becomes '?', so the output is "?a" plus its NUL, 3 bytes.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "?a");
}

}  // namespace
