/*
 * Tests font handle creation and its defaults, slot and check-code bookkeeping, the standard
 * font's settings across refresh, reset and restart, and lead-byte classification by character
 * set. Most tests use the FontTest fixture (software screen, fresh log, all handles deleted at
 * teardown) through the FontHandles alias. The cell-arithmetic and lead-byte tests need no font
 * system and use plain TEST.
 */
#include "font_fixture.h"
#include "graphics/screen/screen_state.h"

namespace {

using FontHandles = FontTest;

// The cases fit these rules: line is height + 2*edge, rounded up to an even number, and cell is
// maxWidth + 2 + 2*edge rounded up to a multiple of 8, or line when that is larger; for example 15
// + 2 = 17 gives 24, and 14 + 2 + 2 = 18 gives 24 but yields to the line height of 30.
TEST(FontCell, CellAndLineHeightArithmetic) {
    struct Case {
        int maxWidth, height, edge, cell, line;
    };
    const Case cases[] = {
        {14, 16, 0, 16, 16},  // 14 + 2 = 16
        {14, 16, 2, 24, 20},  // 14 + 2 + 4 = 20, rounded up to 24
        {14, 27, 1, 30, 30},  // line 27 + 2 = 29, made 30; the cell grows to it
        {30, 32, 0, 32, 32}, {15, 16, 0, 24, 16},
    };
    for (const Case& c : cases) {
        int cell = 0, line = 0;
        FontCellAndLineHeight(c.maxWidth, c.height, c.edge, &cell, &line);
        EXPECT_EQ(cell, c.cell) << c.maxWidth << " " << c.edge;
        EXPECT_EQ(line, c.line) << c.height << " " << c.edge;
    }
}

TEST_F(FontHandles, HandleLayoutAndDefaults) {
    // Every -1 argument and the null face ask for the defaults the checks below list.
    const int font = CreateFontToHandle(nullptr, -1, -1, -1, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(GetResourceHandleType(font), HANDLETYPE_FONT);
    const FontHandleData* data = Data(font);
    EXPECT_EQ(data->Size, 16);
    EXPECT_EQ(data->Thickness, 6);
    EXPECT_EQ(data->Type, 0);
    EXPECT_EQ(data->EdgeSize, 1);
    EXPECT_EQ(data->CharSet, 1) << "the OEM code page is 932";
    EXPECT_EQ(data->FaceName[0], '\0');
    EXPECT_EQ(data->LineHeight, 16);
    EXPECT_EQ(data->CellSize % 8, 0);
    EXPECT_EQ(data->TextureCache, 0);
    EXPECT_EQ(GetFontHandleSize(font), 16);
    char face[256] = "x";
    int size = 0, thickness = 0;
    EXPECT_EQ(GetFontHandleInfo(face, &size, &thickness, font), 0);
    EXPECT_STREQ(face, "");
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 6);
    // Null output pointers are accepted and the call still succeeds.
    EXPECT_EQ(GetFontHandleInfo(nullptr, nullptr, nullptr, font), 0);
}

TEST_F(FontHandles, EdgeSizeChoosesTheType) {
    struct Case {
        int type, edge, wantType, wantEdge;
    };
    // An edge above 1 sets bit 0 of the type (0 becomes 1, 2 becomes 3); an edge of 1 leaves the
    // type as given, and -1 for both gives type 0 with edge 1.
    const Case cases[] = {{0, 3, 1, 3}, {0, 1, 0, 1}, {-1, -1, 0, 1}, {2, 2, 3, 2}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const int font = CreateFontToHandle(nullptr, 16, 4, c.type, -1, c.edge, 0, -1, -1);
        ASSERT_NE(font, -1);
        EXPECT_EQ(Data(font)->Type, c.wantType) << c.type << " " << c.edge;
        EXPECT_EQ(Data(font)->EdgeSize, c.wantEdge);
        // With an edged type and edge 3: 16 + 6 = 22, already even, so LineHeight is 22; without
        // an edge it stays 16.
        const int edged = Data(font)->Type & 1 ? 2 * c.wantEdge : 0;
        EXPECT_EQ(Data(font)->LineHeight, 16 + edged + ((16 + edged) & 1));
        DeleteFontHandle(font);
    }
}

TEST_F(FontHandles, FortyFontsAtMost) {
    // The standard font holds one slot already.
    std::vector<int> fonts;
    // Starts at 1 because the standard font already occupies one slot, so this loop fills the
    // remaining FONT_HANDLE_MAX - 1 slots.
    for (int i = 1; i < FONT_HANDLE_MAX; ++i) {
        fonts.push_back(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1));
        ASSERT_NE(fonts.back(), -1) << i;
    }
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1), -1);
    EXPECT_NE(LogLines().find("作成できるフォントハンドル数 40 の限界を超えました\r\n"), std::string::npos);
    // Freeing any one slot is enough for the next creation to succeed.
    EXPECT_EQ(DeleteFontHandle(fonts[5]), 0);
    EXPECT_NE(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1), -1);
}

TEST_F(FontHandles, DeletedHandlesStayInvalidWhenTheirSlotIsReused) {
    const int first = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(DeleteFontHandle(first), 0);
    const int second = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    // The freed slot is reused, but the check code differs, which is what keeps the old handle
    // invalid.
    EXPECT_EQ(GetResourceHandleSlot(first), GetResourceHandleSlot(second));
    EXPECT_EQ(IsFontHandleValid(first), 0);
    EXPECT_EQ(IsFontHandleValid(second), 1);
    EXPECT_EQ(DeleteFontHandle(first), -1);
    // Besides -1 and 0: the live handle with bits 27 to 30 cleared, and slot 40, which is outside
    // the slot range.
    for (int bad : {-1, 0, second & ~(0xF << 27), MakeResourceHandle(HANDLETYPE_FONT, 0, 40)})
        EXPECT_EQ(IsFontHandleValid(bad), 0) << std::hex << bad;
}

TEST_F(FontHandles, GivenSlotsAndCheckCodes) {
    // The last two arguments request a slot and a check code; the handle is built from exactly
    // those.
    const int font = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, 7, 1234);
    EXPECT_EQ(font, MakeResourceHandle(HANDLETYPE_FONT, 1234, 7));
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, 7, 1), -1) << "occupied";
    // Slot 40 and a negative slot are both refused rather than falling back to automatic
    // placement.
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, 40, -1), -1);
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -7, -1), -1);
}

TEST_F(FontHandles, CheckCounterWrapsAfter2047) {
    // 2047 is handed out as-is, and the counter then wraps, so the next font gets 0.
    FontSystem.CheckCounter = 2047;
    const int a = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    const int b = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(GetResourceHandleCheckCode(a), 2047);
    EXPECT_EQ(GetResourceHandleCheckCode(b), 0);
}

TEST_F(FontHandles, DeleteFlagIsClearedThenSet) {
    int flag = 7;
    const int font = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    // Registering the pointer sets it to 0; deleting the handle sets it to 1; a deleted handle
    // refuses a new registration.
    EXPECT_EQ(SetFontDeleteFlagPointer(font, &flag), 0);
    EXPECT_EQ(flag, 0);
    DeleteFontHandle(font);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(SetFontDeleteFlagPointer(font, &flag), -1);
}

TEST_F(FontHandles, RecreatingKeepsHandleValuesAndSpacing) {
    int flag = 0;
    const int font = CreateFontToHandle(nullptr, 20, 4, 1, -1, 2, 0, -1, -1);
    SetFontExtraSpacingToHandle(3, font);
    SetFontDeleteFlagPointer(font, &flag);
    const int standard = GetStandardFontHandle();
    // Recreation keeps the handle values and per-font settings, but treats each registered delete
    // flag as a deletion: the flag is set to 1 and the pointer is not kept.
    EXPECT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(IsFontHandleValid(standard), 1);
    EXPECT_EQ(Data(font)->ExtraSpacing, 3);
    EXPECT_EQ(Data(font)->Size, 20);
    EXPECT_EQ(Data(font)->EdgeSize, 2);
    EXPECT_EQ(Data(font)->DeleteFlag, nullptr) << "the registration is not carried over";
    EXPECT_EQ(flag, 1);
}

TEST_F(FontHandles, NoFontWhileDirectDrawIsExpectedButMissing) {
    // Software rendering, once chosen, stays for the run: the screen of a
    // process that has not chosen it yet stands in for hardware mode.
    const ScreenState kept = Screen;
    // A default ScreenState stands for hardware mode without DirectDraw; both creation paths must
    // fail. Screen is restored afterwards so teardown still finds the software screen.
    Screen = ScreenState{};
    EXPECT_EQ(CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1), -1);
    EXPECT_EQ(SetStandardFontSizeAndThickness(nullptr, 20, 4), -1);
    Screen = kept;
}

TEST_F(FontHandles, AntialiasingIsDroppedOnEightBitScreens) {
    UseSoftwareScreenMode(640, 480, 8);
    // Requests type 3 with edge 2; on an 8-bit screen only the edge bit survives, leaving type 1.
    const int font = CreateFontToHandle(nullptr, 16, 4, 3, -1, 2, 0, -1, -1);
    EXPECT_EQ(Data(font)->Type, 1);
}

TEST_F(FontHandles, NamedFacesAndTheirFallBacks) {
    const int named = CreateFontToHandle("ＭＳ ゴシック", 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_NE(named, -1);
    EXPECT_STREQ(Data(named)->FaceName, "ＭＳ ゴシック");
    // The seventh argument is italic; a face that may not be installed must still produce a
    // handle.
    const int other = CreateFontToHandle("DejaVu Sans", 16, 4, 0, -1, -1, 1, -1, -1);
    ASSERT_NE(other, -1);
    EXPECT_EQ(Data(other)->Italic, 1);
}

TEST_F(FontHandles, StandardFontFollowsItsSettings) {
    const int first = GetStandardFontHandle();
    ASSERT_EQ(IsFontHandleValid(first), 1);
    EXPECT_EQ(Data(first)->Size, 16);
    // With unchanged settings, a refresh keeps the same handle; a size change replaces it and
    // invalidates the old one.
    EXPECT_EQ(RefreshStandardFont(), 0);
    EXPECT_EQ(GetStandardFontHandle(), first) << "in step: nothing is made again";
    EXPECT_EQ(SetStandardFontSizeAndThickness(nullptr, 24, 3), 0);
    const int second = GetStandardFontHandle();
    EXPECT_EQ(IsFontHandleValid(first), 0);
    EXPECT_EQ(Data(second)->Size, 24);
    EXPECT_EQ(Data(second)->Thickness, 3);
    // Deleted behind the settings' back: made again on the next refresh.
    DeleteFontHandle(second);
    RefreshStandardFont();
    EXPECT_EQ(Data(GetStandardFontHandle())->Size, 24);
    // -1 for both size and thickness returns the standard font to its default size of 16.
    EXPECT_EQ(SetStandardFontSizeAndThickness(nullptr, -1, -1), 0);
    EXPECT_EQ(Data(GetStandardFontHandle())->Size, 16);
}

TEST_F(FontHandles, ResetAndShutdownLogAndKeepTheStandardFontsSettings) {
    SetStandardFontSizeAndThickness(nullptr, 20, 2);
    const int other = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    // A reset deletes every other font but rebuilds the standard font with its settings, here size
    // 20; shutdown then empties every slot.
    EXPECT_EQ(ResetFontSystem(), 0);
    EXPECT_EQ(IsFontHandleValid(other), 0);
    EXPECT_EQ(Data(GetStandardFontHandle())->Size, 20);
    EXPECT_EQ(ShutdownFontSystem(), 0);
    EXPECT_EQ(IsFontHandleValid(GetStandardFontHandle()), 0);
    const std::string log = LogLines();
    EXPECT_NE(log.find("フォントの初期化を行います\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("フォントの初期化は正常に終了しました\r\n"), std::string::npos);
    for (int slot = 0; slot < FONT_HANDLE_MAX; ++slot) EXPECT_EQ(FontSystem.Fonts[slot], nullptr);
}

// A screen-mode change restarts graph management: the standard font's size
// and thickness are read before, everything is reset, and they are put back.
TEST_F(FontHandles, StandardFontSizeSurvivesARestart) {
    // Reproduces the restart sequence: read the settings, shut down, start up again at the
    // defaults, then apply the saved values.
    SetStandardFontSizeAndThickness(nullptr, 22, 3);
    int size = 0, thickness = 0;
    GetFontHandleInfo(nullptr, &size, &thickness, GetStandardFontHandle());
    ShutdownFontSystem();
    StartupFontSystem();
    EXPECT_EQ(Data(GetStandardFontHandle())->Size, 16);
    SetStandardFontSizeAndThickness(nullptr, size, thickness);
    EXPECT_EQ(Data(GetStandardFontHandle())->Size, 22);
    EXPECT_EQ(Data(GetStandardFontHandle())->Thickness, 3);
}

TEST(FontLeadBytes, ByCharacterSet) {
    struct Case {
        unsigned char byte;
        int sjis, korean;
    };
    // Shift-JIS leads are 0x81-0x9F and 0xE0-0xFC; for the Korean set every case from 0x80 up
    // counts as a lead. 0x5C is never a lead, though it can appear as a trail byte.
    const Case cases[] = {{0x41, 0, 0}, {0x80, 0, 1}, {0x81, 1, 1}, {0x9F, 1, 1}, {0xA0, 0, 1},
                          {0xDF, 0, 1}, {0xE0, 1, 1}, {0xFC, 1, 1}, {0xFD, 0, 1}, {0x5C, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsLeadByteOfCharSet(&c.byte, 1), c.sjis) << std::hex << int(c.byte);
        EXPECT_EQ(IsLeadByteOfCharSet(&c.byte, 2), c.korean) << std::hex << int(c.byte);
    }
    // A null byte pointer reports no lead byte.
    EXPECT_EQ(IsLeadByteOfCharSet(nullptr, 1), 0);
}

}  // namespace
