/*
 * Tests ReadGraphImage and its companions over in-memory files. It checks that each supported
 * container yields the same pixel, that readers tried in turn each see the stream from its start,
 * and that the mirror flag and DIB output work. It also covers how alpha companion names are
 * formed, the paired main-plus-companion loaders, and which failures write a log line. Each test
 * builds tiny files in place with the helpers below. Every image that loads is released with
 * DisposeGraphImage, and DIB buffers are released with TrackedFree.
 */
#include <gtest/gtest.h>

#include "image/image_loader.h"
#include "image_test_util.h"
#include "platform/ddraw/ddraw_types.h"
#include "reader_test_util.h"
#include "system/services/memory.h"

namespace {

// Builds a 1 x 1 BGRA file: the tag, four bytes of 8, width 1 and height 1 as little-endian 32-bit
// values, then the pixel's four bytes. That makes 20 bytes in all.
Bytes Bgra1x1(std::uint32_t argb) {
    Bytes b = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 1, 0, 0, 0, 1, 0, 0, 0};
    // Shifting by 8 * i for i = 0..3 emits the lowest byte first, so 0xFF010203 is appended as 03
    // 02 01 FF.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(argb >> (8 * i)));
    return b;
}

// Packs each value as three bytes, lowest first, so 0x010203 becomes 03 02 01. The row is then
// zero-padded to a multiple of 4, the row alignment of BMP pixel data: one pixel gives 4 bytes and
// three pixels give 12.
Bytes Row24(std::initializer_list<std::uint32_t> pixels) {
    Bytes data;
    for (std::uint32_t p : pixels)
        data.insert(data.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p >> 16)});
    while (data.size() % 4) data.push_back(0);
    return data;
}

// Passes no file name, only the buffer and its size. The fifth argument 0 asks for a GraphImage;
// DibInsteadOfImage passes 1 there to get a DIB instead.
int ReadMemory(const Bytes& bytes, GraphImage* image, int mirror = 0) {
    return ReadGraphImage(nullptr, bytes.data(), static_cast<int>(bytes.size()), 1, 0, mirror, image, nullptr,
                          nullptr);
}

}  // namespace

// Each case stores the pixel 0x010203 in a different container, so one expectation covers every
// reader in the chain.
TEST(ImageLoader, EveryFormatThroughTheChain) {
    Bytes tga = TgaHeader(2, 1, 1, 24, 0x20);
    // The pixel bytes go lowest first, so 3, 2, 1 reads back as 0x010203.
    Append(tga, {3, 2, 1});
    Bytes dds = DdsHeader(1, 1, DDPF_FOURCC, 20);
    Append(dds, {3, 2, 1});
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"bmp", MakeBmp(1, 1, 24, 0, {}, Row24({0x010203}))},
        {"png", EncodePng(1, 1, 2, 8, {1, 2, 3})},
        {"bgra", Bgra1x1(0xFF010203)},
        {"tga", tga},
        {"dds", dds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image{};
        ASSERT_EQ(ReadMemory(c.file, &image), 0);
        // Only the low 24 bits are compared because the top byte differs by format; the BGRA case,
        // for one, stores 0xFF there.
        EXPECT_EQ(At(image, 0, 0) & 0xFFFFFF, 0x010203u);
        DisposeGraphImage(&image);
    }
    GraphImage image{};
    image.Width = 77;
    // One hundred bytes of 0x5A match no reader, so the chain ends at -1. The preset width of 77
    // shows a failed load leaves the caller's image as it was.
    EXPECT_EQ(ReadMemory(Bytes(100, 0x5A), &image), -1);
    EXPECT_EQ(image.Width, 77);  // untouched on failure
}

TEST(ImageLoader, EachReaderStartsAtZeroWithAClearImage) {
    // A BMP signature with a broken body: the BMP reader fails halfway, the
    // others must still see the stream from its start.
    Bytes bmpLike = MakeBmp(4, 4, 24, 0, {}, Bytes(4, 0));
    MemoryStream* stream = OpenMemStream(bmpLike.data(), static_cast<int>(bmpLike.size()));
    StreamAccess access{*GetMemoryStreamFunctions(), stream};
    GraphImage image;
    // Filling with 0x77 means a null Pixels afterwards can only come from the loader clearing the
    // image, not from a zeroed start.
    std::memset(&image, 0x77, sizeof(image));
    EXPECT_EQ(LoadGraphImageFromStream(&access, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    CloseMemStream(stream);
}

TEST(ImageLoader, MirrorOnlyWhenOne) {
    Bytes bmp = MakeBmp(3, 1, 24, 0, {}, Row24({1, 2, 3}));
    // The row holds pixels 1, 2, 3. Only mirror == 1 reverses it, putting 3 first; 0 and 2 both
    // leave 1 at x = 0.
    for (int mirror : {0, 1, 2}) {
        GraphImage image{};
        ASSERT_EQ(ReadMemory(bmp, &image, mirror), 0);
        EXPECT_EQ(At(image, 0, 0), mirror == 1 ? 3u : 1u) << mirror;
        DisposeGraphImage(&image);
    }
}

TEST(ImageLoader, DibInsteadOfImage) {
    Bytes bmp = MakeBmp(3, 1, 24, 0, {}, Row24({1, 2, 3}));
    GraphImage image{};
    image.Width = 55;
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    ASSERT_EQ(
        ReadGraphImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, 1, 0, &image, &info, &bits), 0);
    // Width keeps its preset 55, so with DIB output the GraphImage is not written.
    EXPECT_EQ(image.Width, 55);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    // A negative biHeight marks a top-down DIB, here one row high.
    EXPECT_EQ(info->bmiHeader.biHeight, -1);
    // Pixel 0 fills bytes 0 to 2, so byte 3 is the low byte of the second pixel, 2.
    EXPECT_EQ(static_cast<std::uint8_t*>(bits)[3], 2);
    // The caller owns both returned buffers and releases them with TrackedFree.
    TrackedFree(bits);
    TrackedFree(info);
}

TEST(ImageLoader, CompanionNames) {
    struct Case {
        const char* name;
        const char* companion;
    } cases[] = {
        {"date\\player.png", "date\\player_a.png"},
        {"sprite", "sprite_a"},
        {"set.one\\ball", "set.one\\ball_a"},
        {"data.old/pic", "data.old/pic_a"},
        {"a.b.c", "a.b_a.c"},
        // 0x95 0x5C is one Shift-JIS character: its 0x5C is no separator.
        {"x.y\x95\x5C", "x_a.y\x95\x5C"},
    };
    for (const Case& c : cases) {
        char out[MAX_PATH];
        ASSERT_TRUE(MakeAlphaCompanionName(c.name, out, sizeof(out))) << c.name;
        EXPECT_STREQ(out, c.companion);
    }
    // 258 characters plus "_a" plus the terminator is 261 bytes and does not fit MAX_PATH (260);
    // 257 characters fill the buffer exactly.
    std::string tooLong(258, 'x');
    char out[MAX_PATH];
    EXPECT_FALSE(MakeAlphaCompanionName(tooLong.c_str(), out, sizeof(out)));
    EXPECT_TRUE(MakeAlphaCompanionName(tooLong.substr(1).c_str(), out, sizeof(out)));
}

TEST(ImageLoader, AlphaCompanionFromFiles) {
    WriteFile("ball.bmp", MakeBmp(1, 1, 24, 0, {}, Row24({0x010203})));
    // Removing any leftover companion first makes the expected result 1 (main image only)
    // independent of earlier runs.
    std::remove("ball_a.bmp");
    GraphImage image{}, alpha{};
    alpha.Width = 99;
    EXPECT_EQ(ReadGraphImageWithAlpha("ball.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 1);
    // A result of 1 means the main image loaded without a companion, and alpha keeps its preset
    // width of 99.
    EXPECT_EQ(alpha.Width, 99);
    DisposeGraphImage(&image);

    WriteFile("ball_a.bmp", MakeBmp(1, 1, 24, 0, {}, Row24({0x800000})));
    ASSERT_EQ(ReadGraphImageWithAlpha("ball.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 0);
    EXPECT_EQ(At(alpha, 0, 0), 0x800000u);
    DisposeGraphImage(&image);
    DisposeGraphImage(&alpha);

    // A missing main file gives -1.
    EXPECT_EQ(ReadGraphImageWithAlpha("missing.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), -1);
    // With the seventh argument 5 or 1 and no companion buffer, ball_a.bmp is not used even though
    // it exists, and the result is again 1.
    EXPECT_EQ(ReadGraphImageWithAlpha("ball.bmp", nullptr, 0, 0, nullptr, 0, 5, &image, &alpha, 0), 1);
    DisposeGraphImage(&image);
    EXPECT_EQ(ReadGraphImageWithAlpha("ball.bmp", nullptr, 0, 0, nullptr, 0, 1, &image, &alpha, 0), 1);
    DisposeGraphImage(&image);
}

// Both buffers are given in memory. Alpha receives the companion's own pixel, 0x00800000, not one
// derived from the main image.
TEST(ImageLoader, AlphaCompanionFromMemory) {
    Bytes main = Bgra1x1(0xFF112233), companion = Bgra1x1(0x00800000);
    GraphImage image{}, alpha{};
    ASSERT_EQ(
        ReadGraphImageWithAlpha(nullptr, main.data(), static_cast<int>(main.size()), 1, companion.data(),
                                static_cast<int>(companion.size()), 1, &image, &alpha, 1),
        0);
    EXPECT_EQ(At(image, 0, 0), 0xFF112233u);
    EXPECT_EQ(At(alpha, 0, 0), 0x00800000u);
    DisposeGraphImage(&image);
    DisposeGraphImage(&alpha);
    Bytes junk(10, 1);
    // Ten bytes of junk as a companion still give 1: the main image is loaded and must be
    // disposed, but alpha is not.
    EXPECT_EQ(ReadGraphImageWithAlpha(nullptr, main.data(), static_cast<int>(main.size()), 1, junk.data(),
                                      static_cast<int>(junk.size()), 1, &image, &alpha, 0),
              1);
    DisposeGraphImage(&image);
}

// --------------------------------------------------------- log lines

#include "system/log_fixture.h"

// LogTest provides InitLogFile and ReadLog for checking what the loader wrote to the log.
class ImageLoaderLog : public LogTest {};

// Copies the first n bytes; n must not exceed bytes.size().
static Bytes Prefix(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Data no reader recognises is passed over without a log line. A file whose signature matches a
// reader but whose body is broken logs that format's own message.
TEST_F(ImageLoaderLog, BadFilesAreLoggedUnknownOnesAreNot) {
    struct Case {
        const char* name;
        Bytes file;
        const char* line;  // null: nothing logged
    } cases[] = {
        {"unknown data", Bytes(64, 0x5A), nullptr},
        {"bmp rows missing", MakeBmp(4, 4, 24, 0, {}, Bytes(8, 0)), "ＢＭＰファイルのデータが壊れています"},
        {"png cut short", Prefix(EncodePng(4, 4, 2, 8, Bytes(48, 1)), 40),
         "ＰＮＧファイルの読み込みに失敗しました"},
        {"jpeg without image", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "ＪＰＥＧファイルの読み込みに失敗しました"},
        {"bgra short",
         {'B', 'G', 'R', 'A', 8, 8, 8, 8, 4, 0, 0, 0, 4, 0, 0, 0, 1},
         "ＢＧＲＡファイルのデータが壊れています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the log for each case means ReadLog sees only that case's lines.
        InitLogFile();
        GraphImage image{};
        EXPECT_EQ(ReadMemory(c.file, &image), -1);
        const std::string log = ReadLog();
        if (c.line)
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
    }
}
