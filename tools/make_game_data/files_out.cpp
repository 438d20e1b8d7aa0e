/*
 * Writes PNG rows through libpng, a WAV built in memory and written with one fwrite, and a text
 * file only when none exists. File owns the stream, so every early return closes it, while Close
 * reports whether fclose worked. Fail prints the path and reason, then returns false, so each
 * writer ends with Close() || Fail(...).
 */
#include "files_out.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Close must only run on an opened file; it nulls f so the destructor does not close it a second
// time.
struct File {
    std::FILE* f;
    explicit File(const std::string& path, const char* mode = "wb") : f(std::fopen(path.c_str(), mode)) {}
    ~File() {
        if (f) std::fclose(f);
    }
    bool Close() {
        bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

bool Fail(const std::string& path, const char* what) {
    std::fprintf(stderr, "make_game_data: %s: %s\n", path.c_str(), what);
    return false;
}

// Low byte first: 0x12345678 with two bytes gives 0x78, then 0x34.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

bool WritePngRgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    // Checked before fopen, so a wrong size creates no file.
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return Fail(path, "picture size mismatch");
    File file(path);
    if (!file.f) return Fail(path, std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Fail(path, "libpng cannot start");
    }
    // libpng jumps back here on an error; the structs are freed and File's destructor closes the
    // stream.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Fail(path, "libpng write error");
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.Close() || Fail(path, "close failed");
}

bool WriteWavMono16(const std::string& path, int sampleRate, const std::vector<std::int16_t>& samples) {
    // Two bytes per sample. The RIFF size, 36 plus the data, covers everything after its first 8
    // bytes: WAVE, the 24-byte fmt chunk and the 8-byte data header. For example, 1000 samples
    // give 2036.
    std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);               // PCM
    PutLe(out, 1, 2);               // mono
    PutLe(out, sampleRate, 4);      //
    PutLe(out, sampleRate * 2, 4);  // bytes per second
    PutLe(out, 2, 2);               // block align
    PutLe(out, 16, 2);              // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF.
    for (std::int16_t s : samples) PutLe(out, static_cast<std::uint16_t>(s), 2);
    File file(path);
    if (!file.f) return Fail(path, std::strerror(errno));
    if (std::fwrite(out.data(), 1, out.size(), file.f) != out.size()) return Fail(path, "short write");
    return file.Close() || Fail(path, "close failed");
}

bool WriteTextIfMissing(const std::string& path, const std::string& text) {
    // "x": created only when no file of that name exists, in one step.
    File file(path, "wbx");
    // An existing file counts as success and is left as it was.
    if (!file.f && errno == EEXIST) return true;
    if (!file.f) return Fail(path, std::strerror(errno));
    if (std::fwrite(text.data(), 1, text.size(), file.f) != text.size()) return Fail(path, "short write");
    return file.Close() || Fail(path, "close failed");
}
