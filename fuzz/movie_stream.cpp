// Any bytes as a movie file for the stream player: opened by path as the
// multimedia streams open it, a few frames decoded into a surface format,
// the sound decoded ahead, a seek back to the start and a few frames more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "movie/movie_budget.h"
#include "platform/amstream/media_source.h"

using morvel::platform::MediaPixelFormat;
using morvel::platform::MediaSource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // The player opens files by path: the bytes go to a file in the working
    // directory first.
    static const std::string path = "movie_stream_fuzz.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // The picture limit the stream player sets from a movie memory limit of
    // 64 MiB, so a run stays within its memory limit.
    MovieMemoryLimit = 64u << 20;
    morvel::platform::SetMediaPictureLimit(StreamPictureLimit());
    std::unique_ptr<MediaSource> source = MediaSource::Open(path);
    if (!source) return 0;
    long long frames = 0;
    source->SetAudioSink([&](const std::int16_t*, int n) { frames += n; }, 22050);
    std::vector<std::uint8_t> surface(64 * 48 * 4);
    MediaPixelFormat yuy2;
    yuy2.fourCC = 0x32595559u;
    std::int64_t time = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 8 && source->NextVideoFrame(&time); ++i) {
            source->WriteFrame(surface.data(), 64 * 4, 64, 48, MediaPixelFormat{});
            source->WriteFrame(surface.data(), 64 * 2, 64, 48, yuy2);
        }
        source->DecodeAudioAhead(22050);
        source->Seek(0);
    }
    return 0;
}
