// The memory one movie may hold for what its picture size scales: its
// decoder's pictures and tables, the frame image, the stock of decoded
// frames and the frame surfaces. A movie whose declared picture would need
// more is refused at open, with a log line, before anything of that size is
// allocated; a Theora movie near the limit stocks fewer frames ahead.
#pragma once

#include <cstddef>
#include <cstdint>

// A setting (kept across engine start-up), 256 MiB by default, where a
// 4096 x 4096 Theora movie still plays.
constexpr std::uint64_t DEFAULT_MOVIE_MEMORY_LIMIT = 256ull << 20;
extern std::uint64_t MovieMemoryLimit;

// What a Theora movie holds, in bytes, for a coded frame of the size and
// chroma layout (the header's pixel format, 0 4:2:0, 2 4:2:2, 3 4:4:4).
struct TheoraMovieMemory {
    std::uint64_t Decoder;     // libtheora's pictures and tables
    std::uint64_t FrameImage;  // the B, G, R, A frame
    std::uint64_t StockSlot;   // one decoded frame's planes in the stock
    std::uint64_t YuvSurface;  // the YUV surface in its widest format
};
TheoraMovieMemory TheoraMovieMemoryOf(std::uint32_t width, std::uint32_t height, int pixelFormat);

// What a stream player's movie holds for a picture of the size shown in a
// surface of the bytes per pixel: the decoder's pictures, the scaler's rows,
// the frame surface and the frame copy.
std::uint64_t StreamMovieMemory(std::uint32_t width, std::uint32_t height, int surfaceBytesPerPixel);
// The largest picture, in pixels, the stream player's decoder is opened for
// under the limit (in the narrowest surface format): FFmpeg allocates
// nothing for a larger one, not even while it looks into the file.
std::int64_t StreamPictureLimit();

// The log text of a picture whose movie would need `bytes`, more than the
// limit, into text[size]; `kind` begins it ("Theora " or ""), `end` ends it.
// Returns text.
const char* FormatMovieOverMemoryLimit(char* text, std::size_t size, const char* kind, std::uint32_t width,
                                       std::uint32_t height, std::uint64_t bytes, const char* end);
