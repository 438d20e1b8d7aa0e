#include "movie/movie_budget.h"

#include <climits>

#include "system/services/log.h"

std::uint64_t MovieMemoryLimit = DEFAULT_MOVIE_MEMORY_LIMIT;

namespace {

// libtheora's decoder keeps three reference pictures whose planes have a
// 16-sample border all round, and per 8 x 8 block its coefficient tokens and
// fragment records: about 3 bytes a sample, besides some 240 KiB of tables.
// Measured on libtheora 1.1 at many sizes, this bounds what it allocates
// from above (within 10 % for large pictures).
constexpr std::uint64_t kTheoraReferencePictures = 3;
constexpr std::uint64_t kTheoraBorder = 16;
constexpr std::uint64_t kTheoraTableBytesPerSample = 3;
constexpr std::uint64_t kTheoraFixedBytes = 512 << 10;

// FFmpeg's decoders of the common movie formats hold the pictures they
// predict from, those they reorder and the one they decode: up to eight
// 4:2:0 pictures of 1.5 bytes a pixel.
constexpr std::uint64_t kStreamDecoderBytesPerPixel = 12;
// Besides: the scaler's rows, the frame surface and its copy, each a
// surface's bytes per pixel (2 at the least).
constexpr std::uint64_t kStreamSurfaceCopies = 3;
constexpr std::uint64_t kNarrowestSurfaceBytes = 2;

std::uint64_t BorderedPlane(std::uint64_t width, std::uint64_t height) {
    return (width + 2 * kTheoraBorder) * (height + 2 * kTheoraBorder);
}

}  // namespace

TheoraMovieMemory TheoraMovieMemoryOf(std::uint32_t width, std::uint32_t height, int pixelFormat) {
    const std::uint64_t w = width, h = height;
    // 4:2:0 halves the chroma both ways, 4:2:2 across only, 4:4:4 not at all.
    const std::uint64_t cw = pixelFormat == 3 ? w : w / 2, ch = pixelFormat == 0 ? h / 2 : h;
    TheoraMovieMemory m;
    m.Decoder = kTheoraReferencePictures * (BorderedPlane(w, h) + 2 * BorderedPlane(cw, ch)) +
                kTheoraTableBytesPerSample * (w * h + 2 * cw * ch) + kTheoraFixedBytes;
    m.FrameImage = 4 * w * h;
    // The stock keeps the decoder's rows with their border width.
    m.StockSlot = (w + 2 * kTheoraBorder) * h + 2 * (cw + 2 * kTheoraBorder) * ch;
    m.YuvSurface = 2 * w * h;
    return m;
}

std::uint64_t StreamMovieMemory(std::uint32_t width, std::uint32_t height, int surfaceBytesPerPixel) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t surface =
        surfaceBytesPerPixel > 0 ? static_cast<std::uint64_t>(surfaceBytesPerPixel) : 4;
    return pixels * (kStreamDecoderBytesPerPixel + kStreamSurfaceCopies * surface);
}

std::int64_t StreamPictureLimit() {
    const std::uint64_t pixels =
        MovieMemoryLimit / (kStreamDecoderBytesPerPixel + kStreamSurfaceCopies * kNarrowestSurfaceBytes);
    return static_cast<std::int64_t>(pixels < INT_MAX ? pixels : INT_MAX);
}

const char* FormatMovieOverMemoryLimit(char* text, std::size_t size, const char* kind, std::uint32_t width,
                                       std::uint32_t height, std::uint64_t bytes, const char* end) {
    FormatString(text, size,
                 "%sムービーの画像 %u x %u に要るメモリ %llu バイトは上限の %llu バイトを超えています%s",
                 kind, width, height, static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(MovieMemoryLimit), end);
    return text;
}
