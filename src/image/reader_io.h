// What the image readers share: reads through a StreamAccess that fail when
// short, the stream's size, and the limits on decoded pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image_loader.h"

// The most bytes a reader may allocate for one decoded picture: a setting
// (engine-internal, kept across engine start-up), 256 MiB by default. It
// counts the picture (Pitch x Height) and whatever a reader holds beside it
// that grows with the picture's area (libjpeg's coefficient buffers, the DIB
// section a bitmap is converted through); buffers of a few rows (row
// pointers, a library's row buffers: a few megabytes at the longest side)
// are not counted. Every reader works the figure out from the header and
// refuses with a log line before it allocates or decodes anything, so a
// small file cannot make the engine allocate more. Values above 2 GiB - 1
// act as 2 GiB - 1, the largest tracked block.
constexpr std::uint32_t DEFAULT_IMAGE_DECODE_LIMIT = 256u << 20;
extern std::uint32_t ImageDecodeLimit;

// No picture side longer than a graph can take: every picture becomes a
// graph, whose sides are 16-bit. A longer side is refused from the header
// rather than after the whole picture was decoded.
constexpr long long MAX_IMAGE_SIDE = 32767;

// ImageDecodeLimit as the readers apply it.
std::size_t ImageDecodeBytes();

// rowBytes x rows, or the largest value when the product does not fit.
unsigned long long PictureBytes(unsigned long long rowBytes, unsigned long long rows);

// Whether a picture of width x height (both non-negative) for which the
// reader will hold `bytes` is within MAX_IMAGE_SIDE and ImageDecodeLimit.
// When it is not, the refusal is logged under the format's name ("ＰＮＧ").
bool PictureFitsLimits(const char* format, long long width, long long height, unsigned long long bytes);

inline int StreamTell(const StreamAccess* a) { return a->Functions.Tell(a->Handle); }
inline bool StreamSeek(const StreamAccess* a, long long offset, int origin) {
    if (offset < INT32_MIN || offset > INT32_MAX) return false;
    return a->Functions.Seek(a->Handle, static_cast<int>(offset), origin) == 0;
}

// Exactly `bytes` bytes, or false. A read of nothing counts as failed, as the
// stream answers it with 0.
inline bool StreamReadExact(const StreamAccess* a, void* buffer, std::size_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return false;
    int n = a->Functions.Read(buffer, 1, static_cast<int>(bytes), a->Handle);
    return n == static_cast<int>(bytes);
}

// Bytes from the current position to the end; the position is kept.
inline long long StreamRemaining(const StreamAccess* a) {
    int here = StreamTell(a);
    if (!StreamSeek(a, 0, SEEK_FROM_END)) return 0;
    int end = StreamTell(a);
    StreamSeek(a, here, SEEK_FROM_START);
    return end > here ? end - here : 0;
}

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A8R8G8B8 as the readers build it: R8G8B8 widened by an alpha byte, with no
// spare bits and the rest of the record as the caller left it.
inline void BuildReaderArgb32Format(ColorFormat* f) {
    BuildRgb24ColorFormat(f);
    f->ColorBitDepth = 32;
    f->BytesPerPixel = 4;
    f->AlphaWidth = 8;
    f->AlphaShift = 24;
    f->AlphaMask = 0xFF000000u;
}

// Tracked buffer that frees itself unless released to its owner. It refuses
// more than ImageDecodeBytes() (and a page): a reader that checked its
// picture never asks for more.
class ReaderBuffer {
public:
    ReaderBuffer() = default;
    ReaderBuffer(const ReaderBuffer&) = delete;
    ReaderBuffer& operator=(const ReaderBuffer&) = delete;
    ~ReaderBuffer();
    // The block is named after the reader's call, for the leak dump.
    bool Allocate(std::size_t bytes, bool zero, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE());
    std::uint8_t* get() const { return data_; }
    std::size_t size() const { return size_; }
    void* Release();
    void Reset();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
