// Loading a 1024 x 1024 PNG (RGBA) and JPEG through the engine's reader chain
// against a bare library decode of the same bytes, and a small PNG whose
// compressed stream goes on long after its image.
#include <benchmark/benchmark.h>

#include "image/image_loader.h"
#include "ratio_report.h"
// The fixture encoders of the image tests, compiled into this benchmark.
#include "image/reader_test_util.cpp"

namespace {

constexpr int kSide = 1024;

// A picture that compresses like a real one: gradients, shapes and noise.
Bytes Picture(int components) {
    Bytes p(static_cast<std::size_t>(kSide) * kSide * components);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            int noise = static_cast<int>((seed >> 16) & 15);
            bool disc = (x - 512) * (x - 512) + (y - 400) * (y - 400) < 200 * 200;
            std::uint8_t* px = &p[(static_cast<std::size_t>(y) * kSide + x) * components];
            px[0] = static_cast<std::uint8_t>(disc ? 220 : (x / 4 + noise));
            if (components > 1) {
                px[1] = static_cast<std::uint8_t>(disc ? 60 : (y / 4 + noise));
                px[2] = static_cast<std::uint8_t>((x + y) / 8 + noise);
            }
            if (components > 3) px[3] = static_cast<std::uint8_t>(disc ? 255 : (x ^ y));
        }
    return p;
}

const Bytes& PngFile() {
    static const Bytes file = EncodePng(kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, Picture(4));
    return file;
}
const Bytes& JpegFile() {
    static const Bytes file = EncodeJpeg(kSide, kSide, 3, Picture(3), 90);
    return file;
}

void LoadThroughChain(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        GraphImage image{};
        if (ReadGraphImage(nullptr, file.data(), static_cast<int>(file.size()), 1, 0, 0, &image, nullptr,
                           nullptr) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.Pixels);
        DisposeGraphImage(&image);
    }
}

struct PngMemory {
    const Bytes* file;
    std::size_t position;
};
void ReadPngMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
    if (m->file->size() - m->position < length) png_error(png, "short");
    std::memcpy(data, m->file->data() + m->position, length);
    m->position += length;
}

void SilentWarning(png_structp, png_const_charp) {}

// libpng's sequential reader in its default mode, as a program would call
// it, over the whole file (its warnings unprinted).
void DecodeWithBareLibpng(benchmark::State& state, const Bytes& file) {
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, SilentWarning);
        png_infop info = png_create_info_struct(png);
        PngMemory memory{&file, 0};
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("decode failed");
            break;
        }
        png_set_read_fn(png, &memory, ReadPngMemory);
        png_read_info(png, info);
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info), height = png_get_image_height(png, info);
        pixels.resize(rowBytes * height);
        rows.resize(height);
        for (std::size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_PngBareLibpng(benchmark::State& state) { DecodeWithBareLibpng(state, PngFile()); }

// A 1 x 1 picture whose compressed stream goes on with 64 MiB of zeros
// (about 64 KB of file): libpng's sequential reader inflates all of it, the
// engine's reader stops at the last row.
const Bytes& ZerosAfterTheImageFile() {
    static const Bytes file = PngWithZerosAfterTheImage(64);
    return file;
}
void BM_PngZerosAfterTheImageBareLibpng(benchmark::State& state) {
    DecodeWithBareLibpng(state, ZerosAfterTheImageFile());
}
void BM_PngZerosAfterTheImageReaderChain(benchmark::State& state) {
    LoadThroughChain(state, ZerosAfterTheImageFile());
}

void BM_PngReaderChain(benchmark::State& state) { LoadThroughChain(state, PngFile()); }

void BM_JpegBareLibjpeg(benchmark::State& state) {
    const Bytes& file = JpegFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * kSide * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_JpegReaderChain(benchmark::State& state) { LoadThroughChain(state, JpegFile()); }

}  // namespace

BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngReaderChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngZerosAfterTheImageBareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngZerosAfterTheImageReaderChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegReaderChain)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_ratio::Main(argc, argv,
                             {{"BM_PngReaderChain", "BM_PngBareLibpng"},
                              {"BM_PngZerosAfterTheImageReaderChain", "BM_PngZerosAfterTheImageBareLibpng"},
                              {"BM_JpegReaderChain", "BM_JpegBareLibjpeg"}});
}
