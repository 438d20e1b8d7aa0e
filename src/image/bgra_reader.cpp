// The engine's raw "BGRA" images: a 16-byte header, then blue, green, red,
// alpha pixels of 8 or 16 bits per channel, top row first.
#include <cstring>

#include "image/reader_io.h"
#include "system/services/log.h"

namespace {
constexpr std::uint32_t kLayout8 = 0x08080808u;
constexpr std::uint32_t kLayout16 = 0x10101010u;
int Corrupt() { return WriteLog("ＢＧＲＡファイルのデータが壊れています\n"); }
}  // namespace

int LoadBgraGraphImage(StreamAccess* access, GraphImage* image) {
    std::uint8_t h[16];
    if (!StreamReadExact(access, h, sizeof(h)) || std::memcmp(h, "BGRA", 4) != 0) return -1;
    const std::uint32_t layout = Le32(h + 4);
    if (layout != kLayout8 && layout != kLayout16) return Corrupt();
    const auto width = static_cast<std::int32_t>(Le32(h + 8));
    const auto height = static_cast<std::int32_t>(Le32(h + 12));
    if (width < 0 || height < 0) return Corrupt();
    const std::size_t w = static_cast<std::size_t>(width), rows = static_cast<std::size_t>(height);
    if (!PictureFitsLimits("ＢＧＲＡ", width, height, PictureBytes(4 * w, rows))) return IMAGE_TOO_LARGE;
    // The pixels are stored whole: a file that does not hold them is refused
    // before the picture is allocated.
    const int sourcePixelBytes = layout == kLayout8 ? 4 : 8;
    if (static_cast<unsigned long long>(StreamRemaining(access)) < sourcePixelBytes * w * rows)
        return Corrupt();
    ReaderBuffer pixels;
    if (!pixels.Allocate(4 * w * rows, false)) return -1;
    if (layout == kLayout8) {
        if (!StreamReadExact(access, pixels.get(), pixels.size())) return Corrupt();
    } else {
        ReaderBuffer row;
        if (rows != 0 && !row.Allocate(8 * w, false)) return -1;
        for (std::size_t y = 0; y < rows; ++y) {
            if (!StreamReadExact(access, row.get(), row.size())) return Corrupt();
            std::uint8_t* d = pixels.get() + 4 * w * y;
            // Only each channel's high byte is kept.
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) d[4 * x + c] = row.get()[8 * x + 2 * c + 1];
        }
    }
    BuildReaderArgb32Format(&image->Format);
    image->Width = width;
    image->Height = height;
    image->Pitch = 4 * width;
    image->Pixels = pixels.Release();
    return 0;
}
