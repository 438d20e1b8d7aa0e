// Opening and deleting movies, and the lookup of a record from its handle.
#include "movie/movie_handle.h"

#include "file/file_access.h"
#include "movie/movie_host.h"
#include "movie/stream_player.h"
#include "movie/theora_decoder.h"
#include "system/services/handle.h"
#include "system/services/log.h"
#include "system/services/memory.h"

MovieHandleData* MovieHandleTable[MOVIE_HANDLE_MAX];

namespace {

// The frame stock of a movie's decoder: how far decoding runs ahead.
constexpr int kMovieFrameStock = 10;

enum class TheoraOpening { Opened, NotTheora, OverLimit };

// Opens the file as Ogg Theora: the decoder and its Vorbis track. Unless it
// opened, nothing is left open; a Theora picture beyond the movie memory
// limit is not tried again through the stream player, which would refuse it
// too.
TheoraOpening OpenAsTheora(MovieHandleData* movie, const char* path, int* width, int* height) {
    movie->TheoraFile = FileAccessOpen(path, 0, 0, 0);
    bool overLimit = false;
    if (movie->TheoraFile != 0)
        movie->Decoder = OpenTheoraMovie(&ActiveFileAccess, movie->TheoraFile, kMovieFrameStock, &overLimit);
    if (!movie->Decoder) {
        if (movie->TheoraFile != 0) FileAccessClose(movie->TheoraFile);
        movie->TheoraFile = 0;
        return overLimit ? TheoraOpening::OverLimit : TheoraOpening::NotTheora;
    }
    const MovieHost& host = GetMovieHost();
    const int loadMode = host.GetSoundLoadMode();
    host.SetSoundLoadMode(3);
    movie->SoundHandle = host.LoadSoundFromFile(path, 1, -1);
    host.SetSoundLoadMode(loadMode);

    TheoraMovieInfo info;
    GetTheoraMovieInfo(movie->Decoder, &info);
    movie->FrameWidth = info.Width;
    movie->FrameHeight = info.Height;
    if (width) *width = info.Width;
    if (height) *height = info.Height;
    movie->TheoraFlag = 1;
    movie->CurrentFrameImage = GetTheoraFrameImage(movie->Decoder);
    movie->SurfaceKind = MOVIE_SURFACE_PLAIN;
    return TheoraOpening::Opened;
}

}  // namespace

int MakeMovieHandle(int slot) {
    const MovieHandleData* movie = slot >= 0 && slot < MOVIE_HANDLE_MAX ? MovieHandleTable[slot] : nullptr;
    return movie ? MakeResourceHandle(HANDLETYPE_MOVIE, movie->CheckCode, slot) : -1;
}

MovieHandleData* GetMovieHandleData(int movie) {
    return FindResourceHandleRecord(movie, HANDLETYPE_MOVIE, MovieHandleTable, MOVIE_HANDLE_MAX);
}

int OpenMovie(const char* path, int* width, int* height, int surfaceRequest) {
    int slot = 0;
    while (slot < MOVIE_HANDLE_MAX && MovieHandleTable[slot]) ++slot;
    if (slot == MOVIE_HANDLE_MAX) return -1;
    auto* movie = static_cast<MovieHandleData*>(TrackedAllocZero(sizeof(MovieHandleData)));
    if (!movie) return WriteLog("メモリの確保に失敗しました in OpenMovie");
    MovieHandleTable[slot] = movie;

    const TheoraOpening theora = path ? OpenAsTheora(movie, path, width, height) : TheoraOpening::NotTheora;
    if (theora != TheoraOpening::Opened) {
        movie->TempFileFlag = 0;
        IDirectDraw7* directDraw = GetMovieHost().GetDirectDrawObject();
        if (!path || !directDraw || theora == TheoraOpening::OverLimit ||
            OpenDirectShowMovie(directDraw, movie, path, width, height, surfaceRequest) != 0) {
            TrackedFree(movie);
            MovieHandleTable[slot] = nullptr;
            return WriteLog("ムービーファイルオープン処理時にエラーが発生しました");
        }
        movie->CurrentFrameImage = &movie->FrameCopy;
    }
    movie->Stopped = 1;
    movie->PlayRequested = 0;
    movie->PlayType = SOUND_PLAY_BACKGROUND;
    movie->CheckCode = TakeResourceCheckCode(HANDLETYPE_MOVIE);
    return MakeResourceHandle(HANDLETYPE_MOVIE, movie->CheckCode, slot);
}

int DeleteMovieHandle(int handle) {
    MovieHandleData* movie = GetMovieHandleData(handle);
    if (!movie) return -1;
    if (movie->TheoraFlag) {
        // The decode thread reads the file until the decoder is closed.
        CloseTheoraMovie(movie->Decoder);
        if (movie->TheoraFile != 0) FileAccessClose(movie->TheoraFile);
        movie->TheoraFile = 0;
        GetMovieHost().DeleteSoundHandle(movie->SoundHandle, 0);
        movie->Decoder = nullptr;
        movie->SoundHandle = 0;
        movie->TheoraFlag = 0;
    }
    // The stream player's objects first: a temporary copy is deleted only
    // once nothing reads it any more.
    ReleaseDirectShowMovie(movie);
    if (movie->TempFileFlag == 1) {
        DeleteFileA(movie->FileName);
        movie->TempFileFlag = 0;
    }
    TrackedFree(movie);
    MovieHandleTable[GetResourceHandleSlot(handle)] = nullptr;
    return 0;
}

int SetMovieFrameCallback(int handle, MovieFrameCallback callback, void* userData) {
    MovieHandleData* movie = GetMovieHandleData(handle);
    if (!movie) return -1;
    movie->FrameCallback = callback;
    movie->FrameCallbackData = userData;
    // The opening converted the first frame before this target existed: the
    // next fetch hands the requested frame over again, or a movie that has
    // not moved yet would never reach its graph.
    if (movie->TheoraFlag && movie->Decoder) {
        movie->Decoder->ImageCurrent = 0;
        movie->Decoder->SurfaceCurrent = 0;
    }
    return 0;
}
