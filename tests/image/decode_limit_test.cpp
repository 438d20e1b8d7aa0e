// The limits every image reader applies from the header (the decode limit on
// the bytes held for a picture, the side limit) and PNG files with the faults
// libpng forgives.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "graphics/graph/graph_handle.h"
#include "image/reader_io.h"
#include "image_test_util.h"
#include "platform/ddraw/ddraw_types.h"
#include "reader_test_util.h"
#include "support/fuzz_corpus.h"
#include "support/peak_memory.h"
#include "system/log_fixture.h"
#include "system/services/memory.h"

// A picture too long for a graph is refused before it is decoded, not after.
static_assert(MAX_IMAGE_SIDE == GRAPH_SIZE_MAX);

namespace {

constexpr std::uint32_t kDxt1 = 0x31545844u, kDxt5 = 0x35545844u;

// A small picture, every byte different from its neighbours.
Bytes Samples(std::size_t count) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return b;
}

Bytes Bgra(int width, int height, const Bytes& pixels) {
    Bytes b = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(b, 8, static_cast<std::uint32_t>(width));
    Put32(b, 12, static_cast<std::uint32_t>(height));
    Append(b, pixels);
    return b;
}

Bytes Tga(int type, int width, int height, int depth, const Bytes& rest, int mapLength = 0) {
    Bytes b = TgaHeader(type, width, height, depth, 0x20, 0, 0, mapLength, mapLength ? depth : 0);
    Append(b, rest);
    return b;
}

Bytes Dds(int width, int height, std::uint32_t fourCC, const Bytes& rest) {
    Bytes b = fourCC ? DdsHeader(width, height, DDPF_FOURCC, fourCC)
                     : DdsHeader(width, height, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF,
                                 0xFF000000u);
    Append(b, rest);
    return b;
}

// A tiny grey or colour JPEG claiming another size: the file ends long
// before the image, which libjpeg fills in.
Bytes SmallJpegClaiming(int components, int width, int height, bool progressive = false) {
    return JpegWithFrameSize(EncodeJpeg(8, 8, components, Bytes(64 * components, 0x80), 50, progressive),
                             width, height);
}

// PNG pieces: a chunk whose checksum is broken or not, a header, a whole
// file around one zlib stream.
Bytes Chunk(const char* type, const Bytes& data, bool badChecksum = false) {
    Bytes c = PngChunk(type, data);
    if (badChecksum) c.back() ^= 1;
    return c;
}
Bytes Ihdr(int width, int height, int colorType, int interlace = 0) {
    Bytes h(13, 0);
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        h[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    h[8] = 8, h[9] = static_cast<std::uint8_t>(colorType), h[12] = static_cast<std::uint8_t>(interlace);
    return Chunk("IHDR", h);
}
Bytes Deflate(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    return z;
}
Bytes Png(const Bytes& ihdr, const std::vector<Bytes>& chunks, const Bytes& compressed) {
    Bytes p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(p, ihdr);
    for (const Bytes& c : chunks) Append(p, c);
    Append(p, Chunk("IDAT", compressed));
    Append(p, Chunk("IEND", {}));
    return p;
}
// Rows with filter byte 0 before each.
Bytes Unfiltered(int rowBytes, int rows, const Bytes& samples) {
    Bytes raw;
    for (int y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), samples.begin() + y * rowBytes, samples.begin() + (y + 1) * rowBytes);
    }
    return raw;
}

struct Decoder {
    const char* format;  // as the log names it
    GraphImageLoader loader;
};
const Decoder kBmp{"ＢＭＰ", LoadBmpGraphImage}, kTga{"ＴＧＡ", LoadTgaGraphImage},
    kDds{"ＤＤＳ", LoadDdsGraphImage}, kBgra{"ＢＧＲＡ", LoadBgraGraphImage},
    kPng{"ＰＮＧ", LoadPngGraphImage}, kJpeg{"ＪＰＥＧ", LoadJpegGraphImage};

const char* FuzzTarget(const Decoder& d) {
    return d.loader == LoadBmpGraphImage    ? "image_bmp"
           : d.loader == LoadTgaGraphImage  ? "image_tga"
           : d.loader == LoadDdsGraphImage  ? "image_dds"
           : d.loader == LoadBgraGraphImage ? "image_bgra"
           : d.loader == LoadPngGraphImage  ? "image_png"
                                            : "image_jpeg";
}

// "prefix_" and the case's name with underscores for spaces.
std::string CorpusName(const char* prefix, const char* name) {
    std::string out = std::string(prefix) + "_" + name;
    for (char& c : out)
        if (c == ' ') c = '_';
    return out;
}

// The decode limit, set for one test and put back.
class DecodeLimitTest : public LogTest {
protected:
    void TearDown() override {
        ImageDecodeLimit = DEFAULT_IMAGE_DECODE_LIMIT;
        LogTest::TearDown();
    }
};

}  // namespace

TEST_F(DecodeLimitTest, DefaultIs256MiB) { EXPECT_EQ(ImageDecodeLimit, 256u << 20); }

// A small file whose header asks for more than the limits allow is refused
// from the header: IMAGE_TOO_LARGE, the limit's log line and no allocation
// to speak of.
TEST_F(DecodeLimitTest, HostileHeadersAreRefusedBeforeAnythingIsAllocated) {
    const char* kBytesLine = "の展開に要る";
    const char* kSideLine = "は上限の 32767 x 32767 を超えています";
    struct Case {
        const char* name;
        const Decoder& decoder;
        Bytes file;
        const char* line;
    } cases[] = {
        {"bmp 24-bit 20000 x 20000", kBmp, MakeBmp(20000, 20000, 24, 0, {}, Bytes(64, 1)), kBytesLine},
        {"bmp rle8 20000 x 20000", kBmp, MakeBmp(20000, -20000, 8, 1, Bytes(1024, 0), {0, 1}), kBytesLine},
        {"bmp 1-bit through a section", kBmp, MakeBmp(12000, 12000, 1, 0, Bytes(8, 0), Bytes(64, 1)),
         kBytesLine},
        {"bmp 40000 wide", kBmp, MakeBmp(40000, 1, 24, 0, {}, Bytes(64, 1)), kSideLine},
        {"dds dxt1 16384 x 16384", kDds, Dds(16384, 16384, kDxt1, Bytes(64, 1)), kBytesLine},
        {"dds 32-bit 16384 x 16384", kDds, Dds(16384, 16384, 0, Bytes(64, 1)), kBytesLine},
        {"bgra 20000 x 20000", kBgra, Bgra(20000, 20000, Bytes(64, 1)), kBytesLine},
        {"bgra 40000 wide", kBgra, Bgra(40000, 1, Bytes(64, 1)), kSideLine},
        {"png rgba 30000 x 30000", kPng, Png(Ihdr(30000, 30000, 6), {}, Deflate(Bytes(64, 0))), kBytesLine},
        {"png 40000 wide", kPng, Png(Ihdr(40000, 1, 0), {}, Deflate(Bytes(64, 0))), kSideLine},
        {"jpeg grey 30000 x 30000", kJpeg, SmallJpegClaiming(1, 30000, 30000), kBytesLine},
        {"jpeg progressive 12000 x 12000", kJpeg, SmallJpegClaiming(3, 12000, 12000, true), kBytesLine},
        {"jpeg 65040 x 643", kJpeg, SmallJpegClaiming(3, 65040, 643), kSideLine},
        {"jpeg progressive 65040 x 643", kJpeg, SmallJpegClaiming(3, 65040, 643, true), kSideLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 2048u);
        fuzz_corpus::Keep(FuzzTarget(c.decoder), CorpusName("limit", c.name), c.file);
        InitLogFile();
        const long long tracked = TrackedMemory.TotalSize;
        GraphImage image;
        int result = 0;
        const long growth =
            peak_memory::GrowthKb([&] { result = LoadWith(c.decoder.loader, c.file, &image); });
        EXPECT_EQ(result, IMAGE_TOO_LARGE);
        EXPECT_EQ(image.Pixels, nullptr);
        EXPECT_EQ(TrackedMemory.TotalSize, tracked);
        // The chain stops at the reader that knew the format; a caller can
        // tell a picture too large from data no reader takes.
        EXPECT_EQ(ReadGraphImage(nullptr, c.file.data(), static_cast<int>(c.file.size()), 1, 0, 0, &image,
                                 nullptr, nullptr),
                  IMAGE_TOO_LARGE);
        if (growth >= 0) {
            EXPECT_LT(growth, 8 * 1024) << "KiB of peak memory";
        }
        const std::string log = ReadLog();
        EXPECT_NE(log.find(std::string(c.decoder.format) + "ファイルの画像"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

// What each reader counts against the limit: the picture, and what it holds
// beside it that grows with the picture. A picture that takes the limit
// exactly loads; one byte less refuses it with the log line.
TEST_F(DecodeLimitTest, PicturesThatFitTheLimitLoad) {
    const int side = 64;
    const Bytes rgb = Samples(side * side * 3), rgba = Samples(side * side * 4), grey = Samples(side * side);
    Bytes rle8;  // 64 rows of one run each, then the end of the bitmap
    for (int y = 0; y < side; ++y) rle8.insert(rle8.end(), {64, static_cast<std::uint8_t>(y), 0, 0});
    rle8.insert(rle8.end(), {0, 1});
    const Bytes palette = Samples(256 * 3);
    struct Case {
        const char* name;
        const Decoder& decoder;
        Bytes file;
        std::uint32_t bytes;
    } cases[] = {
        {"bmp 24-bit, rows kept", kBmp, MakeBmp(side, side, 24, 0, {}, rgb), 64 * 192},
        {"bmp rle8", kBmp, MakeBmp(side, side, 8, 1, Bytes(1024, 0), rle8), 64 * 64},
        // The section and the picture's copy of it.
        {"bmp 1-bit through a section", kBmp, MakeBmp(side, side, 1, 0, Bytes(8, 0), Bytes(side * 8, 0x5A)),
         2 * 64 * 192},
        {"tga 32-bit", kTga, Tga(2, side, side, 32, rgba), 64 * 64 * 4},
        {"tga colour-mapped", kTga,
         Tga(
             1, side, side, 24,
             [&] {
                 Bytes b(palette);
                 Append(b, grey);
                 return b;
             }(),
             256),
         64 * 64 * 3},
        {"tga colour-mapped run-length", kTga,
         Tga(
             9, side, side, 24,
             [&] {
                 Bytes b(palette);
                 for (int i = 0; i < 32; ++i) b.insert(b.end(), {0xFF, static_cast<std::uint8_t>(i)});
                 return b;
             }(),
             256),
         64 * 64 * 3},
        {"dds dxt5", kDds, Dds(side, side, kDxt5, Samples(16 * 16 * 16)), 64 * 64 * 4},
        {"dds 32-bit", kDds, Dds(side, side, 0, rgba), 64 * 64 * 4},
        {"bgra", kBgra, Bgra(side, side, rgba), 64 * 64 * 4},
        {"png rgba", kPng, EncodePng(side, side, 6, 8, rgba), 64 * 64 * 4},
        {"png palette", kPng, EncodePng(side, side, 3, 8, grey, palette), 64 * 64},
        {"jpeg colour", kJpeg, EncodeJpeg(side, side, 3, rgb), 64 * 64 * 3},
        // Every coefficient is kept while the scans come in: 64 luma blocks
        // and 16 of each chroma component, 128 bytes each.
        {"jpeg progressive", kJpeg, EncodeJpeg(side, side, 3, rgb, 90, true), 64 * 64 * 3 + 96 * 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ImageDecodeLimit = c.bytes;
        InitLogFile();
        ASSERT_EQ(LoadWith(c.decoder.loader, c.file, &image), 0) << ReadLog();
        EXPECT_EQ(image.Width, side);
        EXPECT_EQ(image.Height, side);
        DisposeGraphImage(&image);
        ImageDecodeLimit = c.bytes - 1;
        // A TGA file has no signature: its refusal does not claim the data.
        EXPECT_EQ(LoadWith(c.decoder.loader, c.file, &image), &c.decoder == &kTga ? -1 : IMAGE_TOO_LARGE);
        EXPECT_NE(ReadLog().find("バイトは上限の " + std::to_string(c.bytes - 1) + " バイトを超えています"),
                  std::string::npos)
            << ReadLog();
    }
}

// -------------------------------------------------- what libpng forgives

namespace {

// The file as libpng's own simplified reader gives it, in its default mode:
// blue, green, red, alpha.
Bytes ReferenceBgra(const Bytes& file, int* width, int* height) {
    png_image reference{};
    reference.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reference, file.data(), file.size())) return {};
    reference.format = PNG_FORMAT_BGRA;
    Bytes pixels(PNG_IMAGE_SIZE(reference));
    if (!png_image_finish_read(&reference, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = static_cast<int>(reference.width);
    *height = static_cast<int>(reference.height);
    return pixels;
}

// Every pixel of the reader's picture against the reference decode; a
// picture without alpha matches where the reference is opaque.
void ExpectSamePixels(const Bytes& file) {
    int width = 0, height = 0;
    const Bytes reference = ReferenceBgra(file, &width, &height);
    ASSERT_FALSE(reference.empty()) << "the reference decode failed";
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadPngGraphImage, file, &image), 0);
    ASSERT_EQ(image.Width, width);
    ASSERT_EQ(image.Height, height);
    const bool alpha = image.Format.AlphaWidth != 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            ASSERT_EQ(GetGraphImagePixel(&image, x, y, &r, &g, &b, &a), 0);
            const std::uint8_t* want = &reference[(static_cast<std::size_t>(y) * width + x) * 4];
            EXPECT_EQ(b, want[0]) << x << "," << y;
            EXPECT_EQ(g, want[1]) << x << "," << y;
            EXPECT_EQ(r, want[2]) << x << "," << y;
            EXPECT_EQ(alpha ? a : 255, want[3]) << x << "," << y;
        }
    DisposeGraphImage(&image);
}

}  // namespace

TEST(PngForgivenFaults, LoadAsOtherDecodersLoadThem) {
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
    const Bytes indices = Unfiltered(4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
    const Bytes rgb = Unfiltered(12, 3, Samples(36));
    Bytes extra = rgb;
    Append(extra, Samples(100));
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"transparency longer than the palette",
         Png(Ihdr(4, 2, 3), {Chunk("PLTE", palette), Chunk("tRNS", {0, 64, 128, 192, 255, 7})},
             Deflate(indices))},
        {"compressed data after the image", Png(Ihdr(4, 3, 2), {}, Deflate(extra))},
        {"a text chunk with a bad checksum",
         Png(Ihdr(4, 2, 3), {Chunk("PLTE", palette), Chunk("tEXt", {'k', 0, 'v'}, true)}, Deflate(indices))},
        {"transparency with a bad checksum",
         Png(Ihdr(4, 2, 3), {Chunk("PLTE", palette), Chunk("tRNS", {0, 64}, true)}, Deflate(indices))},
        {"transparency that fits",
         Png(Ihdr(4, 2, 3), {Chunk("PLTE", palette), Chunk("tRNS", {0, 64})}, Deflate(indices))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fuzz_corpus::Keep("image_png", CorpusName("forgiven", c.name), c.file);
        ::testing::internal::CaptureStderr();
        ExpectSamePixels(c.file);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

// Compressed data that expands to a gigabyte after the last row is read but
// not inflated: the picture is whole before it. (bench_image_load times it.)
TEST(PngForgivenFaults, DataAfterTheImageIsNotInflated) {
    const Bytes file = PngWithZerosAfterTheImage(1024);
    ASSERT_LT(file.size(), 2u << 20);
    fuzz_corpus::Keep("image_png", "zeros_after_the_image", PngWithZerosAfterTheImage(16));
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadPngGraphImage, file, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x42u);
    DisposeGraphImage(&image);
}

// Every row of every pass is needed: a compressed stream that ends before the
// image does fails the file, interlaced or not, while interlaced pictures of
// every small size decode as libpng's own reader decodes them.
TEST(PngForgivenFaults, ImagesMustBeWhole) {
    for (int interlace : {0, 1}) {
        SCOPED_TRACE(interlace);
        const Bytes full = EncodePng(9, 7, 2, 8, Samples(9 * 7 * 3), {}, {}, interlace != 0);
        ExpectSamePixels(full);
        // The same picture with its stream cut where a row is missing, the
        // stream still ended properly.
        Bytes raw = Unfiltered(27, 6, Samples(27 * 6));
        const Bytes shortStream = Png(Ihdr(9, 7, 2, interlace), {}, Deflate(raw));
        GraphImage image;
        EXPECT_EQ(LoadWith(LoadPngGraphImage, shortStream, &image), -1);
        EXPECT_EQ(image.Pixels, nullptr);
    }
    for (int width = 1; width <= 9; ++width)
        for (int height = 1; height <= 9; ++height) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            ExpectSamePixels(EncodePng(width, height, 6, 8, Samples(width * height * 4), {}, {}, true));
        }
}
