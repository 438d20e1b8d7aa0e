#include <gtest/gtest.h>

#include "platform/files/path_model.h"
#include "platform/kernel/text_convert.h"

using namespace morvel::platform;

struct ConversionCase {
    const char* cp932;
    const char* utf8;
};

// Written as bytes: this suite is compiled with a Shift-JIS execution set.
const ConversionCase kConversions[] = {
    {"plain ASCII", "plain ASCII"},
    {"\x95\x5C", "\xE8\xA1\xA8"},  // a 0x5C trail byte
    {"\x83\x5C\x83\x74\x83\x67", "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"},
    {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},          // half-width kana
    {"\x82\x60\x82\x81", "\xEF\xBC\xA1\xEF\xBD\x81"},  // full-width letters
    {"a\\b", "a\\b"},
    {"", ""},
};

TEST(Cp932, ConvertsBothWays) {
    for (const ConversionCase& c : kConversions) {
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.utf8;
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(Cp932ToUtf8Exact(c.cp932), std::optional<std::string>(c.utf8));
        EXPECT_EQ(Utf8ToCp932Exact(c.utf8), std::optional<std::string>(c.cp932));
    }
}

TEST(Cp932, UnconvertibleCharactersBecomeQuestionMarksOrNothing) {
    EXPECT_EQ(Cp932ToUtf8("a\x80z"), "a?z");
    EXPECT_EQ(Cp932ToUtf8("ab\x95"), "ab?");  // a lead byte cut off at the end
    EXPECT_EQ(Cp932ToUtf8Exact("a\x80z"), std::nullopt);
    EXPECT_EQ(Utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji
    EXPECT_EQ(Utf8ToCp932Exact("x\xF0\x9F\x98\x80y"), std::nullopt);
    EXPECT_EQ(Utf8ToCp932("bad\xFF"), "bad?");
}

// The converter folds the yen sign onto the backslash and the overline onto
// the tilde; in a file name that would add a separator or name another file.
TEST(Cp932, NamesNeverGainASeparatorOrAnotherName) {
    const struct {
        const char* utf8;
        const char* windows;  // PosixToWindowsPath of "/" + utf8
    } cases[] = {
        {"a\xC2\xA5"
         "b",
         "Z:\\a?b"},  // yen sign
        {"a\xE2\x80\xBE"
         "b",
         "Z:\\a?b"},  // overline
        {"\xC2\xA5..", "Z:\\?.."},
        {"\xEF\xBF\xA5", "Z:\\\x81\x8F"},  // the full-width yen sign has a form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PosixToWindowsPath(std::string("/") + c.utf8), c.windows) << c.utf8;
        const std::string name = std::string(c.windows).substr(3);
        const bool exact = name.find('?') == std::string::npos;
        EXPECT_EQ(Utf8ToCp932Exact(c.utf8).has_value(), exact) << c.utf8;
    }
}

TEST(Cp932, LeadBytes) {
    EXPECT_TRUE(IsShiftJisLeadByte(0x81));
    EXPECT_TRUE(IsShiftJisLeadByte(0x9F));
    EXPECT_TRUE(IsShiftJisLeadByte(0xE0));
    EXPECT_TRUE(IsShiftJisLeadByte(0xFC));
    EXPECT_FALSE(IsShiftJisLeadByte(0x5C));
    EXPECT_FALSE(IsShiftJisLeadByte(0xA0));
    EXPECT_FALSE(IsShiftJisLeadByte(0xB1));
    EXPECT_FALSE(IsShiftJisLeadByte(0xFD));
}
