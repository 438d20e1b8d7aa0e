// Movie decoding against bare libraries in the same run. 300 frames of a
// 640 x 480 Theora file to B, G, R, A pixels through the decode thread and
// the frame fetch (in each vector form of the conversion), against
// libtheora decoding every frame with libswscale converting it. 300 frames
// of a 640 x 480 MPEG-1 file through the stream player's decoding, against
// libavcodec and libswscale alone.
#include <theora/theoradec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>

#include "file/file_access.h"
#include "movie/av_writer.h"
#include "movie/movie.h"
#include "movie/ogg_writer.h"
#include "platform/amstream/media_source.h"
#include "ratio_report.h"
#include "softrender/kernels/pixel_vector_form.h"

namespace {

// Every benchmark checks that it converted exactly kFrames frames per iteration, and reports that
// count as the frames counter.
constexpr int kWidth = 640, kHeight = 480, kFrames = 300;

std::string FixturePath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

const std::string& TheoraFile() {
    // The static lambda runs on the first call only, so the file is encoded and written once per
    // process. Later calls just return its path.
    static const std::string path = [] {
        const std::string p = FixturePath("morvel_bench_movie.ogv");
        movie_test::TheoraSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = kFrames;
        spec.fpsNumerator = 30;
        spec.keyInterval = 64;
        spec.quality = 40;
        const movie_test::Bytes bytes = movie_test::WriteTheoraFile(movie_test::EncodeTheora(spec));
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

const std::string& MpegFile() {
    // The same once-per-process pattern, with the MPEG-1 fixture written straight to its path.
    static const std::string path = [] {
        const std::string p = FixturePath("morvel_bench_movie.mpg");
        movie_test::AvSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = kFrames;
        spec.fps = 30;
        spec.gop = 15;
        movie_test::WriteAvMovie(p, spec);
        return p;
    }();
    return path;
}

// The frames are converted in the vector form given (the AVX-512 form runs
// the AVX2 conversion).
void TheoraEngine(benchmark::State& state, PixelVectorForm form) {
    // The conversion tables are built once by a static initializer. Its result is kept only so
    // that the call happens.
    static const int tables = BuildYuvToRgbTables();
    (void)tables;
    // A form the processor lacks skips this benchmark. The form is then left unchanged, so nothing
    // needs restoring.
    if (!SetPixelVectorForm(form)) {
        state.SkipWithError("vector form not available");
        return;
    }
    const std::string& path = TheoraFile();
    for (auto _ : state) {
        // The file is opened anew each iteration, so opening and reading the headers are part of
        // the measured time.
        const int file = PlainFileAccessFunctions.Open(path.c_str(), 0, 0, 0);
        TheoraDecoder* d = OpenTheoraMovie(&PlainFileAccessFunctions, file, 10);
        if (!d) {
            state.SkipWithError("the movie did not open");
            break;
        }
        int converted = 1;  // the open fetches frame 0
        // Frames 1 to 299 are each advanced and fetched. FetchTheoraFrame's return is summed, so
        // with frame 0 from the open a full run totals 300.
        for (int i = 1; i < kFrames; ++i) {
            AdvanceTheoraFrame(d, 1);
            converted += FetchTheoraFrame(d, 1, 0);
        }
        // Reads one byte of the last frame (offset 12345 of 640 * 480 * 4 = 1,228,800 bytes), so
        // the decoding cannot be optimised away.
        benchmark::DoNotOptimize(static_cast<std::uint8_t*>(d->FrameImage.Pixels)[12345]);
        CloseTheoraMovie(d);
        PlainFileAccessFunctions.Close(file);
        if (converted != kFrames) state.SkipWithError("frames went missing");
    }
    state.counters["frames"] = kFrames;
    // Puts back the best form, so benchmarks that run after this one are not left in a narrower
    // form.
    SetPixelVectorForm(BestPixelVectorForm());
}

void TheoraBareLibraries(benchmark::State& state) {
    const std::string& path = TheoraFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        ogg_stream_state stream{};
        bool streamReady = false;
        th_info info;
        th_info_init(&info);
        th_comment comment;
        th_comment_init(&comment);
        th_setup_info* setup = nullptr;
        th_dec_ctx* decoder = nullptr;
        SwsContext* scaler = nullptr;
        int headers = 0, converted = 0;
        ogg_page page;
        ogg_packet packet;
        // The loop's priorities are: drain any packet already in the stream, then move any
        // complete page into it, and only then read 4096 more bytes. A read of zero bytes ends the
        // file.
        for (;;) {
            if (streamReady && ogg_stream_packetout(&stream, &packet) == 1) {
                // The first three packets the decoder accepts are the headers. After the third
                // one, the decoder is allocated from the collected setup.
                if (headers < 3) {
                    if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) ++headers;
                    if (headers == 3) decoder = th_decode_alloc(&info, setup);
                    continue;
                }
                // A packet whose decode result is nonzero is not converted, so it does not count
                // toward converted.
                if (th_decode_packetin(decoder, &packet, nullptr) != 0) continue;
                th_ycbcr_buffer ycbcr;
                th_decode_ycbcr_out(decoder, ycbcr);
                // The context is created on the first frame and reused for every later frame while
                // the sizes and formats stay the same.
                scaler = sws_getCachedContext(scaler, ycbcr[0].width, ycbcr[0].height, AV_PIX_FMT_YUV420P,
                                              ycbcr[0].width, ycbcr[0].height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                              nullptr, nullptr, nullptr);
                const std::uint8_t* planes[3] = {ycbcr[0].data, ycbcr[1].data, ycbcr[2].data};
                const int strides[3] = {ycbcr[0].stride, ycbcr[1].stride, ycbcr[2].stride};
                std::uint8_t* out[1] = {pixels.data()};
                // BGRA output at four bytes per pixel: 640 * 4 = 2560 bytes per row.
                const int outStride[1] = {ycbcr[0].width * 4};
                sws_scale(scaler, planes, strides, 0, ycbcr[0].height, out, outStride);
                ++converted;
                continue;
            }
            if (ogg_sync_pageout(&sync, &page) == 1) {
                if (!streamReady) {
                    // The stream takes the serial number of the first page. ogg_stream_pagein
                    // refuses pages of any other serial number.
                    ogg_stream_init(&stream, ogg_page_serialno(&page));
                    streamReady = true;
                }
                ogg_stream_pagein(&stream, &page);
                continue;
            }
            char* buffer = ogg_sync_buffer(&sync, 4096);
            const std::size_t got = std::fread(buffer, 1, 4096, f);
            if (got == 0) break;
            ogg_sync_wrote(&sync, static_cast<long>(got));
        }
        benchmark::DoNotOptimize(pixels[12345]);
        sws_freeContext(scaler);
        th_decode_free(decoder);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
        std::fclose(f);
        if (converted != kFrames) state.SkipWithError("frames went missing");
    }
    state.counters["frames"] = kFrames;
}

void MpegStreamPlayer(benchmark::State& state) {
    const std::string& path = MpegFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        // If the open fails, source is null and the loop never runs. converted stays 0 and the
        // iteration is flagged as missing frames.
        std::unique_ptr<morvel::platform::MediaSource> source = morvel::platform::MediaSource::Open(path);
        int converted = 0;
        std::int64_t time;
        while (source && source->NextVideoFrame(&time))
            converted += source->WriteFrame(pixels.data(), kWidth * 4, kWidth, kHeight,
                                            morvel::platform::MediaPixelFormat{});
        benchmark::DoNotOptimize(pixels[12345]);
        if (converted != kFrames) state.SkipWithError("frames went missing");
    }
    state.counters["frames"] = kFrames;
}

void MpegBareLibraries(benchmark::State& state) {
    const std::string& path = MpegFile();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        SwsContext* scaler = nullptr;
        int converted = 0;
        movie_test::DecodeWithFfmpeg(path, [&](const AVFrame* frame) {
            // Whatever the decoded frame's size and format, it is scaled into a 640 x 480 BGR0
            // buffer.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                          AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::uint8_t* out[1] = {pixels.data()};
            const int outStride[1] = {kWidth * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out, outStride);
            ++converted;
        });
        benchmark::DoNotOptimize(pixels[12345]);
        sws_freeContext(scaler);
        if (converted != kFrames) state.SkipWithError("frames went missing");
    }
    state.counters["frames"] = kFrames;
}

}  // namespace

// Interleaved repetitions: on a loaded machine the fastest of each counts.
// The engine's Theora decoding runs in the form the processor gives (first)
// and in each narrower one.
int main(int argc, char** argv) {
    // Each pair names an engine run and its bare-library peer, for the ratio report.
    bench_ratio::Pairs pairs;
    // Forms are tried from widest to narrowest, and ones the processor lacks are not registered.
    // The bare Theora run is therefore paired with each engine form that can run.
    for (PixelVectorForm form :
         {PixelVectorForm::Avx512, PixelVectorForm::Avx2, PixelVectorForm::Sse2, PixelVectorForm::Scalar}) {
        if (!IsPixelVectorFormAvailable(form)) continue;
        // A name such as "TheoraDecodeThread/" plus the form's name. With UseRealTime the reported
        // name gains "/real_time", which the pair must match.
        const std::string name = std::string("TheoraDecodeThread/") + PixelVectorFormName(form);
        benchmark::RegisterBenchmark(name.c_str(), TheoraEngine, form)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        pairs.push_back({name + "/real_time", "TheoraBareLibraries/real_time"});
    }
    benchmark::RegisterBenchmark("TheoraBareLibraries", TheoraBareLibraries)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("MpegStreamPlayer", MpegStreamPlayer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("MpegBareLibraries", MpegBareLibraries)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // The MPEG pair is added once, after every Theora pair.
    pairs.push_back({"MpegStreamPlayer/real_time", "MpegBareLibraries/real_time"});
    return bench_ratio::Main(argc, argv, pairs);
}
