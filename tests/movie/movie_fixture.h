// Shared fixture for the movie tests: a fresh working directory per test
// with the log written into it, the colour tables built, a manual
// millisecond clock, and a stand-in sound system whose stream position the
// test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file/archive_access.h"
#include "file/file_access.h"
#include "file/file_test_util.h"
#include "movie/movie.h"
#include "movie/movie_host.h"
#include "movie/ogg_writer.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/shell/window_state.h"

namespace movie_test {

// The log line of a movie that cannot be opened.
inline const char* const kOpenFailed = "ムービーファイルオープン処理時にエラーが発生しました";

namespace fs = std::filesystem;

// The stand-in sound system: records what the movies ask of it.
struct FakeSound {
    int loadMode = 0;
    int loadModeAtLoad = -1;
    int nextHandle = 0x20000001;  // what a load answers; -1 refuses
    std::vector<std::string> loadedPaths;
    int positionMs = 0;
    std::vector<std::string> calls;  // "stop h", "play h type fromTop", "delete h"
};
inline FakeSound g_Sound;
inline DWORD g_NowMs = 5000;

inline DWORD ManualTimeGetTime() { return g_NowMs; }

inline int FakeGetLoadMode() { return g_Sound.loadMode; }
inline int FakeSetLoadMode(int mode) {
    if (mode < 0 || mode > 3) return -1;
    g_Sound.loadMode = mode;
    return 0;
}
// Like the sound system, finds a Vorbis track or refuses the file.
inline int FakeLoad(const char* path, int, int) {
    g_Sound.loadedPaths.push_back(path);
    g_Sound.loadModeAtLoad = g_Sound.loadMode;
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find("\x01vorbis") == std::string::npos ? -1 : g_Sound.nextHandle;
}
inline bool KnownSound(int sound) { return sound != -1 && sound == g_Sound.nextHandle; }
inline int FakeStop(int sound) {
    g_Sound.calls.push_back("stop " + std::to_string(sound));
    return KnownSound(sound) ? 0 : -1;
}
inline int FakePosition(int sound) { return KnownSound(sound) ? g_Sound.positionMs : -1; }
inline int FakePlay(int sound, int type, int fromTop) {
    g_Sound.calls.push_back("play " + std::to_string(sound) + " " + std::to_string(type) + " " +
                            std::to_string(fromTop));
    return KnownSound(sound) ? 0 : -1;
}
inline int FakeDelete(int sound, int) {
    g_Sound.calls.push_back("delete " + std::to_string(sound));
    return KnownSound(sound) ? 0 : -1;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file tests' fixture (a directory of its own, the log, a check for
// leaked blocks) with the movies' clock and stand-in sound on top.
class MovieTest : public file_test::FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        BuildYuvToRgbTables();
        g_NowMs = 5000;
        ClockSources sources = GetClockSources();
        sources.TimeGetTime = ManualTimeGetTime;
        SetClockSources(&sources);
        g_Sound = FakeSound{};
        static const MovieHost host = [] {
            MovieHost h = GetMovieHost();
            h.GetSoundLoadMode = FakeGetLoadMode;
            h.SetSoundLoadMode = FakeSetLoadMode;
            h.LoadSoundFromFile = FakeLoad;
            h.StopSoundHandle = FakeStop;
            h.GetSoundPositionMs = FakePosition;
            h.PlaySoundHandle = FakePlay;
            h.DeleteSoundHandle = FakeDelete;
            return h;
        }();
        SetMovieHost(&host);
    }

    void TearDown() override {
        for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot)
            if (MovieHandleTable[slot]) DeleteMovieHandle(MakeMovieHandle(slot));
        SetMovieHost(nullptr);
        SetClockSources(nullptr);
        FileTest::TearDown();
    }

    // The log so far.
    std::string LogText() const {
        std::ifstream in(dir_ / "Log.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// A decoder opened straight on a plain file, closed with its file.
class OpenDecoder {
public:
    explicit OpenDecoder(const char* path, int stock = 10) {
        file_ = PlainFileAccessFunctions.Open(path, 0, 0, 0);
        if (file_ != 0) decoder_ = OpenTheoraMovie(&PlainFileAccessFunctions, file_, stock);
    }
    ~OpenDecoder() {
        if (decoder_) CloseTheoraMovie(decoder_);
        if (file_ != 0) PlainFileAccessFunctions.Close(file_);
    }
    OpenDecoder(const OpenDecoder&) = delete;
    OpenDecoder& operator=(const OpenDecoder&) = delete;
    TheoraDecoder* get() const { return decoder_; }
    TheoraDecoder* operator->() const { return decoder_; }
    explicit operator bool() const { return decoder_ != nullptr; }

private:
    int file_ = 0;
    TheoraDecoder* decoder_ = nullptr;
};

// How far a frame image lies from an encoded picture: the mean absolute
// difference per channel against the picture converted with the BT.601
// formulas in double precision (an independent reference).
inline double ImageDifference(const GraphImage& image, const Planes& picture) {
    double sum = 0;
    const int w = picture.width, h = picture.height;
    const int cw = picture.uvWidth, ch = picture.uvHeight;
    auto clamp = [](double v) { return v < 0 ? 0.0 : v > 255 ? 255.0 : v; };
    for (int row = 0; row < h; ++row) {
        const auto* px =
            static_cast<const std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(row) * image.Pitch;
        for (int x = 0; x < w; ++x) {
            const std::size_t c =
                static_cast<std::size_t>(row * ch / h) * cw + static_cast<std::size_t>(x * cw / w);
            const double y = 1.164 * (picture.y[static_cast<std::size_t>(row) * w + x] - 16);
            const double u = picture.u[c] - 128.0, v = picture.v[c] - 128.0;
            sum += std::abs(clamp(y + 2.018 * u) - px[4 * x]) +
                   std::abs(clamp(y - 0.391 * u - 0.813 * v) - px[4 * x + 1]) +
                   std::abs(clamp(y + 1.596 * v) - px[4 * x + 2]);
        }
    }
    return sum / (3.0 * w * h);
}

inline int ClosestPicture(const GraphImage& image, const std::vector<Planes>& pictures,
                          double* error = nullptr) {
    int best = -1;
    double bestError = 1e9;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const double e = ImageDifference(image, pictures[i]);
        if (e < bestError) {
            bestError = e;
            best = static_cast<int>(i);
        }
    }
    if (error) *error = bestError;
    return best;
}

}  // namespace movie_test
