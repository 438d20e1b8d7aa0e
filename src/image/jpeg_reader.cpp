// JPEG files through libjpeg, reading from the engine stream. Errors come
// back to the reader through the error manager's non-local jump.
#include "image/reader_io.h"
#include "system/services/log.h"
#include "system/services/memory.h"

// libjpeg's headers define TRUE and FALSE as macros: they come after the
// engine's own headers, which declare the same names as constants.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

// libjpeg-turbo decodes Huffman data on its fast path only while several
// kilobytes are buffered ahead, so the source reads in large pieces.
constexpr std::size_t kSourceBufferBytes = 64 * 1024;
// What libjpeg may use beyond the decode limit: headers, tables and the
// buffers of a few rows of blocks.
constexpr std::size_t kJpegRowBuffersBytes = 4u << 20;

struct JpegStreamSource {
    jpeg_source_mgr Manager;  // first, so libjpeg's pointer is ours
    JOCTET* Buffer;
    boolean StartOfFile;
    StreamAccess* Access;
    long long Size;
};

struct JpegErrorManager {
    jpeg_error_mgr Manager;  // first, so libjpeg's pointer is ours
    std::jmp_buf Jump;
};

void JpegSourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegStreamSource*>(cinfo->src)->StartOfFile = TRUE;
}

boolean JpegSourceFill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    long long left = src->Size - StreamTell(src->Access);
    std::size_t n = left <= 0                                           ? 0
                    : left < static_cast<long long>(kSourceBufferBytes) ? static_cast<std::size_t>(left)
                                                                        : kSourceBufferBytes;
    if (n > 0) {
        // A stream that delivers less than it holds is broken, not short.
        if (!StreamReadExact(src->Access, src->Buffer, n)) ERREXIT(cinfo, JERR_FILE_READ);
    } else {
        if (src->StartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Buffer[0] = 0xFF;
        src->Buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->Manager.next_input_byte = src->Buffer;
    src->Manager.bytes_in_buffer = n;
    src->StartOfFile = FALSE;
    return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    if (count <= 0) return;
    while (count > static_cast<long>(src->Manager.bytes_in_buffer)) {
        count -= static_cast<long>(src->Manager.bytes_in_buffer);
        JpegSourceFill(cinfo);
    }
    src->Manager.next_input_byte += count;
    src->Manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void JpegSourceTerm(j_decompress_ptr) {}

void SetJpegStreamSource(j_decompress_ptr cinfo, StreamAccess* access) {
    if (cinfo->src == nullptr) {
        auto* src = static_cast<JpegStreamSource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
        src->Buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                      JPOOL_PERMANENT, kSourceBufferBytes));
        cinfo->src = &src->Manager;
    }
    auto* src = reinterpret_cast<JpegStreamSource*>(cinfo->src);
    src->Manager.init_source = JpegSourceInit;
    src->Manager.fill_input_buffer = JpegSourceFill;
    src->Manager.skip_input_data = JpegSourceSkip;
    src->Manager.resync_to_restart = jpeg_resync_to_restart;
    src->Manager.term_source = JpegSourceTerm;
    src->Access = access;
    src->Size = StreamRemaining(access);
    src->Manager.next_input_byte = nullptr;
    src->Manager.bytes_in_buffer = 0;
}

// libjpeg's messages never reach standard error: an error returns to the
// reader, which logs its own line; warnings (a file cut short among them)
// are left unsaid.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->Jump, 1);
}
void JpegSilentMessage(j_common_ptr) {}

// A progressive file may repeat its scans without end, and each costs a pass
// over the whole image: more than this many is refused. Encoders write about
// ten for a colour image.
constexpr int kMaxJpegScans = 100;

struct JpegProgress {
    jpeg_progress_mgr Manager;  // first, so libjpeg's pointer is ours
    bool TooManyScans;
};

void JpegProgressMonitor(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        reinterpret_cast<JpegProgress*>(cinfo->progress)->TooManyScans = true;
        JpegErrorExit(cinfo);
    }
}

// What libjpeg keeps of a multi-scan file while its scans come in: every
// block of every component, rounded up to whole sampling units. A file
// decoded in one scan needs only the buffers of a few rows.
unsigned long long CoefficientBytes(j_decompress_ptr cinfo) {
    if (!jpeg_has_multiple_scans(cinfo)) return 0;
    auto roundUp = [](unsigned long long n, int unit) { return (n + unit - 1) / unit * unit; };
    unsigned long long bytes = 0;
    for (int i = 0; i < cinfo->num_components; ++i) {
        const jpeg_component_info& c = cinfo->comp_info[i];
        bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

struct JpegDecodeState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    JpegProgress progress{};
    void* pixels = nullptr;
};

}  // namespace

int LoadJpegGraphImage(StreamAccess* access, GraphImage* image) {
    // Only a file that starts like a JPEG is worth a log line.
    std::uint8_t start[2] = {};
    const bool isJpeg = StreamReadExact(access, start, 2) && start[0] == 0xFF && start[1] == 0xD8;
    StreamSeek(access, 0, SEEK_FROM_START);
    JpegDecodeState state;
    volatile JpegDecodeState* kept = &state;
    std::memset(&state.cinfo, 0, sizeof(state.cinfo));
    state.cinfo.err = jpeg_std_error(&state.error.Manager);
    state.error.Manager.error_exit = JpegErrorExit;
    state.error.Manager.output_message = JpegSilentMessage;
    if (setjmp(state.error.Jump)) {
        auto* s = const_cast<JpegDecodeState*>(kept);
        if (s->pixels) TrackedFree(s->pixels);
        jpeg_destroy_decompress(&s->cinfo);
        if (s->progress.TooManyScans) return WriteLog("ＪＰＥＧファイルのスキャンの数が多すぎます\n");
        return isJpeg ? WriteLog("ＪＰＥＧファイルの読み込みに失敗しました\n") : -1;
    }

    j_decompress_ptr cinfo = &state.cinfo;
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
    state.progress.Manager.progress_monitor = JpegProgressMonitor;
    cinfo->progress = &state.progress.Manager;
    SetJpegStreamSource(cinfo, access);
    jpeg_read_header(cinfo, TRUE);
    // Three-component output is stored blue, green, red: the library writes it
    // in that order itself, which spares a pass over every row.
    const bool colour = cinfo->out_color_space == JCS_RGB;
    if (colour) cinfo->out_color_space = JCS_EXT_BGR;
    // The output is measured from the header alone: a multi-scan file is
    // decoded whole inside jpeg_start_decompress, so a forged size must be
    // refused before it.
    jpeg_calc_output_dimensions(cinfo);

    const int components = cinfo->output_components;
    if ((components != 1 && components != 3) || (components == 3 && !colour)) {
        // CMYK and YCCK images have no rule that gives their colours back.
        jpeg_destroy_decompress(cinfo);
        return WriteLog("ＣＭＹＫ形式のＪＰＥＧファイルには対応していません\n");
    }
    const std::size_t rowBytes = static_cast<std::size_t>(components) * cinfo->output_width;
    const unsigned long long pixelBytes = PictureBytes(rowBytes, cinfo->output_height);
    if (!PictureFitsLimits("ＪＰＥＧ", cinfo->output_width, cinfo->output_height,
                           pixelBytes + CoefficientBytes(cinfo))) {
        jpeg_destroy_decompress(cinfo);
        return IMAGE_TOO_LARGE;
    }
    // The same bound, enforced by libjpeg's memory manager: it may use what
    // the pixels leave, and a little more for the buffers of a few rows
    // (under 2 MiB at the longest side). Beyond it libjpeg would need a
    // backing store it does not have, and fails before it decodes a scan.
    cinfo->mem->max_memory_to_use = static_cast<long>(ImageDecodeBytes() - pixelBytes + kJpegRowBuffersBytes);
    jpeg_start_decompress(cinfo);
    state.pixels = TrackedAlloc(rowBytes * cinfo->output_height != 0 ? rowBytes * cinfo->output_height : 1);
    if (state.pixels == nullptr) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    auto* out = static_cast<JSAMPLE*>(state.pixels);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[4];
        const JDIMENSION first = cinfo->output_scanline;
        JDIMENSION count = cinfo->output_height - first < 4 ? cinfo->output_height - first : 4;
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = out + (first + i) * rowBytes;
        jpeg_read_scanlines(cinfo, rows, count);
    }
    jpeg_finish_decompress(cinfo);

    image->Width = static_cast<int>(cinfo->output_width);
    image->Height = static_cast<int>(cinfo->output_height);
    image->Pitch = static_cast<int>(rowBytes);
    if (components == 1)
        BuildGrayPaletteColorFormat(&image->Format);
    else
        BuildRgb24ColorFormat(&image->Format);
    image->Pixels = state.pixels;
    state.pixels = nullptr;
    jpeg_destroy_decompress(cinfo);
    return 0;
}
