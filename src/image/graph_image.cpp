/*
 * Creates, fills, reads, writes and mirrors in-memory pictures whose pixels live in a tracked
 * allocation, with each row padded to four bytes, and deletes entries of a fixed slot table of
 * image handles. Every constructor goes through CreateGraphImage, which lets a format builder fill
 * the ColorFormat first, so pitch and pixel addresses follow its BytesPerPixel. The single-pixel
 * setter and getters check coordinates before touching memory. One-byte images are read through
 * Format.Palette. Deleting a handle frees the image and its record and keeps Count and AreaEnd in
 * step, so table scans stop at the highest slot in use.
 */
#include "image/graph_image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "system/services/handle.h"
#include "system/services/memory.h"

namespace {

// Records is indexed by the slot number carried in a handle; a null entry is a free slot.
struct GraphImageHandleTable {
    GraphImageHandleData* Records[GRAPH_IMAGE_HANDLE_MAX];
    // Live records only; when it drops to zero, AreaEnd is reset to 0.
    int Count;
    int AreaEnd;  // one past the highest slot in use
};
GraphImageHandleTable g_GraphImageHandles;

int CreateGraphImage(int width, int height, GraphImage* image, int (*build)(ColorFormat*)) {
    build(&image->Format);
    image->Width = width;
    image->Height = height;
    // Rows round up to a multiple of four bytes, computed in 64 bits so width times bytes per
    // pixel cannot overflow: width 5 at 3 bytes gives (15 + 3) / 4 * 4 = 16.
    const long long pitch = (static_cast<long long>(width) * image->Format.BytesPerPixel + 3) / 4 * 4;
    image->Pitch = pitch <= INT_MAX ? static_cast<int>(pitch) : 0;
    image->Pixels = nullptr;
    // The sizes are checked only after the fields are set, so a failed call still leaves Format,
    // Width, Height and a null Pixels behind.
    if (width < 0 || height < 0 || pitch > INT_MAX) return -1;
    std::size_t bytes = static_cast<std::size_t>(image->Pitch) * static_cast<std::size_t>(height);
    image->Pixels = TrackedAlloc(bytes);
    return image->Pixels ? 0 : -1;
}

// No bounds check here: callers test coordinates with Inside or loop within Width and Height.
std::uint8_t* PixelAddress(const GraphImage* image, int x, int y) {
    return static_cast<std::uint8_t*>(image->Pixels) + static_cast<std::ptrdiff_t>(y) * image->Pitch +
           static_cast<std::ptrdiff_t>(x) * image->Format.BytesPerPixel;
}

bool Inside(const GraphImage* image, int x, int y) {
    // The cast to unsigned turns a negative coordinate into a huge value, so one comparison
    // rejects both ends of the range.
    return static_cast<unsigned>(x) < static_cast<unsigned>(image->Width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(image->Height) && image->Pixels != nullptr;
}

// Shifts the channel down to bit 0, then up so its top bit lands at bit top-1. A 5-bit red at
// shift 11 with top 24 ends in bits 19 to 23, with the lower bits zero. An absent channel, or one
// wider than top, gives 0.
std::uint32_t TopOfByte(std::uint32_t v, std::uint32_t mask, int shift, int width, int top) {
    if (width == 0 || width > top) return 0;
    return ((v & mask) >> shift) << (top - width);
}

}  // namespace

int CreateArgb32GraphImage(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, BuildArgb32ColorFormat);
}

int CreateXrgb32GraphImage(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, BuildRgb32ColorFormat);
}

int CreateRgb24GraphImage(int width, int height, GraphImage* image) {
    return CreateGraphImage(width, height, image, BuildRgb24ColorFormat);
}

int DisposeGraphImage(GraphImage* image) {
    if (image->Pixels) {
        TrackedFree(image->Pixels);
        image->Pixels = nullptr;
    }
    // Clearing the whole struct leaves sizes and format at zero, so later fill, set, mirror or
    // read calls on it do nothing or fail.
    std::memset(image, 0, sizeof(*image));
    return 0;
}

int FillGraphImage(GraphImage* image, int r, int g, int b, int a) {
    const int bpp = image->Format.BytesPerPixel;
    // Palette images are not filled; like a missing buffer, this case still returns 0.
    if (bpp < 2 || bpp > 4 || image->Pixels == nullptr) return 0;
    const std::uint32_t v = PackColorValue(&image->Format, r, g, b, a);
    for (int y = 0; y < image->Height; ++y) {
        std::uint8_t* p = PixelAddress(image, 0, y);
        for (int x = 0; x < image->Width; ++x, p += bpp) WritePixelValue(p, bpp, v);
    }
    return 0;
}

int SetGraphImagePixel(GraphImage* image, int x, int y, int r, int g, int b, int a) {
    if (!Inside(image, x, y)) return -1;
    const int bpp = image->Format.BytesPerPixel;
    if (bpp < 1 || bpp > 4) return -1;
    WritePixelValue(PixelAddress(image, x, y), bpp, PackColorValue(&image->Format, r, g, b, a));
    return 0;
}

int GetGraphImagePixel(const GraphImage* image, int x, int y, int* r, int* g, int* b, int* a) {
    if (!Inside(image, x, y)) return -1;
    const int bpp = image->Format.BytesPerPixel;
    if (bpp < 1 || bpp > 4) return -1;
    std::uint32_t v = ReadPixelValue(PixelAddress(image, x, y), bpp);
    if (bpp == 1) {
        const PaletteEntry& e = image->Format.Palette[v];
        if (r) *r = e.Red;
        if (g) *g = e.Green;
        if (b) *b = e.Blue;
        if (a) *a = e.Extra;
        return 0;
    }
    return UnpackColorValue(&image->Format, v, r, g, b, a);
}

std::uint32_t GetGraphImagePixelArgb(const GraphImage* image, int x, int y) {
    if (image->Pixels == nullptr) return 0;
    const ColorFormat& f = image->Format;
    const int bpp = f.BytesPerPixel;
    if (bpp < 1 || bpp > 4) return 0;
    std::uint32_t v = ReadPixelValue(PixelAddress(image, x, y), bpp);
    // A palette image answers its entry's colour with the entry's extra byte.
    if (bpp == 1) return PaletteEntryValue(f.Palette[v]);
    // Each channel is widened into its own byte of 0xAARRGGBB: blue into bits 0-7, green 8-15, red
    // 16-23 and alpha 24-31.
    return TopOfByte(v, f.BlueMask, f.BlueShift, f.BlueWidth, 8) |
           TopOfByte(v, f.GreenMask, f.GreenShift, f.GreenWidth, 16) |
           TopOfByte(v, f.RedMask, f.RedShift, f.RedWidth, 24) |
           TopOfByte(v, f.AlphaMask, f.AlphaShift, f.AlphaWidth, 32);
}

int MirrorGraphImage(GraphImage* image) {
    // An empty image returns -1, while an unsupported format or a missing buffer returns 0 with
    // nothing changed.
    if (image->Width == 0 || image->Height == 0) return -1;
    const int bpp = image->Format.BytesPerPixel;
    if (bpp < 1 || bpp > 4 || image->Pixels == nullptr) return 0;
    for (int y = 0; y < image->Height; ++y) {
        std::uint8_t* row = PixelAddress(image, 0, y);
        // Over the first half of the row, pixel i swaps with pixel Width-1-i: with width 5, pixels
        // 0 and 1 trade with 4 and 3, and pixel 2 stays.
        for (int i = 0; i < image->Width / 2; ++i)
            std::swap_ranges(row + i * bpp, row + (i + 1) * bpp, row + (image->Width - 1 - i) * bpp);
    }
    return 0;
}

int DeleteGraphImageHandle(int handle) {
    GraphImageHandleTable& t = g_GraphImageHandles;
    GraphImageHandleData* record =
        FindResourceHandleRecord(handle, HANDLETYPE_GRAPH_IMAGE, t.Records, GRAPH_IMAGE_HANDLE_MAX);
    if (record == nullptr) return -1;
    const int slot = GetResourceHandleSlot(handle);
    DisposeGraphImage(&record->Image);
    --t.Count;
    // Deleting the highest slot moves AreaEnd back past any free slots below it: with slots 0 and
    // 3 used and AreaEnd 4, deleting slot 3 leaves AreaEnd at 1.
    if (slot == t.AreaEnd - 1) {
        int end = slot;
        while (end > 0 && t.Records[end - 1] == nullptr) --end;
        t.AreaEnd = t.Count == 0 ? 0 : end;
    }
    TrackedFree(record);
    t.Records[slot] = nullptr;
    return 0;
}

int DeleteAllGraphImageHandles() {
    GraphImageHandleTable& t = g_GraphImageHandles;
    for (int slot = 0; slot < t.AreaEnd; ++slot) {
        GraphImageHandleData* record = t.Records[slot];
        // The handle is rebuilt from the record's check code and slot, so each record goes through
        // the single-delete path and its bookkeeping.
        if (record)
            DeleteGraphImageHandle(MakeResourceHandle(HANDLETYPE_GRAPH_IMAGE, record->CheckCode, slot));
    }
    return 0;
}
