/*
 * Tests for glyph cache layout, character listing, cell allocation with replacement of old
 * entries, and writing glyph bitmaps into software cache cells. The layout tests check pure size
 * calculations. The rest create fonts through the fixture and read FontHandleData directly: its
 * code table, entry array, NextEntry counter and SoftCache bytes. CellPicture renders one cell as
 * text so edge stamping, grey levels and cutting at the cell edge can be counted.
 */
#include <set>

#include "font_fixture.h"

namespace {

using GlyphCache = FontTest;

TEST(GlyphCacheLayout, SoftwareCaches) {
    struct Case {
        int cell, setting, capacity, height;
    };
    // Capacity is 327680 / cell² held between 20 and 2024, or the setting under the same cap. So
    // 16 gives 1280, 128 gives 20, 8 is cut to 2024 and 200 is raised to 20. Height is capacity
    // times the cell size.
    const Case cases[] = {
        {16, 0, 1280, 20480}, {128, 0, 20, 2560},   {8, 0, 2024, 16192},
        {200, 0, 20, 4000},   {16, 100, 100, 1600}, {16, 5000, 2024, 32384},
    };
    for (const Case& c : cases) {
        const GlyphCacheLayout l = SoftwareGlyphCacheLayout(c.cell, c.setting);
        EXPECT_EQ(l.Capacity, c.capacity) << c.cell;
        EXPECT_EQ(l.Width, c.cell);
        EXPECT_EQ(l.Height, c.height);
        EXPECT_EQ(l.CellsAlong, c.capacity);
    }
}

TEST(GlyphCacheLayout, TextureCaches) {
    struct Case {
        int cell, setting, width, height, capacity;
    };
    // Capacity is cells across times cells down, capped at 2024: 512 / 16 = 32 squared is 1024,
    // 1024 / 200 = 5 times 512 / 200 = 2 is 10, and cell 3 in an 8 by 8 sheet fits 2 x 2.
    const Case cases[] = {
        {16, 0, 512, 512, 1024}, {200, 0, 1024, 512, 10},
        {8, 0, 512, 512, 2024},  {16, 100, 256, 256, 256},  // side (10 + 1) x 16 = 176 -> 256
        {16, 1, 32, 32, 4},                                 // side 2 x 16 = 32
        {3, 1, 8, 8, 4},                                    // never below 8
    };
    for (const Case& c : cases) {
        const GlyphCacheLayout l = TextureGlyphCacheLayout(c.cell, c.setting);
        EXPECT_EQ(l.Width, c.width) << c.cell << " " << c.setting;
        EXPECT_EQ(l.Height, c.height);
        EXPECT_EQ(l.Capacity, c.capacity);
        EXPECT_EQ(l.CellsAlong, c.height / c.cell);
    }
}

TEST_F(GlyphCache, CellsFillTheSoftwareCacheTopDown) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    const FontHandleData* f = Data(font);
    const int cell = f->CellSize;
    // Software cells are stacked one per row of cells, one cell wide, and each row of a one-bit
    // cell is packed into (cell + 7) / 8 bytes.
    EXPECT_EQ(f->Capacity, 327680 / (cell * cell));
    EXPECT_EQ(f->CacheWidth, cell);
    EXPECT_EQ(f->CacheHeight, f->Capacity * cell);
    EXPECT_EQ(f->SoftCachePitch, (cell + 7) / 8);
    EXPECT_EQ(CellLeft(f, 5), 0);
    EXPECT_EQ(CellTop(f, 5), 5 * cell);
    EXPECT_EQ(f->Entries[f->Capacity - 1].Cell, f->Capacity - 1);
    // Only the first Capacity entries own a cell; the entry just past them holds Cell -1.
    EXPECT_EQ(f->Entries[f->Capacity].Cell, -1);
}

TEST_F(GlyphCache, CharactersAreListedWholeAndRenderedOnce) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    FontCharRecord list[FONT_CHAR_LIST_MAX];
    int count = 0;
    // The middle character is two bytes, so the text lists as four records.
    const std::string text = std::string("A") + sjis::kHyouji + "A";
    EXPECT_EQ(CacheGlyphsOfString(list, text.c_str(), font, -1, &count), 0);
    EXPECT_EQ(count, 4);
    // Its code is 0x5C95, and the record's third byte is 0.
    EXPECT_EQ(FontCharCode(list[1]), 0x5C95) << "lead byte first, read little-endian";
    EXPECT_EQ(list[1].Bytes[2], 0);
    EXPECT_EQ(FontCharCode(list[3]), 'A');
    // "A" twice in one batch is rendered twice, the table naming the later.
    EXPECT_EQ(Data(font)->NextEntry, 4);
    EXPECT_EQ(Data(font)->CodeTable['A'].Entry, &Data(font)->Entries[3]);
    // A second pass over the same text may omit the list and count.
    EXPECT_EQ(CacheGlyphsOfString(nullptr, text.c_str(), font, -1, nullptr), 0);
    EXPECT_EQ(Data(font)->NextEntry, 4) << "all cached now";
    // An invalid handle returns -1.
    EXPECT_EQ(CacheGlyphsOfString(nullptr, "A", -1, -1, nullptr), -1);
}

TEST_F(GlyphCache, ALengthLimitNeverSplitsACharacter) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    const std::string text = std::string("ab") + sjis::kHyouji;
    FontCharRecord list[FONT_CHAR_LIST_MAX];
    int count = 0;
    // A limit of 3 bytes ends inside the two-byte character, which is still listed as the third
    // record.
    CacheGlyphsOfString(list, text.c_str(), font, 3, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(FontCharCode(list[2]), 0x5C95);
    // A lead byte that ends the text stands alone.
    CacheGlyphsOfString(list, "a\x95", font, -1, &count);
    // The lone trailing byte 0x95 becomes its own one-byte character.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FontCharCode(list[1]), 0x95);
}

TEST_F(GlyphCache, KoreanSetTakesEveryHighByteAsALead) {
    // The fifth argument 2 selects the Korean set, where any byte with the high bit set starts a
    // two-byte character.
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, 2, -1, 0, -1, -1);
    FontCharRecord list[FONT_CHAR_LIST_MAX];
    int count = 0;
    CacheGlyphsOfString(list, "\xB0\xA1z", font, -1, &count);
    EXPECT_EQ(count, 2);
    // 0xB0 then 0xA1 reads as 0xA1B0, and "z" is the second record.
    EXPECT_EQ(FontCharCode(list[0]), 0xA1B0);
}

TEST_F(GlyphCache, OldestEntryIsReusedWhenFull) {
    // Set before the font is made so its cache holds exactly 20 characters.
    FontSystem.Standard.CacheCharCount = 20;
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    FontHandleData* f = Data(font);
    ASSERT_EQ(f->Capacity, 20);
    const std::string letters = "ABCDEFGHIJKLMNOPQRST";
    CacheGlyphsOfString(nullptr, letters.c_str(), font, -1, nullptr);
    // Twenty characters fill every entry, and NextEntry wraps to 0.
    EXPECT_EQ(f->NextEntry, 0);
    // U takes entry 0, dropping A; caching A again then takes entry 1 and drops B, while C stays
    // cached.
    CacheGlyphsOfString(nullptr, "U", font, -1, nullptr);
    EXPECT_EQ(f->CodeTable['A'].Cached, 0) << "the first one cached left";
    EXPECT_EQ(f->CodeTable['U'].Entry, &f->Entries[0]);
    CacheGlyphsOfString(nullptr, "A", font, -1, nullptr);
    EXPECT_EQ(f->CodeTable['A'].Entry, &f->Entries[1]);
    EXPECT_EQ(f->CodeTable['B'].Cached, 0);
    EXPECT_EQ(f->CodeTable['C'].Cached, 1);
}

TEST_F(GlyphCache, LongStringsRenderInBatchesOf256) {
    const int font = CreateFontToHandle(nullptr, 12, 4, 0, -1, -1, 0, -1, -1);
    std::string text;
    for (int i = 0; i < 300; ++i) {  // 300 distinct kanji from 0x889F on
        const int index = i;
        // Lead bytes step from 0x88 and trail bytes run 0x9F to 0x9F + 93, so all 300 codes
        // differ.
        text += static_cast<char>(0x88 + index / 94);
        text += static_cast<char>(0x9F + index % 94);
    }
    FontCharRecord list[FONT_CHAR_LIST_MAX];
    int count = 0;
    EXPECT_EQ(CacheGlyphsOfString(list, text.c_str(), font, -1, &count), 0);
    // One call lists and caches at most 256 characters.
    EXPECT_EQ(count, 256);
    EXPECT_EQ(Data(font)->NextEntry, 256);
    // Measuring renders the rest one at a time.
    EXPECT_GT(
        RenderFontString(0, 0, 0, 0, 1, 1, text.c_str(), 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr), 0);
    EXPECT_EQ(Data(font)->NextEntry, 300);
}

TEST_F(GlyphCache, SpacesKeepOnlyTheirAdvance) {
    for (int edge : {-1, 2}) {
        const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, edge, 0, -1, -1);
        // An edge above 1 grows each box by twice the edge, so edge 2 gives 4 and no edge gives 0.
        const int grow = edge > 1 ? 2 * edge : 0;
        for (const char* space : {" ", sjis::kIdeographicSpace}) {
            FontCharRecord c;
            ReadFontChar(space, 1, &c);
            const GlyphCacheEntry* e = GetGlyphEntry(Data(font), c);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->BoxWidth, grow);
            EXPECT_EQ(e->BoxHeight, grow);
            EXPECT_GT(e->Advance, grow);
        }
        DeleteFontHandle(font);
    }
}

TEST_F(GlyphCache, UnknownCodesLogOnceAndTakeNoRoom) {
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    // The code fails to render, measures 0 and takes no cell.
    const char* bad = "\x81\x7F";  // 0x7F is no trail byte
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, bad, 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr), 0);
    EXPECT_EQ(RenderFontString(0, 0, 0, 0, 1, 1, bad, 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr), 0);
    const std::string log = LogLines();
    const std::string line = "GetGlyphOutline 関数が失敗しました\r\n";
    ASSERT_NE(log.find(line), std::string::npos);
    // The failure is recorded in the code table, so the second measure does not retry and log
    // again.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "cached, so logged once";
}

// A one-cell-wide view of the cache as rows of characters: '.' empty,
// digits for byte values, '#' for a set bit.
std::vector<std::string> CellPicture(const FontHandleData* f, int cell) {
    std::vector<std::string> rows;
    const std::uint8_t* base = f->SoftCache + static_cast<std::size_t>(CellTop(f, cell)) * f->SoftCachePitch;
    for (int y = 0; y < f->CellSize; ++y) {
        std::string row;
        for (int x = 0; x < f->CellSize; ++x) {
            const std::uint8_t* r = base + static_cast<std::size_t>(y) * f->SoftCachePitch;
            // One-bit caches pack eight pixels per byte, most significant bit first; other types
            // store one byte per pixel.
            const int v = f->SoftCacheBits == 1 ? (r[x / 8] >> (7 - x % 8)) & 1 : r[x];
            row += v == 0                  ? '.'
                   : f->SoftCacheBits == 1 ? '#'
                                           : static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
        }
        rows.push_back(row);
    }
    return rows;
}

int CountChar(const std::vector<std::string>& rows, char c) {
    int n = 0;
    for (const std::string& r : rows)
        for (char x : r) n += x == c;
    return n;
}

TEST_F(GlyphCache, EdgeShapes) {
    struct Case {
        int edge, stamped;
    };
    // Pixels of each shape around one set pixel: a plus, the three discs, a
    // square.
    const Case cases[] = {{1, 4}, {2, 20}, {3, 28}, {4, 68}, {5, 120}};
    const std::uint8_t oneBit[4] = {0x80, 0, 0, 0};
    for (const Case& c : cases) {
        const int font = CreateFontToHandle(nullptr, 16, 4, 1, -1, c.edge, 0, -1, -1);
        const FontHandleData* f = Data(font);
        // Writes a 1 by 1 bitmap of pitch 4 at x 6, y 6 in cell 3.
        WriteGlyphBitmapToCell(f, 3, oneBit, 4, 1, 1, 6, 6);
        const auto picture = CellPicture(f, 3);
        EXPECT_EQ(CountChar(picture, '1'), 1) << c.edge;
        EXPECT_EQ(CountChar(picture, '2'), c.stamped) << c.edge;
        EXPECT_EQ(picture[6][6], '1');
        if (c.edge == 1) {
            // Edge 1 stamps only the four direct neighbours.
            EXPECT_EQ(picture[5].substr(5, 3), ".2.");
            EXPECT_EQ(picture[6].substr(5, 3), "212");
            EXPECT_EQ(picture[7].substr(5, 3), ".2.");
        }
        DeleteFontHandle(font);
    }
}

TEST_F(GlyphCache, GreyLevelsAndEdgedGreyNibbles) {
    const int grey = CreateFontToHandle(nullptr, 16, 4, 2, -1, -1, 0, -1, -1);
    const std::uint8_t levels[4] = {0, 1, 2, 16};
    WriteGlyphBitmapToCell(Data(grey), 0, levels, 4, 4, 1, 0, 0);
    // Each level is stored as g - 1, floored at 0: levels 0 and 1 give 0, 2 gives 1 and 16 gives
    // 15. The fifth pixel lies past the width and stays empty.
    EXPECT_EQ(CellPicture(Data(grey), 0)[0].substr(0, 5), "..1f.") << "g - 1: levels 0 and 1 give nothing";

    const int edged = CreateFontToHandle(nullptr, 16, 4, 3, -1, 1, 0, -1, -1);
    const std::uint8_t one[4] = {9, 0, 0, 0};
    WriteGlyphBitmapToCell(Data(edged), 0, one, 4, 1, 1, 2, 2);
    const std::uint8_t* cell = Data(edged)->SoftCache;
    const int pitch = Data(edged)->SoftCachePitch;
    // The low nibble is the character, 9 - 1 = 8, and the high nibble is the edge.
    EXPECT_EQ(cell[2 * pitch + 2], 0x88);  // character 8 and its own edge 8
    // The pixel above and the one to the right get edge 8 with no character, and the diagonal gets
    // nothing.
    EXPECT_EQ(cell[1 * pitch + 2], 0x80);
    EXPECT_EQ(cell[2 * pitch + 3], 0x80);
    EXPECT_EQ(cell[1 * pitch + 1], 0x00);
    // A weaker neighbour keeps the stronger edge.
    const std::uint8_t weak[4] = {3, 0, 0, 0};
    WriteGlyphBitmapToCell(Data(edged), 0, weak, 4, 1, 1, 3, 2);
    // The weaker pixel adds its character 2, and the existing edge 8 stays because it is stronger.
    EXPECT_EQ(cell[2 * pitch + 3], 0x82);
    EXPECT_EQ(cell[2 * pitch + 2], 0x88);
}

// Writes stay inside the cell: a glyph bitmap larger than the cell leaves
// the neighbouring cells untouched.
TEST_F(GlyphCache, OversizedGlyphsAreCutAtTheCell) {
    for (int type : {0, 1, 2}) {
        const int font = CreateFontToHandle(nullptr, 16, 4, type, -1, -1, 0, -1, -1);
        const FontHandleData* f = Data(font);
        std::vector<std::uint8_t> big(64 * 40, type == 2 ? 16 : 0xFF);
        // A 40 by 40 bitmap at (3, 3) in a 16-pixel cell runs past its bottom and right; type 2
        // passes width 64.
        WriteGlyphBitmapToCell(f, 1, big.data(), 64, type == 2 ? 64 : 40, 40, 3, 3);
        // Cells 0 and 2, above and below cell 1, must stay empty.
        EXPECT_EQ(CountChar(CellPicture(f, 0), '.'), f->CellSize * f->CellSize) << type;
        EXPECT_EQ(CountChar(CellPicture(f, 2), '.'), f->CellSize * f->CellSize) << type;
        EXPECT_GT(f->CellSize * f->CellSize - CountChar(CellPicture(f, 1), '.'), 0);
        DeleteFontHandle(font);
    }
}

TEST_F(GlyphCache, EntriesCarryGdiMetrics) {
    const int font = CreateFontToHandle(nullptr, 32, 4, 1, -1, 2, 0, -1, -1);
    FontCharRecord c;
    ReadFontChar(sjis::kHyouji, 1, &c);
    const GlyphCacheEntry* e = GetGlyphEntry(Data(font), c);
    ASSERT_NE(e, nullptr);
    // The first character rendered into a fresh font takes cell 0.
    EXPECT_EQ(e->Cell, 0);
    EXPECT_GT(e->BoxWidth, 4);
    EXPECT_LE(e->BoxWidth, Data(font)->CellSize);
    EXPECT_LE(e->BoxHeight, Data(font)->CellSize);
    EXPECT_GE(e->OriginYOffset, 0);
    EXPECT_EQ(e->Advance % 2, 0) << "a full-width advance plus twice the edge";
    // Clearing empties the code table entry and restarts allocation at entry 0.
    EXPECT_EQ(ClearFontGlyphCache(font), 0);
    EXPECT_EQ(Data(font)->CodeTable[FontCharCode(c)].Cached, 0);
    EXPECT_EQ(Data(font)->NextEntry, 0);
    // Invalid handles give -1 from clearing and null from rendering.
    EXPECT_EQ(ClearFontGlyphCache(-1), -1);
    EXPECT_EQ(RenderGlyphsToFontCache(-1, 1, &c), nullptr);
}

}  // namespace
