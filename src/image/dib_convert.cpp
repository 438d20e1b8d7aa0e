/*
 * Turns a GraphImage into top-down Windows DIB rows, either 8-bit with its palette or 24-bit. The
 * image's own pixels are handed out when their layout already matches the DIB's 4-byte-padded
 * rows. Otherwise the rows are copied or colour-converted into a TrackedAlloc buffer.
 * CreateDIBGraph makes a DIB section whose layout is chosen from an optional ColorFormat, then
 * draws given DIB rows into it, optionally mirrored left to right.
 */
#include "image/dib_convert.h"

#include <cstdlib>
#include <cstring>

#include "image/blt_convert.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// This is the 40-byte BITMAPINFOHEADER plus one 4-byte RGBQUAD. Later colour entries are left as
// the caller had them unless the palette copy overwrites them.
constexpr std::size_t kHeaderFieldsCleared = 44;  // header and first colour entry

void FillTopDownHeader(BITMAPINFO* info, const GraphImage* image, int bitCount) {
    std::memset(info, 0, kHeaderFieldsCleared);
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = image->Width;
    // A negative height makes the DIB top-down, so its first row in memory is the image's row 0.
    h.biHeight = -image->Height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biCompression = BI_RGB;
}

// Rows of `rowBytes` copied from the image into a buffer at `stride`.
void* CopyRows(const GraphImage* image, std::size_t stride, std::size_t rowBytes) {
    // Bytes between rowBytes and stride are not written here.
    auto* out = static_cast<std::uint8_t*>(TrackedAlloc(stride * static_cast<std::size_t>(image->Height)));
    if (out == nullptr) return nullptr;
    const auto* in = static_cast<const std::uint8_t*>(image->Pixels);
    for (int y = 0; y < image->Height; ++y)
        std::memcpy(out + y * stride, in + static_cast<std::ptrdiff_t>(y) * image->Pitch, rowBytes);
    return out;
}

}  // namespace

// Returns 0 when rows points at the image's own pixels, so the caller must not free them. Returns
// 1 when rows is a buffer the caller owns, and -1 on allocation failure.
int ConvertGraphImageToDIB(const GraphImage* image, BITMAPINFO* info, void** rows, int alwaysCopy,
                           int force24Bits) {
    *rows = nullptr;
    const std::size_t width = static_cast<std::size_t>(image->Width);
    const ColorFormat& f = image->Format;
    // force24Bits of 1 sends even 8-bit images through the 24-bit path.
    if (f.ColorBitDepth == 8 && force24Bits != 1) {
        FillTopDownHeader(info, image, 8);
        // info must have room for the whole palette after its header.
        std::memcpy(info->bmiColors, f.Palette, sizeof(f.Palette));
        // DIB rows are padded to 4 bytes: width 10 gives stride 12.
        const std::size_t stride = (width + 3) / 4 * 4;
        if (alwaysCopy != 1 && stride == static_cast<std::size_t>(image->Pitch)) {
            *rows = image->Pixels;
            return 0;
        }
        *rows = CopyRows(image, stride, width);
        return *rows ? 1 : -1;
    }

    FillTopDownHeader(info, image, 24);
    // Width 10 gives 30 bytes, padded to 32.
    const std::size_t stride = (width * 3 + 3) / 4 * 4;
    // Only the exact R8G8B8 masks can be shared or copied unchanged; alwaysCopy of 1 skips this
    // case.
    if (f.ColorBitDepth == 24 && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF &&
        alwaysCopy != 1) {
        if (stride == static_cast<std::size_t>(image->Pitch)) {
            *rows = image->Pixels;
            return 0;
        }
        *rows = CopyRows(image, stride, width * 3);
        return *rows ? 1 : -1;
    }
    void* out = TrackedAlloc(stride * static_cast<std::size_t>(image->Height));
    if (out == nullptr) return -1;
    // Every other format is converted into R8G8B8 over the whole image rectangle.
    ColorFormat rgb24{};
    BuildRgb24ColorFormat(&rgb24);
    RECT rect{0, 0, image->Width, image->Height};
    BltConvertColor(out, static_cast<int>(stride), &rgb24, image->Pixels, image->Pitch, &f, nullptr, 0,
                    nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
    *rows = out;
    return 1;
}

HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* rows, int mirror, ColorFormat* format) {
    const BITMAPINFOHEADER& given = info->bmiHeader;
    const LONG width = given.biWidth;
    // The source DIB may be top-down (negative height) or bottom-up, so its magnitude is taken.
    const LONG height = given.biHeight < 0 ? -given.biHeight : given.biHeight;
    HDC dc = CreateCompatibleDC(nullptr);

    // The section's layout.
    WORD bitCount = 24;
    DWORD compression = BI_RGB;
    bool masksFromFormat = false;
    // With the dither mode 0, a 16-bit format gets a 16-bit section carrying that format's masks.
    // A format deeper than 24 bits over a DIB that is not 24-bit keeps its own depth and masks.
    // Any other format decides the depth, possibly after being replaced in place by R8G8B8, which
    // the caller then sees. Without a format, an 8-bit DIB stays 8-bit; everything else is 24-bit.
    if (format != nullptr && format->ColorBitDepth == 16 && GetColorDitherMode() == 0) {
        compression = BI_BITFIELDS, bitCount = 16, masksFromFormat = true;
    } else if (format != nullptr && format->ColorBitDepth > 24 && given.biBitCount != 24) {
        compression = BI_BITFIELDS, bitCount = format->ColorBitDepth, masksFromFormat = true;
    } else if (format != nullptr && format->ColorBitDepth != 16) {
        // An 8-bit format over a deeper DIB has no colours to keep: 24 bits.
        if (format->ColorBitDepth == 32 || (format->ColorBitDepth == 8 && given.biBitCount != 8)) {
            *format = ColorFormat{};
            BuildRgb24ColorFormat(format);
        }
        bitCount = format->ColorBitDepth;
    } else if (given.biBitCount == 8) {
        bitCount = 8, compression = given.biCompression;
    }
    // A bit-field section carries three DWORD masks (12 bytes). An 8-bit section carries 4 << 8 =
    // 1024 bytes of colours.
    std::size_t tableBytes = 0;
    if (compression == BI_BITFIELDS)
        tableBytes = 3 * sizeof(DWORD);
    else if (bitCount <= 8)
        tableBytes = sizeof(RGBQUAD) << bitCount;

    auto* header = static_cast<BITMAPINFO*>(TrackedAlloc(sizeof(BITMAPINFOHEADER) + tableBytes));
    if (header == nullptr) {
        WriteLog("メモリの確保に失敗しました in CreateDIBGraph \n");
        DeleteDC(dc);
        return nullptr;
    }
    std::memset(header, 0, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // The section is always top-down.
    h.biHeight = -height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    if (masksFromFormat) {
        const DWORD masks[3] = {format->RedMask, format->GreenMask, format->BlueMask};
        std::memcpy(header->bmiColors, masks, sizeof(masks));
    } else if (tableBytes != 0) {
        // Palette sections take their colours from the source DIB's table.
        std::memcpy(header->bmiColors, info->bmiColors, tableBytes);
    }

    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, header, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The header is needed only for the CreateDIBSection call.
    TrackedFree(header);
    if (section == nullptr) {
        WriteLog("ＤＩＢの作成に失敗しました3\n");
        DeleteDC(dc);
        return nullptr;
    }
    if (bits == nullptr) {
        WriteLog("ＤＩＢの作成に失敗しました2\n");
        DeleteObject(section);
        DeleteDC(dc);
        return nullptr;
    }

    // Selecting the section into the DC makes the drawing below write into its bits. The previous
    // object is restored before the DC is deleted.
    HGDIOBJ previous = SelectObject(dc, section);
    // A source origin at width-1 with a source width of -width reads each row right to left.
    if (mirror != 0)
        StretchDIBits(dc, 0, 0, width, given.biHeight, width - 1, 0, -width, height, rows, info,
                      DIB_RGB_COLORS, SRCCOPY);
    else
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), rows, info, DIB_RGB_COLORS);
    SelectObject(dc, previous);
    DeleteDC(dc);
    // The caller owns the returned bitmap.
    return section;
}
