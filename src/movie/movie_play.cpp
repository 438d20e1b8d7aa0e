// Frame refresh and play control: which frame a movie shows now, and the
// pause and resume around the main window's deactivation and activation.
#include "movie/movie_handle.h"
#include "movie/movie_host.h"
#include "movie/stream_player.h"
#include "movie/theora_decoder.h"
#include "system/services/clock.h"
#include "system/services/math.h"

namespace {

// The frame a playing Theora movie calls for now: from its sound track's
// position when it has one, else from the microsecond clock.
int TheoraFrameDue(const MovieHandleData* movie, double fps, int count) {
    int frame;
    if (movie->SoundHandle == -1) {
        const auto elapsed =
            static_cast<std::int64_t>(GetMicroClock(0) - static_cast<std::uint64_t>(movie->StartTime));
        frame = DoubleToInt(static_cast<double>(elapsed) * fps * 0.000001);
        if (frame >= count) frame = movie->PlayType & SOUND_PLAY_LOOP_BIT ? frame % count : count - 1;
    } else {
        const std::int64_t position = GetMovieHost().GetSoundPositionMs(movie->SoundHandle);
        frame = DoubleToInt(static_cast<double>(position * 1000) * fps * 0.000001);
        if (frame >= count) frame = count - 1;
    }
    // A clock behind the start (or a refused position) shows the first frame.
    return frame < 0 ? 0 : frame;
}

void RefreshTheoraMovie(MovieHandleData* movie) {
    TheoraMovieInfo info;
    GetTheoraMovieInfo(movie->Decoder, &info);
    const int count = info.FrameCount;
    if (!movie->Stopped && count > 0) {
        const int frame = TheoraFrameDue(movie, info.FramesPerSecond, count);
        const int requested = GetTheoraRequestedFrame(movie->Decoder);
        if (frame > requested) {
            AdvanceTheoraFrame(movie->Decoder, frame - requested);
        } else if (frame < requested) {
            AdvanceTheoraFrame(movie->Decoder, count - requested + frame);
        } else if (frame == count - 1 && !(movie->PlayType & SOUND_PLAY_LOOP_BIT) &&
                   movie->SoundHandle == -1) {
            // The end of play; a movie with a sound track stays on its last frame.
            movie->PlayRequested = 0;
            movie->Stopped = 1;
        }
    }
    if (movie->FrameCallback) {
        movie->FrameCallback(movie, movie->FrameCallbackData);
        movie->FrameReady = 1;
    }
}

}  // namespace

int RefreshMovieFrame(int handle) {
    MovieHandleData* movie = GetMovieHandleData(handle);
    if (!movie) return 0;
    if (movie->TheoraFlag)
        RefreshTheoraMovie(movie);
    else
        RefreshDirectShowMovie(movie);
    return 0;
}

int PauseMovieHandle(int handle, int keepRequest) {
    MovieHandleData* movie = GetMovieHandleData(handle);
    if (!movie) return -1;
    if (movie->Stopped == 1) return 0;
    if (movie->TheoraFlag) {
        GetMovieHost().StopSoundHandle(movie->SoundHandle);
        // Still playing here, so the request and the picture match the moment
        // of the pause.
        RefreshMovieFrame(handle);
    } else if (!PauseDirectShowMovie(movie)) {
        return 0;
    }
    movie->Stopped = 1;
    if (!keepRequest) movie->PlayRequested = 0;
    return 0;
}

int PauseAllMovieHandles() {
    for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot)
        if (MovieHandleTable[slot]) PauseMovieHandle(MakeMovieHandle(slot), 1);
    return 0;
}

int ResumePausedMovies() {
    for (int slot = 0; slot < MOVIE_HANDLE_MAX; ++slot) {
        MovieHandleData* movie = MovieHandleTable[slot];
        if (!movie) continue;
        const int type = movie->PlayType == SOUND_PLAY_WAIT ? SOUND_PLAY_BACKGROUND : movie->PlayType;
        if (movie->Stopped != 1 || movie->PlayRequested != 1) continue;
        if (movie->TheoraFlag) {
            // The clock continues at the frame the decoder was last asked for.
            TheoraMovieInfo info;
            GetTheoraMovieInfo(movie->Decoder, &info);
            const int requested = GetTheoraRequestedFrame(movie->Decoder);
            const double offset = static_cast<double>(requested) / info.FramesPerSecond * 1000000.0;
            movie->StartTime =
                static_cast<std::int64_t>(GetMicroClock(0)) - static_cast<std::int64_t>(offset);
            GetMovieHost().PlaySoundHandle(movie->SoundHandle, type, 0);
        } else if (!RunDirectShowMovie(movie)) {
            continue;
        }
        movie->Stopped = 0;
        movie->PlayType = type;
        movie->PlayRequested = 1;
    }
    return 0;
}
