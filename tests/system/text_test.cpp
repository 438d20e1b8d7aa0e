/*
 * Tests for the text and byte helpers and the handle list. The multibyte helpers treat a lead byte
 * such as 0x82 or 0x95 as starting a two-byte character, so a trail byte equal to a backslash or a
 * letter is never matched, counted or changed. The compare helpers return 0 for equal and 1 for
 * different. The list tests check the head and tail sentinels, insertion right after the head, and
 * the links left after removal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/services/list.h"
#include "system/services/text.h"

TEST(TextToInt, Vectors) {
    struct Case {
        const char* text;
        int expected;
    };
    // Parsing starts at the first digit or minus sign and stops at the end of that run. No digit
    // at all gives -1, but a lone minus gives 0. Values wrap in 32 bits: 2^32 + 1 gives 1.
    const Case cases[] = {
        {"abc-12x", -12},
        {"q", -1},
        {"", -1},
        {"-", 0},
        {"007", 7},
        {"x 42 7", 42},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"4294967297", 1},  // wraps in 32 bits
        // 40 digits: only the first 32 count (10^31 mod 2^32 is 2^31); all
        // 40 would have given 0.
        {"1000000000000000000000000000000000000000", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << c.text;
}

TEST(IntToText, Vectors) {
    struct Case {
        int value;
        int radix;
        const char* expected;
    };
    // A radix outside 2 to 36 gives an empty string. The most negative value converts without
    // overflow, and in binary it needs 32 digits plus sign and terminator, which fits the 40-byte
    // buffer.
    const Case cases[] = {
        {255, 16, "ff"},
        {-255, 10, "-255"},
        {0, 10, "0"},
        {-2147483647 - 1, 10, "-2147483648"},
        {-2147483647 - 1, 2, "-10000000000000000000000000000000"},
        {35, 36, "z"},
        {7, 1, ""},
        {7, 37, ""},
    };
    for (const Case& c : cases) {
        char buffer[40];
        EXPECT_STREQ(IntToText(c.value, buffer, c.radix), c.expected) << c.value << " radix " << c.radix;
    }
}

TEST(FindCharMultiByte, SkipsTwoByteCharacters) {
    const char text[] =
        "\x95\x5c"
        "ab\\c";
    // 0x95 is a lead byte, so the 0x5c after it is part of its character. The search skips it and
    // finds the backslash at offset 4.
    EXPECT_EQ(FindCharMultiByte(text, '\\'), text + 4);
    EXPECT_EQ(FindCharMultiByte("\x95\x5c", '\\'), nullptr);
    EXPECT_EQ(FindCharMultiByte("abc", 'd'), nullptr);
    // A lead byte just before the terminator ends the search without reading past the string.
    EXPECT_EQ(FindCharMultiByte("a\x81", 'x'), nullptr);  // cut-off character at the end
}

TEST(UpperCaseMultiByte, LeavesTrailBytesAlone) {
    char text[] =
        "\x82\x61"
        "a-z\x82";
    // The trail byte 0x61 after 0x82 stays lower case, and the lone 0x82 at the end is kept
    // unchanged.
    UpperCaseMultiByte(text);
    EXPECT_STREQ(text,
                 "\x82\x61"
                 "A-Z\x82");
}

TEST(CompareFunctions, Vectors) {
    EXPECT_EQ(CompareText("abc", "abc"), 0);
    EXPECT_EQ(CompareText("abc", "abC"), 1);
    EXPECT_EQ(CompareText("ab", "abc"), 1);
    // Exactly n bytes are compared, past an embedded terminator: 4 bytes reach x and y, 3 do not.
    // The expected results for n of 0 and -1 are fixed here as they stand.
    EXPECT_EQ(CompareTextN("ab\0x", "ab\0y", 4), 1);
    EXPECT_EQ(CompareTextN("ab\0x", "ab\0y", 3), 0);
    EXPECT_EQ(CompareTextN("a", "b", 0), 0);
    EXPECT_EQ(CompareTextN("a", "a", -1), 1);
    EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
    EXPECT_EQ(CompareBytes("abc", "abd", 3), 1);
    EXPECT_EQ(CompareBytes("a", "b", 0), 0);
}

TEST(ByteFunctions, CopyFillAndOverlappedMove) {
    char area[12] = "0123456789";
    // Moving up by one byte copies from the end backwards, so the source is not overwritten before
    // it is read. The move down leaves the last digit duplicated.
    MoveBytesOverlapped(area + 1, area, 10);
    EXPECT_EQ(std::string(area, 11), "00123456789");
    char down[12] = "0123456789";
    MoveBytesOverlapped(down, down + 1, 9);
    EXPECT_STREQ(down, "1234567899");
    char fill[4];
    // Only the low byte of the fill value is used: 0x141 fills with 0x41, which is A.
    FillBytes(fill, 0x141, 3);
    fill[3] = '\0';
    EXPECT_STREQ(fill, "AAA");
    char copy[8];
    EXPECT_EQ(CopyBytes(copy, "xyz", 4), copy);
    EXPECT_STREQ(copy, "xyz");
    char text[16] = "ab";
    AppendText(text, "cd");
    EXPECT_STREQ(text, "abcd");
    CopyText(text, "z");
    EXPECT_STREQ(text, "z");
}

TEST(CountMultiByteChars, CountsCharactersStartingWithinN) {
    const char text[] =
        "\x82\xa0"
        "a";
    // Counts characters that start within the first n bytes: the two-byte character at offset 0
    // counts for n of 1 or 2, and a must-be-positive n gives 0 otherwise.
    EXPECT_EQ(CountMultiByteChars(text, 0), 0);
    EXPECT_EQ(CountMultiByteChars(text, -3), 0);
    EXPECT_EQ(CountMultiByteChars(text, 1), 1);
    EXPECT_EQ(CountMultiByteChars(text, 2), 1);
    EXPECT_EQ(CountMultiByteChars(text, 3), 2);
}

TEST(CharacterBoundaries, TrimAndEndsWith) {
    // A cut at 3 would split the 0x95 0x5c pair, so the length drops back to 2.
    EXPECT_EQ(TrimToCharBoundary("ab\x95\x5c", 3), 2u);
    EXPECT_EQ(TrimToCharBoundary("ab\x95\x5c", 4), 4u);
    EXPECT_EQ(EndsWithSingleByteChar("Z:\\dir\\", '\\'), 1);
    // The final 0x5c is a trail byte, so the string does not end with a single-byte backslash.
    EXPECT_EQ(EndsWithSingleByteChar("Z:\\\x95\x5c", '\\'), 0);
    EXPECT_EQ(EndsWithSingleByteChar("", '\\'), 0);
}

TEST(HandleList, AddAfterHeadRunsNewestFirst) {
    HandleList list;
    InitHandleList(&list.Head, &list.Tail);
    EXPECT_EQ(list.Head.Next, &list.Tail);
    EXPECT_EQ(list.Tail.Previous, &list.Head);
    EXPECT_EQ(list.Head.Id, -1);
    EXPECT_EQ(list.Tail.Data, nullptr);
    HandleListNode first;
    HandleListNode second;
    int payload = 0;
    // Each node is linked right after the head, so the newest node comes first and the first one
    // added ends up next to the tail.
    AddHandleListNode(&list.Head, &first, 1, &payload);
    AddHandleListNode(&list.Head, &second, 2, nullptr);
    EXPECT_EQ(list.Head.Next, &second);
    EXPECT_EQ(second.Next, &first);
    EXPECT_EQ(first.Next, &list.Tail);
    EXPECT_EQ(list.Tail.Previous, &first);
    EXPECT_EQ(first.Data, &payload);
    RemoveHandleListNode(&second);
    EXPECT_EQ(list.Head.Next, &first);
    EXPECT_EQ(first.Previous, &list.Head);
    // Removal relinks only the neighbours. The removed node still points into the list, so it must
    // not be walked or removed again.
    EXPECT_EQ(second.Next, &first);  // the removed node's links stay
}
