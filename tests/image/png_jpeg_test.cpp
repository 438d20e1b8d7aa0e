/*
 * Tests the PNG and JPEG readers directly through LoadWith. It covers the formats chosen after
 * each colour-type transform, truncated and empty input, headers claiming far more memory than the
 * file holds, and silence on standard error. Files are built at run time with EncodePng and
 * EncodeJpeg, then edited byte by byte: cut short, a checksum bit flipped, the frame size
 * rewritten, or scans repeated. Some inputs are also saved with fuzz_corpus::Keep. Peak memory
 * growth is only checked when GrowthKb returns 0 or more.
 */
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "reader_test_util.h"
#include "support/fuzz_corpus.h"
#include "support/peak_memory.h"

namespace {

// Checks |a - b| <= tolerance as two one-sided tests: Near(197, 200, 4) holds, Near(195, 200, 4)
// does not.
bool Near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

}  // namespace

TEST(PngReader, PaletteOfOneBit) {
    // 10 x 1, indices 1 0 1 1 0 0 0 0 1 0.
    Bytes png = EncodePng(10, 1, 3, 1, {0xB0, 0x80}, {10, 20, 30, 40, 50, 60});
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadPngGraphImage, png, &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 8);
    // Each 1-bit index is widened to one byte, so 10 pixels make a pitch of 10.
    EXPECT_EQ(image.Pitch, 10);
    const int want[10] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 0};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(At(image, x, 0), static_cast<std::uint32_t>(want[x])) << x;
    EXPECT_EQ(image.Format.Palette[1].Red, 40);
    EXPECT_EQ(image.Format.Palette[1].Blue, 60);
    // Only two entries were written, so entry 2 reads as 0.
    EXPECT_EQ(PaletteEntryValue(image.Format.Palette[2]), 0u);
    DisposeGraphImage(&image);
}

TEST(PngReader, FormatsAfterTransforms) {
    struct Case {
        const char* name;
        int colorType, bitDepth, width;
        Bytes rows, trns;
        int depth;
        std::uint32_t alphaMask;
        std::uint32_t pixel0;
    } cases[] = {
        {"16-bit RGBA",
         6,
         16,
         1,
         {0x10, 0xFF, 0x20, 0xFF, 0x30, 0xFF, 0x40, 0xFF},
         {},
         32,
         0xFF000000,
         0x40102030},
        {"RGB", 2, 8, 1, {0x10, 0x20, 0x30}, {}, 24, 0, 0x102030},
        {"RGB with tRNS", 2, 8, 1, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30}, 32, 0xFF000000, 0x00102030},
        {"grey", 0, 8, 2, {0x55, 0x66}, {}, 8, 0, 0x55},
        {"grey of 4 bits", 0, 4, 2, {0xF0}, {}, 8, 0, 0xFF},
        // Grey with transparency keeps its alpha: grey in all three channels.
        {"grey with tRNS", 0, 8, 2, {0x55, 0x56}, {0x55}, 32, 0xFF000000, 0x00555555},
        {"grey with alpha", 4, 8, 1, {0x55, 0x80}, {}, 32, 0xFF000000, 0x80555555},
        {"16-bit grey with alpha", 4, 16, 1, {0x55, 0xFF, 0x80, 0x00}, {}, 32, 0xFF000000, 0x80555555},
        {"2-bit grey with tRNS", 0, 2, 2, {0x40}, {0x01}, 32, 0xFF000000, 0x00555555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ASSERT_EQ(LoadWith(LoadPngGraphImage,
                           EncodePng(c.width, 1, c.colorType, c.bitDepth, c.rows, {}, c.trns), &image),
                  0);
        EXPECT_EQ(image.Format.ColorBitDepth, c.depth);
        EXPECT_EQ(image.Format.AlphaMask, c.alphaMask);
        EXPECT_EQ(At(image, 0, 0), c.pixel0);
        DisposeGraphImage(&image);
    }
    // A palette with tRNS becomes A8R8G8B8.
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadPngGraphImage, EncodePng(1, 1, 3, 8, {0}, {1, 2, 3}, {0x7F}), &image), 0);
    // Palette entry 0 is (1, 2, 3) and its tRNS alpha is 0x7F, giving 0x7F010203.
    EXPECT_EQ(At(image, 0, 0), 0x7F010203u);
    DisposeGraphImage(&image);
}

TEST(PngReader, TruncatedAndEmpty) {
    Bytes rows(16 * 16 * 3);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7);
    Bytes png = EncodePng(16, 16, 2, 8, rows);
    GraphImage image;
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{5}, std::size_t{40}, png.size() / 2, png.size() - 13}) {
        Bytes shortPng(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(LoadWith(LoadPngGraphImage, shortPng, &image), -1) << cut;
        // image is never initialised in this test, so a null Pixels shows the reader clears it on
        // every failure.
        EXPECT_EQ(image.Pixels, nullptr);
    }
    ASSERT_EQ(LoadWith(LoadPngGraphImage, png, &image), 0);
    // 16 RGB pixels of 3 bytes each give a pitch of 48.
    EXPECT_EQ(image.Pitch, 48);
    // Pixel 1 takes bytes 3, 4 and 5, whose values are 21, 28 and 35; they are packed red high, as
    // 21 << 16 | 28 << 8 | 35.
    EXPECT_EQ(At(image, 1, 0), static_cast<std::uint32_t>(3 * 7) << 16 | (4 * 7) << 8 | (5 * 7));
    DisposeGraphImage(&image);
}

namespace {

// The signature and a header chunk for a 1 x 1 RGB image.
Bytes PngStart() {
    // The 8-byte signature plus a 25-byte header chunk (13 data bytes with length, type and CRC)
    // makes 33 bytes.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(png, PngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    return png;
}

// Loads a file with one reader and releases the image; the reader's result.
int LoadAndRelease(GraphImageLoader loader, const Bytes& file) {
    GraphImage image;
    // Only a successful load owns pixels to dispose; on failure the image is left alone.
    const int result = LoadWith(loader, file, &image);
    if (result == 0) DisposeGraphImage(&image);
    return result;
}

}  // namespace

// 43 bytes whose chunk claims nearly 2 GiB: refused at its length, before
// anything is allocated for it.
TEST(PngReader, ChunkLengthsCannotAskForGigabytes) {
    for (const char* type : {"sPLT", "tEXt", "zTXt", "iTXt", "pCAL", "iCCP", "prIv"}) {
        SCOPED_TRACE(type);
        Bytes png = PngStart();
        // The big-endian length 0x7FFFFFF0 lies just under 2^31.
        png.insert(png.end(), {0x7F, 0xFF, 0xFF, 0xF0});
        png.insert(png.end(), type, type + 4);
        // Only two body bytes follow: 33 + 4 + 4 + 2 = 43 bytes in all, with no CRC.
        png.insert(png.end(), {'a', 0});
        ASSERT_EQ(png.size(), 43u);
        fuzz_corpus::Keep("image_png", std::string("chunk_length_") + type, png);
        int result = 0;
        const long growth = peak_memory::GrowthKb([&] { result = LoadAndRelease(LoadPngGraphImage, png); });
        EXPECT_EQ(result, -1);
        if (growth >= 0) {
            // 64 * 1024 KiB is a 64 MiB ceiling, far below what the claimed length would need.
            EXPECT_LT(growth, 64 * 1024) << "KiB of peak memory for a 43-byte file";
        }
    }
}

// Ancillary chunks the engine does not use are stepped over unread, even
// broken ones; no library message reaches standard error.
TEST(PngReader, UnusedChunksAreSkippedQuietly) {
    const Bytes plain = EncodePng(1, 1, 2, 8, {0x10, 0x20, 0x30});
    // The first 33 bytes are the signature and header, so the extra chunks go in before the image
    // data.
    Bytes png(plain.begin(), plain.begin() + 33);  // signature and header
    Append(png, PngChunk("tEXt", {'k', 0, 'v'}));
    Append(png, PngChunk("zTXt", {'k', 0, 0, 0x78, 0x9C, 0xFF, 0xFF}));  // not a deflate stream
    Append(png, PngChunk("iCCP", {'p', 0, 0, 1, 2, 3}));                 // no profile in it
    Append(png, PngChunk("sPLT", {'s', 0, 99}));                         // an impossible depth
    Append(png, PngChunk("gAMA", {0, 0, 0, 0}));                         // a gamma of 0
    Append(png, PngChunk("tIME", {0xFF, 0xFF, 99, 99, 99, 99, 99}));     // no such date
    png.insert(png.end(), plain.begin() + 33, plain.end());
    fuzz_corpus::Keep("image_png", "broken_ancillary_chunks", png);
    ::testing::internal::CaptureStderr();
    GraphImage image;
    // The image still loads, so none of the damaged chunks counts as an error.
    ASSERT_EQ(LoadWith(LoadPngGraphImage, png, &image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x102030u);
    DisposeGraphImage(&image);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PngReader, InterlacedImagesAndFailuresStayOffStandardError) {
    Bytes rows(9 * 7 * 3);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 11);
    const Bytes plain = EncodePng(9, 7, 2, 8, rows);
    const Bytes interlaced = EncodePng(9, 7, 2, 8, rows, {}, {}, true);
    // The inputs must differ in bytes; otherwise the pixel-by-pixel comparison below would prove
    // nothing about interlacing.
    ASSERT_NE(plain, interlaced);
    fuzz_corpus::Keep("image_png", "interlaced", interlaced);
    ::testing::internal::CaptureStderr();
    GraphImage a, b;
    ASSERT_EQ(LoadWith(LoadPngGraphImage, plain, &a), 0);
    ASSERT_EQ(LoadWith(LoadPngGraphImage, interlaced, &b), 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(At(b, x, y), At(a, x, y)) << x << "," << y;
    DisposeGraphImage(&a);
    DisposeGraphImage(&b);
    // Cutting 20 bytes removes the 12-byte closing chunk and the end of the image data, so the
    // last interlace pass is incomplete.
    Bytes cut(interlaced.begin(), interlaced.end() - 20);
    EXPECT_EQ(LoadWith(LoadPngGraphImage, cut, &a), -1);
    Bytes badChecksum = plain;
    // The header CRC occupies bytes 29 to 32 (8 signature, 4 length, 4 type, 13 data), so byte 30
    // lies inside it.
    badChecksum[30] ^= 1;  // the header chunk's checksum
    EXPECT_EQ(LoadWith(LoadPngGraphImage, badChecksum, &a), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(JpegReader, ColourAndGrey) {
    Bytes rgb;
    for (int i = 0; i < 3 * 8; ++i) rgb.insert(rgb.end(), {200, 100, 50});
    GraphImage image;
    // Every pixel is (200, 100, 50), so the lossy decode can be checked with a small tolerance
    // whichever pixel is read.
    ASSERT_EQ(LoadWith(LoadJpegGraphImage, EncodeJpeg(3, 8, 3, rgb), &image), 0);
    // Three colour pixels take 3 bytes each, giving a pitch of 9.
    EXPECT_EQ(image.Pitch, 9);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    std::uint32_t p = At(image, 1, 1);
    EXPECT_TRUE(Near(static_cast<int>(p >> 16), 200, 4)) << std::hex << p;  // red in the top byte
    EXPECT_TRUE(Near(static_cast<int>(p & 0xFF), 50, 4)) << std::hex << p;
    DisposeGraphImage(&image);

    ASSERT_EQ(LoadWith(LoadJpegGraphImage, EncodeJpeg(5, 2, 1, Bytes(10, 0x80)), &image), 0);
    // A single-component file loads as 8-bit grey, one byte per pixel, so 5 pixels give a pitch of
    // 5.
    EXPECT_EQ(image.Format.ColorBitDepth, 8);
    EXPECT_EQ(image.Pitch, 5);
    EXPECT_TRUE(Near(static_cast<int>(At(image, 4, 1)), 0x80, 2));
    DisposeGraphImage(&image);
}

TEST(JpegReader, TruncatedEmptyAndCmyk) {
    Bytes rgb(64 * 64 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    Bytes jpeg = EncodeJpeg(64, 64, 3, rgb);
    GraphImage image;
    // Keeping two thirds of the file loses the end of the scan data, yet the frame header still
    // gives the full height.
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
    ASSERT_EQ(LoadWith(LoadJpegGraphImage, cut, &image), 0);  // decodes with a warning
    EXPECT_EQ(image.Height, 64);
    DisposeGraphImage(&image);
    // Empty input, a start marker with half a second marker, and a four-component (CMYK) file are
    // each refused with -1.
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, Bytes{}, &image), -1);
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, Bytes{0xFF, 0xD8, 0xFF}, &image), -1);
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, EncodeJpeg(4, 4, 4, Bytes(64, 0x40)), &image), -1);
    // After the refused CMYK file the image holds no pixels.
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(JpegReader, NoLibraryMessageOnStandardError) {
    Bytes rgb(64 * 64 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    Bytes jpeg = EncodeJpeg(64, 64, 3, rgb);
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
    ::testing::internal::CaptureStderr();
    GraphImage image;
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, cut, &image), 0);  // a warning, not an error
    DisposeGraphImage(&image);
    // A start marker followed directly by an end marker has no frame; 64 bytes of 0x5A have no
    // JPEG signature.
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, Bytes{0xFF, 0xD8, 0xFF, 0xD9}, &image), -1);
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, Bytes(64, 0x5A), &image), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

namespace {

// Bytes handed out by the memory stream, counted.
int g_BytesRead = 0;
// Passes through to the memory stream's Read and adds items read times item size, so g_BytesRead
// counts bytes, not items.
int CountingRead(void* buffer, int size, int count, void* stream) {
    const int n = GetMemoryStreamFunctions()->Read(buffer, size, count, stream);
    g_BytesRead += n * size;
    return n;
}

}  // namespace

TEST(JpegReader, OversizeFramesRefusedFromTheHeader) {
    // A few hundred kilobytes claiming 9500 x 9500 colour pixels: refused
    // before the library decodes (and buffers) a single scan.
    Bytes noise(512 * 512 * 3);
    std::uint32_t seed = 1;
    // A linear congruential sequence fills the samples with noise that compresses poorly, so the
    // file stays over 200000 bytes at quality 95.
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const struct {
        const char* name;
        bool progressive;
    } cases[] = {{"baseline", false}, {"progressive", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 9500 x 9500 x 3 is 270750000 bytes of pixels, claimed by a file under a megabyte.
        Bytes jpeg = JpegWithFrameSize(EncodeJpeg(512, 512, 3, noise, 95, c.progressive), 9500, 9500);
        ASSERT_GT(jpeg.size(), std::size_t{200000});
        MemoryStream* stream = OpenMemStream(jpeg.data(), static_cast<int>(jpeg.size()));
        StreamAccess access{*GetMemoryStreamFunctions(), stream};
        // Swapping only Read lets the test count how much of the file the reader consumed before
        // refusing it.
        access.Functions.Read = CountingRead;
        g_BytesRead = 0;
        GraphImage image;
        std::memset(&image, 0, sizeof(image));
        EXPECT_EQ(LoadJpegGraphImage(&access, &image), IMAGE_TOO_LARGE);
        EXPECT_EQ(image.Pixels, nullptr);
        // Reading less than half the file shows the refusal came from the frame header, before the
        // scans were decoded.
        EXPECT_LT(g_BytesRead, static_cast<int>(jpeg.size()) / 2);
        CloseMemStream(stream);
    }
}

namespace {

// The segments of a JPEG file: each marker with its bytes up to the next
// marker (a scan's entropy-coded data included).
std::vector<Bytes> JpegSegments(const Bytes& jpeg) {
    // Assumes a marker at offset 0. Each segment runs from its FF xx marker to the start of the
    // next segment.
    std::vector<Bytes> segments;
    std::size_t at = 0;
    while (at + 1 < jpeg.size()) {
        std::size_t end = at + 2;
        const std::uint8_t marker = jpeg[at + 1];
        // The start and end markers have no length field; every other marker is followed by a
        // big-endian length that counts its own two bytes, so end = at + 2 + length.
        if (marker != 0xD8 && marker != 0xD9)
            end += static_cast<std::size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        // Inside scan data, FF 00 is a stuffed byte and FF D0 to FF D7 are restart markers;
        // neither ends the segment.
        if (marker == 0xDA)  // entropy-coded data runs to the next marker that is no restart
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 &&
                                              (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
        segments.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                              jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return segments;
}

}  // namespace

// A progressive file that repeats one scan thousands of times decodes in a
// time that grows with its scans, not its image: refused past a sane count.
TEST(JpegReader, RepeatedScansAreRefused) {
    Bytes rgb(16 * 16 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes progressive = EncodeJpeg(16, 16, 3, rgb, 90, true);
    GraphImage image;
    ASSERT_EQ(LoadWith(LoadJpegGraphImage, progressive, &image), 0) << "its own scans are fine";
    DisposeGraphImage(&image);

    std::vector<Bytes> segments = JpegSegments(progressive);
    // The last segment must be the end marker and the one before it the final scan, so the rebuilt
    // file keeps a valid ending.
    ASSERT_EQ(segments.back(), (Bytes{0xFF, 0xD9}));
    const Bytes lastScan = segments[segments.size() - 2];
    ASSERT_EQ(lastScan[1], 0xDA);
    Bytes repeated;
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) Append(repeated, segments[i]);
    // Appending the final scan 200 more times gives a small file whose scan count, not its 16 x 16
    // size, drives decode time.
    for (int i = 0; i < 200; ++i) Append(repeated, lastScan);
    Append(repeated, segments.back());
    fuzz_corpus::Keep("image_jpeg", "repeated_scans", repeated);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, repeated, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no library message on standard error";
}

// A progressive frame keeps every coefficient of the image while its scans
// are read: libjpeg's working memory counts against the decode limit with
// the pixels, so a small file cannot claim hundreds of megabytes.
TEST(JpegReader, WorkingMemoryCountsAgainstTheImageBound) {
    const Bytes file =
        JpegWithFrameSize(EncodeJpeg(256, 256, 3, Bytes(256 * 256 * 3, 0x80), 90, true), 8000, 8000);
    fuzz_corpus::Keep("image_jpeg", "progressive_8000", file);
    int result = 0;
    ::testing::internal::CaptureStderr();
    const long growth = peak_memory::GrowthKb([&] { result = LoadAndRelease(LoadJpegGraphImage, file); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IMAGE_TOO_LARGE);
    if (growth >= 0) {
        EXPECT_LT(growth, 64 * 1024) << "KiB of peak memory";
    }
    // The same file at a size whose coefficients fit still decodes.
    const Bytes small =
        JpegWithFrameSize(EncodeJpeg(256, 256, 3, Bytes(256 * 256 * 3, 0x80), 90, true), 1024, 1024);
    GraphImage image;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadWith(LoadJpegGraphImage, small, &image), 0);
    ::testing::internal::GetCapturedStderr();
    DisposeGraphImage(&image);
}
