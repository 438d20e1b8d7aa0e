// Windows bitmap files. Run-length (4 and 8 bits) and plain 4-, 8- and 24-bit
// rows are decoded here; every other kind is converted into a 24-bit DIB
// section through the layer's DIB calls.
#include <algorithm>
#include <cstring>

#include "image/reader_io.h"
#include "platform/window/wingdi.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoBytes = 40;
// Version 2 to 5 info headers: 52 bytes hold the colour masks, 56 and more
// the alpha mask too; version 5 ends at 124.
constexpr std::uint32_t kAlphaMaskHeaderBytes = 56;
constexpr std::uint32_t kLargestInfoBytes = 124;
// The private header copy, laid out as a BITMAPINFO with a 40-byte header:
// the info header plus 256 colour entries (or four masks).
constexpr std::size_t kHeaderCopyBytes = kInfoBytes + 256 * 4;
// Bit fields with an alpha mask after a 40-byte header.
constexpr std::uint32_t kAlphaBitFields = 6;

struct BmpInfo {
    int width;
    int height;  // rows, positive
    bool topDown;
    int bitCount;
    std::uint32_t compression;
    bool alphaMasks;  // the header copy holds red, green, blue and alpha masks
};

int Corrupt() { return WriteLog("ＢＭＰファイルのデータが壊れています\n"); }

std::size_t RowBytes(const BmpInfo& info) {
    std::size_t bytes = (static_cast<std::size_t>(info.bitCount) * info.width + 7) / 8;
    return (bytes + 3) / 4 * 4;
}

std::size_t RoundUp4(std::size_t n) { return (n + 3) / 4 * 4; }

// Output row of the n-th row in the file's order.
int FileRowToImageRow(const BmpInfo& info, int n) { return info.topDown ? n : info.height - 1 - n; }

// Run-length decoding into one index per byte. Runs, deltas and absolute runs
// are clipped to the image; decoding stops at the end-of-bitmap code or when
// the position leaves the image. Answers false when the data ends first, in
// the middle of a code or before the last row is complete: such a file was
// cut short, and what it lost cannot be told from pixels it never set.
template <bool Nibbles>
bool DecodeRle(const std::uint8_t* data, std::size_t size, const BmpInfo& info, std::uint8_t* out,
               std::size_t pitch) {
    long long x = 0;
    long long row = 0;  // rows in the file's order
    std::size_t i = 0;
    auto put = [&](int index) {
        if (x < info.width && row < info.height)
            out[static_cast<std::size_t>(FileRowToImageRow(info, static_cast<int>(row))) * pitch +
                static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(index);
        ++x;
    };
    while (row < info.height) {
        if (i + 1 >= size) return row == info.height - 1 && x >= info.width && i == size;
        const int n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n && x < info.width; ++k) put(Nibbles ? ((k & 1) ? v & 0xF : v >> 4) : v);
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++row;
        } else if (v == 1) {  // end of bitmap
            return true;
        } else if (v == 2) {  // delta
            if (i + 1 >= size) return false;
            x += data[i];
            row += data[i + 1];
            i += 2;
        } else {  // absolute run of v pixels
            const std::size_t bytes = Nibbles ? (static_cast<std::size_t>(v) + 1) / 2 : v;
            if (i + bytes > size) return false;
            for (int k = 0; k < v; ++k) {
                int index = Nibbles ? ((k & 1) ? data[i + k / 2] & 0xF : data[i + k / 2] >> 4) : data[i + k];
                put(index);
            }
            i += (bytes + 1) / 2 * 2;
        }
    }
    return true;
}

// Plain 4-bit rows unpacked to one index per byte.
void Unpack4Bit(const std::uint8_t* data, const BmpInfo& info, std::uint8_t* out, std::size_t pitch) {
    const std::size_t srcRow = RowBytes(info);
    for (int n = 0; n < info.height; ++n) {
        const std::uint8_t* s = data + static_cast<std::size_t>(n) * srcRow;
        std::uint8_t* d = out + static_cast<std::size_t>(FileRowToImageRow(info, n)) * pitch;
        for (int x = 0; x < info.width; ++x) d[x] = (x & 1) ? s[x / 2] & 0xF : s[x / 2] >> 4;
    }
}

// The rows a plain (uncompressed) file needs: every row but the last with its
// padding, the last at least up to its final pixel.
std::size_t PlainDataNeeded(const BmpInfo& info) {
    const std::size_t used = (static_cast<std::size_t>(info.bitCount) * info.width + 7) / 8;
    return RowBytes(info) * static_cast<std::size_t>(info.height - 1) + used;
}

void CopyPalette(ColorFormat* format, const std::uint8_t* table, int entries) {
    for (int i = 0; i < entries; ++i)
        format->Palette[i] = {table[4 * i], table[4 * i + 1], table[4 * i + 2], 0};
}

// Everything else goes through a 24-bit top-down DIB section.
int ConvertThroughDib(const BmpInfo& info, const std::uint8_t* headerCopy, ReaderBuffer& data,
                      GraphImage* image) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = info.width;
    target.bmiHeader.biHeight = -info.height;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 24;
    target.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr || bits == nullptr) {
        if (section) DeleteObject(section);
        DeleteDC(dc);
        return WriteLog("ＤＩＢの作成に失敗しました3\n");
    }
    BITMAP bm{};
    GetObjectA(section, sizeof(bm), &bm);
    const std::size_t rowSize = RoundUp4(static_cast<std::size_t>(bm.bmWidthBytes));
    const std::size_t rows = static_cast<std::size_t>(bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight);
    HGDIOBJ previous = SelectObject(dc, section);
    int drawn = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(info.width), static_cast<DWORD>(info.height),
                                  0, 0, 0, static_cast<UINT>(info.height), data.get(),
                                  reinterpret_cast<const BITMAPINFO*>(headerCopy), DIB_RGB_COLORS);
    SelectObject(dc, previous);
    DeleteDC(dc);
    data.Reset();
    if (drawn == 0) {
        DeleteObject(section);
        return WriteLog("ＢＭＰファイルの形式には対応していません\n");
    }
    ReaderBuffer pixels;
    if (!pixels.Allocate(rowSize * rows, false)) {
        DeleteObject(section);
        return WriteLog("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    }
    std::memcpy(pixels.get(), bits, rowSize * rows);
    DeleteObject(section);
    BuildRgb24ColorFormat(&image->Format);
    image->Pitch = static_cast<int>(rowSize);
    image->Pixels = pixels.Release();
    return 0;
}

// A mask is one run of set bits within the depth, or nothing.
bool IsContiguousMask(std::uint32_t mask, int bitCount) {
    if (bitCount < 32 && (mask >> bitCount) != 0) return false;
    if (mask == 0) return true;
    const std::uint32_t run = mask >> __builtin_ctz(mask);
    return (run & (run + 1)) == 0;
}

// Red, green, blue and alpha masks that describe a pixel format of their own:
// each one run of bits, none overlapping, alpha and some colour present.
bool AlphaMasksUsable(const std::uint32_t masks[4], int bitCount) {
    std::uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        if (!IsContiguousMask(masks[i], bitCount) || (seen & masks[i]) != 0) return false;
        seen |= masks[i];
    }
    return masks[3] != 0 && (masks[0] | masks[1] | masks[2]) != 0;
}

// How a file's pixels become the picture.
enum class BmpPath {
    Indices,     // run-length and plain 4-bit files, decoded to one index per byte
    Rows,        // rows kept as stored, in the buffer they are read into
    ThroughDib,  // converted through a 24-bit DIB section
};

BmpPath PathOf(const BmpInfo& info) {
    const bool plain = info.compression == BI_RGB;
    if (info.compression == BI_RLE8 || info.compression == BI_RLE4 || (plain && info.bitCount == 4))
        return BmpPath::Indices;
    // Plain 8- and 24-bit files, and bit-field files with an alpha mask,
    // whose masks become the image's format so the alpha channel survives
    // (the 24-bit conversion would drop it).
    if ((plain && (info.bitCount == 8 || info.bitCount == 24)) || info.alphaMasks) return BmpPath::Rows;
    return BmpPath::ThroughDib;
}

// What the reader holds for the picture, from the header alone. The file's
// own bytes are read as they are and not counted: the file holds them.
unsigned long long PictureBytesOf(const BmpInfo& info) {
    const auto rows = static_cast<unsigned long long>(info.height);
    switch (PathOf(info)) {
    case BmpPath::Indices:
        return PictureBytes(
            info.compression == BI_RLE8 ? RowBytes(info) : RoundUp4(static_cast<std::size_t>(info.width)),
            rows);
    case BmpPath::Rows: return PictureBytes(RowBytes(info), rows);
    case BmpPath::ThroughDib:
        // The section and the picture's copy of it exist at once.
        return PictureBytes(2 * RoundUp4(static_cast<std::size_t>(info.width) * 3), rows);
    }
    return 0;
}

// Uncompressed rows (plain and bit-field files) are read into a buffer of
// every row with its padding; the rest of the file is read whole.
bool ReadsWholeRows(const BmpInfo& info) {
    return info.compression == BI_RGB || info.compression == BI_BITFIELDS;
}

// `data` holds `stored` bytes of the file from the pixel offset on.
int Decode(const BmpInfo& info, const std::uint8_t* headerCopy, ReaderBuffer& data, std::size_t stored,
           GraphImage* image) {
    const bool rle8 = info.compression == BI_RLE8, rle4 = info.compression == BI_RLE4;
    const BmpPath path = PathOf(info);
    if (path == BmpPath::Indices) {
        // Run-length files must have the depth their coding implies.
        if ((rle8 && info.bitCount != 8) || (rle4 && info.bitCount != 4)) return Corrupt();
        const std::size_t pitch = rle8 ? RowBytes(info) : RoundUp4(static_cast<std::size_t>(info.width));
        ReaderBuffer out;
        if (!out.Allocate(pitch * static_cast<std::size_t>(info.height), true)) return -1;
        bool complete = true;
        if (rle8)
            complete = DecodeRle<false>(data.get(), stored, info, out.get(), pitch);
        else if (rle4)
            complete = DecodeRle<true>(data.get(), stored, info, out.get(), pitch);
        else
            Unpack4Bit(data.get(), info, out.get(), pitch);
        if (!complete) return Corrupt();
        BuildPaletteColorFormat(&image->Format);
        CopyPalette(&image->Format, headerCopy + kInfoBytes, rle8 ? 256 : 16);
        image->Pitch = static_cast<int>(pitch);
        image->Pixels = out.Release();
        return 0;
    }
    if (path == BmpPath::Rows) {
        // The rows stay in the buffer they were read into, put top row first
        // where they lie.
        const std::size_t rowSize = RowBytes(info);
        if (!info.topDown)
            for (int y = 0; y < info.height / 2; ++y)
                std::swap_ranges(data.get() + static_cast<std::size_t>(y) * rowSize,
                                 data.get() + static_cast<std::size_t>(y + 1) * rowSize,
                                 data.get() + static_cast<std::size_t>(info.height - 1 - y) * rowSize);
        image->Pixels = data.Release();
        image->Pitch = static_cast<int>(rowSize);
        if (info.alphaMasks) {
            const std::uint8_t* m = headerCopy + kInfoBytes;
            BuildColorFormat(&image->Format, info.bitCount, Le32(m), Le32(m + 4), Le32(m + 8), Le32(m + 12));
        } else if (info.bitCount == 8) {
            BuildPaletteColorFormat(&image->Format);
            CopyPalette(&image->Format, headerCopy + kInfoBytes, 256);
        } else {
            BuildRgb24ColorFormat(&image->Format);
        }
        return 0;
    }
    if (stored < PlainDataNeeded(info)) return Corrupt();
    return ConvertThroughDib(info, headerCopy, data, image);
}

}  // namespace

int LoadBmpGraphImage(StreamAccess* access, GraphImage* image) {
    if (!StreamSeek(access, 0, SEEK_FROM_END)) return -1;
    const long long fileSize = StreamTell(access);
    if (!StreamSeek(access, 0, SEEK_FROM_START)) return -1;

    std::uint8_t fileHeader[kFileHeaderBytes];
    if (!StreamReadExact(access, fileHeader, sizeof(fileHeader)) || fileHeader[0] != 'B' ||
        fileHeader[1] != 'M')
        return -1;
    const long long offset = Le32(fileHeader + 10);

    ReaderBuffer headerCopy;
    if (!headerCopy.Allocate(kHeaderCopyBytes, true)) return -1;
    std::uint8_t* h = headerCopy.get();
    if (!StreamReadExact(access, h, kInfoBytes)) return Corrupt();

    BmpInfo info{};
    const std::uint32_t infoSize = Le32(h);
    const auto width = static_cast<std::int32_t>(Le32(h + 4));
    const auto height = static_cast<std::int32_t>(Le32(h + 8));
    info.bitCount = Le16(h + 14);
    info.compression = Le32(h + 16);
    // The copy is a BITMAPINFO: its header is 40 bytes, whatever the file's.
    PutLe32(h, static_cast<std::uint32_t>(kInfoBytes));
    if (info.bitCount <= 8) {
        // The colour table follows the file's own header. Only the entries
        // the header declares, and that lie before the pixels, are colours;
        // the rest stay black rather than taking whatever bytes follow.
        if (info.bitCount == 0) return Corrupt();
        const long long tableAt =
            static_cast<long long>(kFileHeaderBytes) +
            (infoSize >= kInfoBytes && infoSize <= kLargestInfoBytes ? infoSize : kInfoBytes);
        const std::uint32_t full = 1u << info.bitCount;
        const std::uint32_t used = Le32(h + 32);
        const long long declared = used > 0 && used < full ? used : full;
        const long long limit = offset >= tableAt && offset <= fileSize ? offset : fileSize;
        const long long entries = std::min(declared, limit > tableAt ? (limit - tableAt) / 4 : 0);
        if (entries == 0 || !StreamSeek(access, tableAt, SEEK_FROM_START) ||
            !StreamReadExact(access, h + kInfoBytes, static_cast<std::size_t>(entries) * 4))
            return Corrupt();
        PutLe32(h + 32, static_cast<std::uint32_t>(entries));
    } else if (info.compression == BI_BITFIELDS || info.compression == kAlphaBitFields) {
        // The masks lie at file offset 54 either way: inside a header of
        // version 2 or later, or right after a 40-byte one. An alpha mask
        // comes with headers of 56 bytes and more, and with compression 6.
        const bool withAlpha = info.compression == kAlphaBitFields || infoSize >= kAlphaMaskHeaderBytes;
        const std::size_t maskBytes = withAlpha ? 16 : 12;
        if (!StreamSeek(access, kFileHeaderBytes + kInfoBytes, SEEK_FROM_START) ||
            !StreamReadExact(access, h + kInfoBytes, maskBytes))
            return Corrupt();
        std::uint32_t masks[4] = {Le32(h + 40), Le32(h + 44), Le32(h + 48), withAlpha ? Le32(h + 52) : 0};
        info.alphaMasks = (info.bitCount == 16 || info.bitCount == 32) && withAlpha &&
                          AlphaMasksUsable(masks, info.bitCount);
        // Without a usable alpha mask the file is converted as plain bit fields.
        PutLe32(h + 16, BI_BITFIELDS);
        info.compression = BI_BITFIELDS;
    }

    // From here on the file is a bitmap: what does not add up is a fault.
    if (width <= 0 || height == 0 || height == INT32_MIN) return Corrupt();
    info.width = width;
    info.height = height < 0 ? -height : height;
    info.topDown = height < 0;
    if (!PictureFitsLimits("ＢＭＰ", info.width, info.height, PictureBytesOf(info))) return IMAGE_TOO_LARGE;

    if (offset < static_cast<long long>(kFileHeaderBytes) || offset >= fileSize) return Corrupt();
    const auto available = static_cast<std::size_t>(fileSize - offset);
    std::size_t stored = available;
    ReaderBuffer data;
    if (ReadsWholeRows(info)) {
        // Every row but the last with its padding, the last at least up to
        // its final pixel; what the file leaves of the last row's padding
        // reads as 0, and bytes after the last row are not read.
        if (available < PlainDataNeeded(info)) return Corrupt();
        const std::size_t whole = RowBytes(info) * static_cast<std::size_t>(info.height);
        stored = std::min(available, whole);
        if (!data.Allocate(whole, false)) return -1;
        std::memset(data.get() + stored, 0, whole - stored);
    } else if (!data.Allocate(available, false)) {
        return -1;
    }
    if (!StreamSeek(access, offset, SEEK_FROM_START) || !StreamReadExact(access, data.get(), stored))
        return Corrupt();

    int result = Decode(info, h, data, stored, image);
    if (result != 0) return -1;
    image->Width = info.width;
    image->Height = info.height;
    return 0;
}
