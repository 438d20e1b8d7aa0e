/*
 * Builds test inputs with the real libraries. EncodePng drives the libpng writer into a byte
 * vector, and EncodeJpeg uses a libjpeg memory destination. PngChunk, PngWithZerosAfterTheImage
 * and JpegWithFrameSize assemble or patch files byte by byte. The reader tests receive the results
 * as Bytes.
 */
#include "reader_test_util.h"

#include <png.h>
#include <zlib.h>

// libjpeg's headers come after the engine's, whose TRUE and FALSE they define.
#include <jpeglib.h>
#include <csetjmp>

namespace {
// A libpng write callback: the io pointer is the Bytes given to png_set_write_fn, and each block
// libpng emits is appended to it.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered outside the vector, so a flush has no work.
void FlushPng(png_structp) {}
}  // namespace

Bytes EncodePng(int width, int height, int colorType, int bitDepth, const Bytes& rows,
                const Bytes& paletteRgb, const Bytes& trns, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error; the caller then gets an empty Bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, FlushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Reads whole RGB triples only; one or two trailing bytes are ignored.
    for (std::size_t i = 0; i + 2 < paletteRgb.size(); i += 3)
        palette.push_back({paletteRgb[i], paletteRgb[i + 1], paletteRgb[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 trnsColor{};
    if (!trns.empty()) {
        // For a palette image the tRNS bytes are per-entry alphas. For other types, trns[0] is
        // used as both the grey and the red level, and bytes 1 and 2 as green and blue.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
        } else {
            trnsColor.gray = trnsColor.red = trns[0];
            trnsColor.green = trns.size() > 1 ? trns[1] : 0;
            trnsColor.blue = trns.size() > 2 ? trns[2] : 0;
            png_set_tRNS(png, info, nullptr, 0, &trnsColor);
        }
    }
    png_write_info(png, info);
    // Assumes rows holds exactly height rows of equal length.
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(height);
    // With Adam7 this returns 7, otherwise 1. The full rows are written on every pass, and libpng
    // takes each pass's pixels from them.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rows.data() + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Builds a 1 x 1 8-bit grey image whose IDAT holds filter byte 0 and pixel 0x42, followed by
// megabytes of zero bytes in the same deflate stream.
Bytes PngWithZerosAfterTheImage(int megabytes) {
    auto deflated = [](z_stream& z, Bytes in, int flush) {
        // Output room is the input size plus 1024, which the compressed data must fit in.
        Bytes out(in.size() + 1024);
        z.next_in = in.data(), z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data(), z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    z_stream z{};
    deflateInit(&z, 9);
    Bytes stream = deflated(z, {0, 0x42}, Z_FULL_FLUSH);
    // A full flush byte-aligns the output and resets the compressor's history, so this one
    // compressed MiB of zeros can be appended repeatedly and still decode the same way.
    const Bytes zeros = deflated(z, Bytes(1 << 20, 0), Z_FULL_FLUSH);
    for (int i = 0; i < megabytes; ++i) Append(stream, zeros);
    Append(stream, deflated(z, {}, Z_FINISH));
    deflateEnd(&z);
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(png, PngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}));
    Append(png, PngChunk("IDAT", stream));
    Append(png, PngChunk("IEND", {}));
    return png;
}

Bytes JpegWithFrameSize(Bytes jpeg, int width, int height) {
    // Finds the first baseline (FF C0) or progressive (FF C2) frame marker. The loop condition
    // ensures bytes up to i + 8 exist.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come a 2-byte length and 1-byte precision, so height sits at +5 and
            // +6 and width at +7 and +8, both big-endian. The scan data is left unchanged.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

Bytes EncodeJpeg(int width, int height, int components, const Bytes& samples, int quality, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // The component count picks the colour space: 1 is grey, 3 is RGB and anything else is CMYK.
    // It must be set before jpeg_set_defaults, which reads it.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // jpeg_simple_progression rewrites the scan script chosen by the defaults, so it follows
    // jpeg_set_defaults.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // samples holds rows of width * components bytes, top row first.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    // jpeg_mem_dest allocated the buffer; it is released with free after its bytes are copied out.
    free(buffer);
    return out;
}

// Builds a chunk: a 4-byte big-endian length, the 4-byte type, the data, then the CRC. An empty
// IEND chunk makes 12 bytes.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(length >> (24 - 8 * i)));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(type[i]));
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length, hence the offset of 4.
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    return chunk;
}
