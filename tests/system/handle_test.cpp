/*
 * Checks how resource handles are packed. The slot sits in the low 16 bits, an 11-bit check code
 * starts at bit 16, the type sits above it, and bit 31 stays clear. Lookups refuse a handle whose
 * type, slot, table entry or check code does not match. Check-code counters are set per type, and
 * they wrap after 2047.
 */
#include <gtest/gtest.h>

#include "system/services/handle.h"

namespace {
struct Record {
    int CheckCode;
};
}  // namespace

TEST(ResourceHandle, BitLayout) {
    struct Case {
        int type, check, slot, handle;
    };
    // Traced: GRAPH adds 0x800 above the check code, so check 5 and slot 3 give 3 | (0x805 << 16).
    // The last row fills every field and still leaves bit 31 clear, so the handle stays
    // non-negative.
    const Case cases[] = {
        {HANDLETYPE_GRAPH, 0, 0, 0x08000000},
        {HANDLETYPE_GRAPH, 5, 3, 3 | ((5 | 0x800) << 16)},
        {HANDLETYPE_SOUND, 2047, 4095, 4095 | ((2047 | 0x1000) << 16)},
        {HANDLETYPE_MOVIE, 1, 99, 99 | ((1 | 0x1800) << 16)},
        {HANDLETYPE_SURFACE2D, 7, 1, 1 | ((7 | 0x2800) << 16)},
        {HANDLETYPE_GRAPH_IMAGE, 2047, 0xFFFF, 0x77FFFFFF},
    };
    for (const Case& c : cases) {
        const int handle = MakeResourceHandle(c.type, c.check, c.slot);
        EXPECT_EQ(handle, c.handle);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(GetResourceHandleType(handle), c.type);
        EXPECT_EQ(GetResourceHandleCheckCode(handle), c.check);
        EXPECT_EQ(GetResourceHandleSlot(handle), c.slot);
    }
}

TEST(ResourceHandle, Validation) {
    Record live = {12};
    Record* table[4] = {nullptr, &live, nullptr, nullptr};
    const int good = MakeResourceHandle(HANDLETYPE_FONT, 12, 1);
    EXPECT_EQ(FindResourceHandleRecord(good, HANDLETYPE_FONT, table, 4), &live);
    EXPECT_EQ(CheckResourceHandleSlot(good, HANDLETYPE_FONT, 4), 1);
    struct Case {
        const char* why;
        int handle;
    };
    // Slot 4 lies one past a table of four, slot 2 holds null, and a check code of 13 no longer
    // matches the record's 12.
    const Case refused[] = {
        {"negative", -1},
        {"bit 31 set", static_cast<int>(0x80000000u | static_cast<unsigned>(good))},
        {"other type", MakeResourceHandle(HANDLETYPE_SOUND, 12, 1)},
        {"slot beyond the table", MakeResourceHandle(HANDLETYPE_FONT, 12, 4)},
        {"empty slot", MakeResourceHandle(HANDLETYPE_FONT, 12, 2)},
        {"stale check code", MakeResourceHandle(HANDLETYPE_FONT, 13, 1)},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(FindResourceHandleRecord(c.handle, HANDLETYPE_FONT, table, 4), nullptr) << c.why;
    }
}

TEST(ResourceHandle, CheckCodesWrapAfter2047PerType) {
    // Each take returns the counter and then advances it; MIDI wraps from 2047 to 0 while LIGHT
    // counts on its own.
    SetResourceCheckCodeCounter(HANDLETYPE_MIDI, 2046);
    SetResourceCheckCodeCounter(HANDLETYPE_LIGHT, 0);
    EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_MIDI), 2046);
    EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_MIDI), 2047);
    EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_MIDI), 0);
    EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_LIGHT), 0);
    EXPECT_EQ(TakeResourceCheckCode(HANDLETYPE_LIGHT), 1);
}
