// MEMIMG creation and release, and the fixed format descriptions of the four
// MemImgFormats.
#include "softrender/draw/memimg.h"

#include <climits>

#include "image/color_format.h"
#include "platform/ddraw/ddraw_types.h"
#include "system/services/memory.h"

namespace {

// Channel masks of format 0 and 1 (red, green, blue, alpha with alpha).
struct FormatMasks {
    uint32_t red, green, blue, alpha;
};
// Row 0 puts the 16-bit format's alpha at 0xFF0000, byte 2 of its 4-byte pixel; row 1 puts 32-bit
// alpha in the top byte.
constexpr FormatMasks kMasks[2] = {
    {0xF800, 0x07E0, 0x001F, 0xFF0000},
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
};

// Bits per pixel for formats 0 and 1: a palette gives 8 whatever the format, 32-bit is 32 with or
// without alpha, and 16-bit widens to 32 with alpha, matching MemImgBytesPerPixel.
int BitCount(int format, int useAlpha, int usePalette) {
    if (usePalette) return 8;
    if (format == MEMIMG_FORMAT_XRGB32) return 32;
    return useAlpha ? 32 : 16;
}

// Frees what a base owns, then the base.
void FreeBase(MemImgBase* base) {
    if (!base->ExternalPixels) TrackedFree(base->Pixels);
    TrackedFree(base->PremulBuffer);
    TrackedFree(base->RunCode);
    TrackedFree(base->Palette);
    TrackedFree(base);
}

}  // namespace

namespace {

// Describes a base of the size, pitch (-1 picks one) and format into a
// cleared record, with nothing allocated; false for what CreateMemImg
// refuses.
bool DescribeBase(MemImgBase* base, int width, int height, int pitch, uint32_t transColor, int format,
                  int usePalette, int useAlpha) {
    // Flags are normalised before any size is worked out: usePalette counts only when exactly 1, a
    // palette clears alpha, and the single-channel formats take neither, so each base ends with 0
    // or 1 in both.
    if (format < 0 || format > 3 || width <= 0 || height <= 0) return false;
    usePalette = usePalette == 1 ? 1 : 0;
    if (usePalette) useAlpha = 0;
    if (format == MEMIMG_FORMAT_MASK8 || format == MEMIMG_FORMAT_Z16) usePalette = useAlpha = 0;
    useAlpha = useAlpha ? 1 : 0;

    const int bytes = MemImgBytesPerPixel(format, usePalette, useAlpha);
    // With pitch -1 the row is rounded up to 16 bytes, e.g. 10 pixels of 16-bit colour make 20
    // bytes and a pitch of 32; a given pitch is kept as is.
    const int64_t rowSize = pitch == -1 ? int64_t{width} * bytes : pitch;
    const int64_t finalPitch = pitch == -1 ? (rowSize + 15) / 16 * 16 : pitch;
    // A pitch too small for the row, or a buffer an int cannot measure, is refused.
    if (finalPitch < int64_t{width} * bytes || finalPitch * height > INT_MAX) return false;
    // log2 becomes the smallest power of two at least rowSize, and PitchLog2 keeps it only when
    // the pitch equals that power: the 20-byte row above gives 5, a 48-byte pitch gives -1.
    int log2 = 0;
    while ((int64_t{1} << log2) < rowSize) ++log2;

    base->Width = width;
    base->Height = height;
    base->TransColor = transColor;
    base->ImageFormat = format;
    base->UsePalette = usePalette;
    base->UseAlpha = useAlpha;
    base->RefCount = 1;
    base->Pitch = static_cast<int>(finalPitch);
    base->PitchLog2 = finalPitch == (int64_t{1} << log2) ? log2 : -1;
    base->PixelFormat = GetMemImgColorFormat(format, useAlpha, usePalette);
    return true;
}

// Makes the view cover the whole base without touching RefCount; the caller has already counted
// the view.
void MakeViewOfBase(MEMIMG* image, MemImgBase* base) {
    image->Base = base;
    image->Magic = MEMIMG_MAGIC;
    image->Width = base->Width;
    image->Height = base->Height;
    image->Pixels = base->Pixels;
    image->PremulPixels = base->PremulBuffer;
}

}  // namespace

int CreateMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t transColor, int format,
                 int usePalette, int useAlpha, int workBuffers, void* externalPixels) {
    // A record that is still a valid view is refused rather than overwritten, so the caller must
    // clear or release it first.
    if (!image || image->Magic == MEMIMG_MAGIC) return -1;
    // The base is described on the stack first, so a refused description allocates nothing and
    // leaves image as it was.
    MemImgBase description{};
    if (!DescribeBase(&description, width, height, pitch, transColor, format, usePalette, useAlpha))
        return -1;

    MemImgBase* base = static_cast<MemImgBase*>(TrackedAllocZero(sizeof(MemImgBase)));
    if (!base) return -1;
    *base = description;
    const size_t bufferSize = static_cast<size_t>(base->Pitch) * static_cast<size_t>(height);
    bool ok = true;
    if (base->UsePalette) {
        // Palette images get a zeroed 2,048-byte block whose second half is PaletteCopy.
        base->Palette = static_cast<uint8_t*>(TrackedAllocZero(2048));
        base->PaletteCopy = base->Palette ? base->Palette + 1024 : nullptr;
        ok = base->Palette != nullptr;
    }
    // Caller pixels are used at the described pitch and marked external so FreeBase leaves them.
    if (ok && externalPixels) {
        base->Pixels = static_cast<uint8_t*>(externalPixels);
        base->ExternalPixels = 1;
    } else if (ok) {
        base->Pixels = static_cast<uint8_t*>(TrackedAlloc(bufferSize));
        ok = base->Pixels != nullptr;
    }
    // Work buffers add a premultiplied buffer for alpha images and, for every format but MASK8, a
    // run-code buffer of (Width + 5) * Height bytes.
    if (ok && workBuffers) {
        if (base->UseAlpha) {
            base->PremulBuffer = static_cast<uint8_t*>(TrackedAlloc(bufferSize));
            ok = base->PremulBuffer != nullptr;
        }
        if (ok && format != MEMIMG_FORMAT_MASK8) {
            base->RunCode = static_cast<uint8_t*>(
                TrackedAlloc(static_cast<size_t>(width + 5) * static_cast<size_t>(height)));
            ok = base->RunCode != nullptr;
        }
    }
    // Buffers not reached are still null from the cleared description.
    if (!ok) {
        FreeBase(base);  // a failed creation keeps nothing
        return -1;
    }
    MakeViewOfBase(image, base);
    return 0;
}

int CreateMemImgOnBase(MEMIMG* image, MemImgBase* base, int width, int height, int format, void* pixels,
                       size_t pixelBytes) {
    if (!image || !base || !pixels || image->Magic == MEMIMG_MAGIC) return -1;
    MemImgBase description{};
    if (!DescribeBase(&description, width, height, -1, 0, format, 0, 0)) return -1;
    // The caller's buffer must hold Pitch * height bytes, e.g. 10 x 4 pixels of 16-bit colour at
    // pitch 32 need 128.
    if (static_cast<size_t>(description.Pitch) * static_cast<size_t>(height) > pixelBytes) return -1;
    description.Pixels = static_cast<uint8_t*>(pixels);
    description.ExternalPixels = 1;
    // The owner's reference is never dropped, so releasing the view never
    // frees the base, which the tracked heap never gave.
    description.RefCount = 2;
    *base = description;
    MakeViewOfBase(image, base);
    return 0;
}

int CreateMemImgForScreen(MEMIMG* image, int width, int height, int format, int screenColorBits) {
    if (!image) return -1;
    *image = MEMIMG{};
    if (format == -1) format = screenColorBits == 16 ? MEMIMG_FORMAT_RGB565 : MEMIMG_FORMAT_XRGB32;
    return CreateMemImg(image, width, height, -1, 0, format, 0, 0, 0, nullptr);
}

int CreateZBufferMemImg(MEMIMG* image, int width, int height) {
    if (!image) return -1;
    *image = MEMIMG{};
    return CreateMemImg(image, width, height, -1, 0, MEMIMG_FORMAT_Z16, 0, 0, 0, nullptr);
}

void ReleaseMemImg(MEMIMG* image) {
    // A null, never-created or already released record is ignored, so a second release does
    // nothing.
    if (!image || image->Magic != MEMIMG_MAGIC) return;
    MemImgBase* base = image->Base;
    // Each release drops one reference, and the release that brings the count to zero frees the
    // base and its buffers.
    if (base && --base->RefCount == 0) FreeBase(base);
    image->Base = nullptr;
    image->Magic = 0;
}

namespace {

// The format descriptions of every format and flag combination. They are
// built together the first time any is asked for, by whichever thread asks
// first, and only read after that.
struct MemImgFormatRecords {
    ColorFormat direct[2][2][2];  // formats 0 and 1: [format][alpha][palette]
    ColorFormat single[2];        // formats 2 and 3
    DDPIXELFORMAT ddDirect[2][2][2];
    DDPIXELFORMAT ddSingle[2];

    MemImgFormatRecords() : direct{}, single{}, ddDirect{}, ddSingle{} {
        for (int format = 0; format < 2; ++format) {
            const FormatMasks& m = kMasks[format];
            for (int a = 0; a < 2; ++a) {
                for (int p = 0; p < 2; ++p) {
                    // Both descriptions of a slot come from the same bit count and masks, e.g.
                    // [0][1][0] is 32 bits with alpha mask 0xFF0000.
                    BuildColorFormat(&direct[format][a][p], BitCount(format, a, p), m.red, m.green, m.blue,
                                     a ? m.alpha : 0);
                    ddDirect[format][a][p] = MakeRgbPixelFormatNoAlphaFlag(
                        static_cast<DWORD>(BitCount(format, a, p)), m.red, m.green, m.blue, a ? m.alpha : 0);
                }
            }
        }
        // The single-channel formats: every channel reads the same value.
        for (int i = 0; i < 2; ++i) {
            // MASK8 (i 0) gets 8-bit, one-byte channels of mask 0xFF; Z16 (i 1) gets 16-bit,
            // two-byte channels of mask 0xFFFF.
            const uint8_t width = i == 0 ? 8 : 16;
            const uint32_t mask = i == 0 ? 0xFF : 0xFFFF;
            ColorFormat& f = single[i];
            f.ColorBitDepth = width;
            f.BytesPerPixel = width / 8;
            f.RedWidth = f.GreenWidth = f.BlueWidth = f.AlphaWidth = width;
            f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = mask;
            DDPIXELFORMAT& d = ddSingle[i];
            d.dwRGBBitCount = width;
            d.dwRBitMask = d.dwGBitMask = d.dwBBitMask = d.dwRGBAlphaBitMask = mask;
        }
    }
};

const MemImgFormatRecords& FormatRecords() {
    static const MemImgFormatRecords records;
    return records;
}

}  // namespace

// Out-of-range formats give null; formats 2 and 3 ignore both flags, and any non-zero flag counts
// as 1, so the returned pointer is shared by every image of that combination.
const ColorFormat* GetMemImgColorFormat(int format, int useAlpha, int usePalette) {
    if (format < 0 || format > 3) return nullptr;
    const MemImgFormatRecords& r = FormatRecords();
    if (format >= 2) return &r.single[format - 2];
    return &r.direct[format][useAlpha ? 1 : 0][usePalette ? 1 : 0];
}

const DDPIXELFORMAT* GetMemImgDDPixelFormat(int format, int useAlpha, int usePalette) {
    if (format < 0 || format > 3) return nullptr;
    const MemImgFormatRecords& r = FormatRecords();
    if (format >= 2) return &r.ddSingle[format - 2];
    return &r.ddDirect[format][useAlpha ? 1 : 0][usePalette ? 1 : 0];
}
