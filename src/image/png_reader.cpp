// PNG files through libpng, reading from the engine stream. Any libpng error
// returns to the reader through libpng's non-local jump.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "image/reader_io.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

struct PngStreamContext {
    StreamAccess* Access;
    long long Size;  // readable bytes from the position at installation
};

void PngStreamReadCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngStreamContext*>(png_get_io_ptr(png));
    const long long left = context->Size - StreamTell(context->Access);
    if (left < 0 || static_cast<unsigned long long>(left) < length ||
        !StreamReadExact(context->Access, data, length))
        png_error(png, "Read Error");
}

int SetPngStreamReader(png_structp png, PngStreamContext* context, StreamAccess* access) {
    context->Access = access;
    context->Size = StreamRemaining(access);
    png_set_read_fn(png, context, PngStreamReadCallback);
    return 0;
}

// libpng's messages never reach standard error: an error returns to the
// reader (which logs its own line), and warnings are of no use to a program
// that cannot act on them.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// What libpng may allocate for one chunk beyond the image itself. The chunks
// the engine reads (header, palette, transparency) are far smaller; image
// data is bounded by the image's size.
constexpr png_alloc_size_t kPngChunkBytes = 1 << 20;
// No side longer than this, before libpng sizes a single row.
constexpr png_uint_32 kPngMaxSide = 1 << 16;

// Limits against files that ask for more than they hold, set before the
// first chunk is read.
void LimitPngReader(png_structp png) {
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    // What libpng would forgive with a warning (a chunk longer than its limit
    // among them) fails the file.
    png_set_benign_errors(png, 0);
    // Every ancillary chunk but transparency is skipped unread: the reader
    // applies no gamma, colour profile, background or text.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// What survives the jump back: kept out of registers.
struct PngDecodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    void* pixels = nullptr;
};

// Whether the stream starts with the PNG signature; the position is kept.
bool HasPngSignature(StreamAccess* access) {
    png_byte signature[8];
    const int here = StreamTell(access);
    const bool found = StreamReadExact(access, signature, sizeof(signature)) &&
                       png_sig_cmp(signature, 0, sizeof(signature)) == 0;
    StreamSeek(access, here, 0);
    return found;
}

void Release(PngDecodeState* s) {
    if (s->rows) TrackedFree(s->rows);
    if (s->pixels) TrackedFree(s->pixels);
    png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
}

}  // namespace

int LoadPngGraphImage(StreamAccess* access, GraphImage* image) {
    // Only a file that is a PNG by its signature is worth a log line.
    const bool isPng = HasPngSignature(access);
    PngDecodeState state;
    volatile PngDecodeState* kept = &state;
    PngStreamContext context{};
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (state.png == nullptr) return -1;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) {
        png_destroy_read_struct(&state.png, nullptr, nullptr);
        return -1;
    }
    if (setjmp(png_jmpbuf(state.png))) {
        Release(const_cast<PngDecodeState*>(kept));
        return isPng ? WriteLog("ＰＮＧファイルの読み込みに失敗しました\n") : -1;
    }

    png_structp png = state.png;
    png_infop info = state.info;
    LimitPngReader(png);
    SetPngStreamReader(png, &context, access);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);

    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    bool expanded = false;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if ((colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) || transparency) {
        png_set_expand(png);
        expanded = true;
    }
    // Grey with an alpha channel or a transparent grey keeps its alpha: it
    // becomes A8R8G8B8 with the grey in all three colour channels.
    const bool greyAlpha =
        colorType == PNG_COLOR_TYPE_GRAY_ALPHA || (colorType == PNG_COLOR_TYPE_GRAY && transparency);
    if (greyAlpha) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const png_size_t rowBytes = png_get_rowbytes(png, info);
    if (!ImageSizeFits(static_cast<long long>(rowBytes), height, 1)) png_error(png, "Image too large");
    // Rows are decoded straight into the image's buffer.
    state.rows = static_cast<png_bytep*>(TrackedAlloc(sizeof(png_bytep) * (height ? height : 1)));
    state.pixels = TrackedAlloc(rowBytes * height != 0 ? rowBytes * height : 1);
    if (state.rows == nullptr || state.pixels == nullptr) png_error(png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        state.rows[y] = static_cast<png_bytep>(state.pixels) + y * rowBytes;
    png_read_image(png, state.rows);
    png_read_end(png, nullptr);
    TrackedFree(state.rows);
    state.rows = nullptr;

    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(rowBytes);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
        BuildPaletteColorFormat(&image->Format);
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(png, info, &palette, &entries) == PNG_INFO_PLTE)
            for (int i = 0; i < entries && i < 256; ++i)
                image->Format.Palette[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
    } else if (colorType == PNG_COLOR_TYPE_GRAY && !greyAlpha) {
        BuildGrayPaletteColorFormat(&image->Format);
    } else if (png_get_channels(png, info) == 4) {
        BuildReaderArgb32Format(&image->Format);
    } else {
        BuildRgb24ColorFormat(&image->Format);
    }
    image->Pixels = state.pixels;
    state.pixels = nullptr;
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    return 0;
}
