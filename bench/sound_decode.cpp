// Decoding 30 seconds of Ogg Vorbis and of MP3 (44,100 Hz stereo) through the
// sound converter against bare vorbisfile and bare libmpg123 on the same
// bytes, each reading into the same kind of buffer.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "ratio_report.h"
#include "sound/sound_converter.h"
#include "sound/sound_test_util.h"

namespace {

constexpr int kRate = 44100;

// Builds 30 seconds of interleaved 16-bit stereo once, on first use: a 220 Hz tone, a second tone
// whose phase term grows with time, and noise from a linear congruential generator; the right
// channel is the left scaled by 0.7. The peak stays near 6000 + 3000 + 255 = 9255, well inside the
// int16 range.
const sound_test::Samples& Music() {
    static const sound_test::Samples music = [] {
        // 44,100 × 30 frames × 2 channels = 2,646,000 samples, so the loop below runs once per
        // frame (1,323,000 times) and writes both channels.
        sound_test::Samples s(static_cast<std::size_t>(kRate) * 30 * 2);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < s.size() / 2; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double t = double(i) / kRate;
            const double v = 6000 * std::sin(2 * M_PI * 220 * t) +
                             3000 * std::sin(2 * M_PI * 331 * t * (1 + t / 60)) +
                             static_cast<int>((seed >> 16) & 511) - 256;
            s[2 * i] = static_cast<std::int16_t>(v);
            s[2 * i + 1] = static_cast<std::int16_t>(v * 0.7);
        }
        return s;
    }();
    return music;
}
const sound_test::Bytes& OggFile() {
    static const sound_test::Bytes file = sound_test::EncodeOgg(Music(), 2, kRate);
    return file;
}
// Encodes through lame at 192 kbit/s from a WAV image of the same music; the benchmarks below
// treat an empty result as a missing fixture and skip.
const sound_test::Bytes& Mp3File() {
    static const sound_test::Bytes file =
        sound_test::LameMp3(sound_test::PcmWav(Music(), 2, kRate), "-b 192");
    return file;
}

// Each iteration opens a fresh memory stream and converter, so the time covers opening and setup
// as well as decoding; reading stops at the first return of 0 or less.
void ConverterDecode(benchmark::State& state, const sound_test::Bytes& file) {
    if (file.empty()) {
        state.SkipWithError("no fixture (lame missing?)");
        return;
    }
    std::vector<char> out(1 << 16);
    for (auto _ : state) {
        MemoryStream* memory = OpenMemStream(file.data(), static_cast<int>(file.size()));
        const StreamAccess access = {*GetMemoryStreamFunctions(), memory};
        SoundConverter converter;
        OpenSoundConverter(&access, &converter);
        long long total = 0;
        for (int got; (got = ReadSoundConverter(&converter, out.data(), static_cast<int>(out.size()))) > 0;)
            total += got;
        // The converter is closed before the memory stream its access refers to.
        CloseSoundConverter(&converter);
        CloseMemStream(memory);
        // Passing the byte total to DoNotOptimize keeps the decode loop from being dropped.
        benchmark::DoNotOptimize(total);
    }
}
void ConverterOgg(benchmark::State& state) { ConverterDecode(state, OggFile()); }
void ConverterMp3(benchmark::State& state) { ConverterDecode(state, Mp3File()); }

// A read cursor over a shared byte buffer for the vorbisfile callbacks; `at` never exceeds the
// buffer size.
struct MemoryFile {
    const sound_test::Bytes* bytes;
    std::size_t at;
};

void BareVorbisfile(benchmark::State& state) {
    const ov_callbacks callbacks = {
        [](void* to, std::size_t size, std::size_t count, void* source) -> std::size_t {
            auto* f = static_cast<MemoryFile*>(source);
            const std::size_t bytes = std::min(size * count, f->bytes->size() - f->at);
            std::memcpy(to, f->bytes->data() + f->at, bytes);
            f->at += bytes;
            return bytes / size;
        },
        [](void* source, ogg_int64_t offset, int origin) -> int {
            auto* f = static_cast<MemoryFile*>(source);
            // Seeks relative to the origin, clamped to [0, size], and always reports success;
            // there is no close callback because the bytes stay owned by OggFile.
            const long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? f->at : f->bytes->size();
            f->at = static_cast<std::size_t>(std::clamp<long long>(base + offset, 0, f->bytes->size()));
            return 0;
        },
        nullptr,
        [](void* source) -> long { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }};
    std::vector<char> out(4096);
    for (auto _ : state) {
        MemoryFile source{&OggFile(), 0};
        OggVorbis_File file;
        ov_open_callbacks(&source, &file, nullptr, 0, callbacks);
        long long total = 0;
        int section;
        // Requests little-endian (0), 16-bit (2), signed (1) samples; a return of 0 ends the
        // stream and a negative value is an error, and both stop the loop.
        for (long got; (got = ov_read(&file, out.data(), 4096, 0, 2, 1, &section)) > 0;) total += got;
        ov_clear(&file);
        benchmark::DoNotOptimize(total);
    }
}

void BareMpg123(benchmark::State& state) {
    const sound_test::Bytes& file = Mp3File();
    if (file.empty()) {
        state.SkipWithError("no fixture (lame missing?)");
        return;
    }
    // The library is initialised once per benchmark run, outside the timed loop.
    mpg123_init();
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        // The whole file is fed at once, so the read loop never has to feed more.
        mpg123_feed(h, file.data(), file.size());
        long long total = 0;
        for (;;) {
            std::size_t done = 0;
            const int r = mpg123_read(h, out.data(), out.size(), &done);
            total += static_cast<long long>(done);
            // NEW_FORMAT only announces the stream's format and decoding goes on; any other code,
            // including running out of fed data at the end, ends the loop.
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(h);
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(ConverterOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BareVorbisfile)->Unit(benchmark::kMillisecond);
BENCHMARK(ConverterMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareMpg123)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // These names must match the BENCHMARK registrations above, or the ratio is not printed.
    return bench_ratio::Main(argc, argv,
                             {{"ConverterOgg", "BareVorbisfile"}, {"ConverterMp3", "BareMpg123"}});
}
