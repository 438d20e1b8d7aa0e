// PNG files through libpng's progressive reader, fed from the engine stream
// a piece at a time. Any libpng error returns to the reader through libpng's
// non-local jump.
//
// The progressive reader, unlike the sequential one, stops inflating once
// the last row is in: compressed data left after the image (which libpng
// forgives) costs no more than reading it, where the sequential reader
// inflates all of it, a thousand bytes for every byte of the file.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "image/reader_io.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// libpng's messages never reach standard error: an error returns to the
// reader (which logs its own line), and warnings are of no use to a program
// that cannot act on them.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// What libpng may allocate for one chunk beyond the image itself. The chunks
// the engine reads (header, palette, transparency) are far smaller; image
// data is bounded by the image's size.
constexpr png_alloc_size_t kPngChunkBytes = 1 << 20;
// No side longer than this, before libpng sizes a single row. The readers'
// own side limit, checked once the rows are sized, is shorter.
constexpr png_uint_32 kPngMaxSide = 1 << 16;
// The piece of the stream handed to libpng at a time.
constexpr std::size_t kPngFeedBytes = 64 * 1024;

// Limits against files that ask for more than they hold, set before the
// first chunk is read. What libpng forgives with a warning (a palette's
// transparency longer than the palette, compressed data left after the last
// row, a damaged ancillary chunk) it still forgives, as every other decoder
// does: none of it asks for memory, and every chunk is still read within
// these limits.
void LimitPngReader(png_structp png) {
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    // Every ancillary chunk but transparency is skipped unread: the reader
    // applies no gamma, colour profile, background or text.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// What the callbacks fill in and what survives the jump back: reached
// through a volatile pointer, so nothing of it is kept in registers.
struct PngDecodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep feed = nullptr;  // the piece of the stream being decoded
    png_bytep pixels = nullptr;
    png_size_t rowBytes = 0;
    png_uint_32 width = 0, height = 0;
    int colorType = 0;
    bool expanded = false;   // palette or grey expanded to colour with alpha
    bool greyAlpha = false;  // grey with alpha, stored as A8R8G8B8
    int lastPass = 0;        // 6 for an interlaced image, else 0
    bool refused = false;    // the size limits refused the picture (logged)
    bool rowsDone = false;   // the last row of the last pass came in
    bool complete = false;   // the end of the image was read
};

// Whether the stream starts with the PNG signature; the position is kept.
bool HasPngSignature(StreamAccess* access) {
    png_byte signature[8];
    const int here = StreamTell(access);
    const bool found = StreamReadExact(access, signature, sizeof(signature)) &&
                       png_sig_cmp(signature, 0, sizeof(signature)) == 0;
    StreamSeek(access, here, SEEK_FROM_START);
    return found;
}

void Release(PngDecodeState* s) {
    if (s->feed) TrackedFree(s->feed);
    if (s->pixels) TrackedFree(s->pixels);
    s->feed = s->pixels = nullptr;
    png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
}

// The header and every chunk before the image data are read: the transforms
// are chosen, the picture checked against the limits and allocated.
void PngHeaderRead(png_structp png, png_infop info) {
    auto* s = static_cast<PngDecodeState*>(png_get_progressive_ptr(png));
    int bitDepth = 0, interlace = 0;
    png_get_IHDR(png, info, &s->width, &s->height, &bitDepth, &s->colorType, &interlace, nullptr, nullptr);
    s->lastPass = interlace != PNG_INTERLACE_NONE ? 6 : 0;

    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if ((s->colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || transparency) {
        png_set_expand(png);
        s->expanded = true;
    }
    // Grey with an alpha channel or a transparent grey keeps its alpha: it
    // becomes A8R8G8B8 with the grey in all three colour channels.
    s->greyAlpha =
        s->colorType == PNG_COLOR_TYPE_GRAY_ALPHA || (s->colorType == PNG_COLOR_TYPE_GRAY && transparency);
    if (s->greyAlpha) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Checked before the pixels are allocated; libpng itself has sized no
    // more than a couple of rows yet.
    s->rowBytes = png_get_rowbytes(png, info);
    if (!PictureFitsLimits("ＰＮＧ", s->width, s->height, PictureBytes(s->rowBytes, s->height))) {
        s->refused = true;
        png_error(png, "Image too large");
    }
    // Rows are decoded straight into the picture. The passes of an
    // interlaced image each fill some of a row's pixels into what the
    // earlier ones left, so its rows start cleared.
    const std::size_t bytes = s->rowBytes * s->height != 0 ? s->rowBytes * s->height : 1;
    s->pixels = static_cast<png_bytep>(interlace != PNG_INTERLACE_NONE ? TrackedAllocZero(bytes)
                                                                       : TrackedAlloc(bytes));
    if (s->pixels == nullptr) png_error(png, "Out of memory");
}

// A row of a pass; null when the pass leaves the row as it is. With the
// interlace handling on, every pass calls this for every row in order.
void PngRowRead(png_structp png, png_bytep row, png_uint_32 number, int pass) {
    auto* s = static_cast<PngDecodeState*>(png_get_progressive_ptr(png));
    if (number >= s->height) return;
    if (row != nullptr) png_progressive_combine_row(png, s->pixels + number * s->rowBytes, row);
    if (number + 1 == s->height && pass == s->lastPass) s->rowsDone = true;
}

// The end of the file. The picture is whole when its last row came in the
// last pass: a compressed stream that ends before the image does is no error
// to the progressive reader, which then leaves rows out.
void PngEndRead(png_structp png, png_infop) {
    auto* s = static_cast<PngDecodeState*>(png_get_progressive_ptr(png));
    if (!s->rowsDone) png_error(png, "Not enough image data");
    s->complete = true;
}

// The picture's format from what the header said and the transforms made
// of it.
void BuildPngFormat(const PngDecodeState& s, GraphImage* image) {
    if (s.colorType == PNG_COLOR_TYPE_PALETTE && !s.expanded) {
        BuildPaletteColorFormat(&image->Format);
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(s.png, s.info, &palette, &entries) == PNG_INFO_PLTE)
            for (int i = 0; i < entries && i < 256; ++i)
                image->Format.Palette[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
    } else if (s.colorType == PNG_COLOR_TYPE_GRAY && !s.greyAlpha) {
        BuildGrayPaletteColorFormat(&image->Format);
    } else if (png_get_channels(s.png, s.info) == 4) {
        BuildReaderArgb32Format(&image->Format);
    } else {
        BuildRgb24ColorFormat(&image->Format);
    }
}

}  // namespace

int LoadPngGraphImage(StreamAccess* access, GraphImage* image) {
    // Data without the PNG signature is some other format's: left to the
    // other readers, unlogged.
    if (!HasPngSignature(access)) return -1;
    PngDecodeState state;
    volatile PngDecodeState* kept = &state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (state.png == nullptr) return -1;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return -1;
    }
    if (setjmp(png_jmpbuf(state.png))) {
        auto* s = const_cast<PngDecodeState*>(kept);
        const bool refused = s->refused;
        Release(s);
        return refused ? IMAGE_TOO_LARGE : WriteLog("ＰＮＧファイルの読み込みに失敗しました\n");
    }

    png_structp png = state.png;
    LimitPngReader(png);
    png_set_progressive_read_fn(png, &state, PngHeaderRead, PngRowRead, PngEndRead);
    state.feed = static_cast<png_bytep>(TrackedAlloc(kPngFeedBytes));
    if (state.feed == nullptr) png_error(png, "Out of memory");
    // The stream is fed until the end of the image; what follows it is not
    // read. A stream that ends first (or breaks) fails the file.
    for (long long left = StreamRemaining(access); !state.complete;) {
        const std::size_t piece =
            left < static_cast<long long>(kPngFeedBytes) ? static_cast<std::size_t>(left) : kPngFeedBytes;
        if (piece == 0 || !StreamReadExact(access, state.feed, piece)) png_error(png, "Read Error");
        left -= static_cast<long long>(piece);
        png_process_data(png, state.info, state.feed, piece);
    }

    image->Width = static_cast<int>(state.width);
    image->Height = static_cast<int>(state.height);
    image->Pitch = static_cast<int>(state.rowBytes);
    BuildPngFormat(state, image);
    image->Pixels = state.pixels;
    state.pixels = nullptr;
    Release(&state);
    return 0;
}
