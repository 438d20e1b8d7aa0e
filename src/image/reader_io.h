// What the image readers share: reads through a StreamAccess that fail when
// short, the stream's size, and the bound on decoded images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "image/image_loader.h"

// No reader decodes an image larger than this, whatever its header claims:
// it keeps every size computation far from overflow and a forged header from
// asking for gigabytes.
constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{1} << 28;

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
    if (!StreamSeek(a, 0, 2)) return 0;
    int end = StreamTell(a);
    StreamSeek(a, here, 0);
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

// Tracked buffer that frees itself unless released to its owner.
class ReaderBuffer {
public:
    ReaderBuffer() = default;
    ReaderBuffer(const ReaderBuffer&) = delete;
    ReaderBuffer& operator=(const ReaderBuffer&) = delete;
    ~ReaderBuffer();
    // The block is named after the reader's call, for the leak dump.
    bool Allocate(std::size_t bytes, bool zero, std::source_location site = std::source_location::current());
    std::uint8_t* get() const { return data_; }
    std::size_t size() const { return size_; }
    void* Release();
    void Reset();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Width x height x bytesPerPixel within MAX_IMAGE_BYTES (all non-negative).
bool ImageSizeFits(long long width, long long height, long long bytesPerPixel);
