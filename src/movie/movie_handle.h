// Movie handles: the table of open movies, the record behind each handle and
// the per-movie frame callback through which a refreshed frame reaches
// whoever shows it (the graph loader registers one that copies the frame
// into the graph).
#pragma once

#include <cstdint>

#include "image/graph_image.h"
#include "platform/kernel/win32.h"
#include "sound/sound.h"  // the play types

struct TheoraDecoder;
struct MovieHandleData;
class IAMMultiMediaStream;
class IMediaStream;
class IAMMediaStream;
class IDirectDrawMediaStream;
class IDirectDrawStreamSample;
class IDirectDrawSurface;
class IDirectDrawSurface4;
class IDirectDrawSurface7;
class IDirectDraw4;
class IGraphBuilder;
class IMediaControl;
class IMediaSeeking;
class IBasicAudio;

// Called after each frame refresh with the movie and the user data; its
// result is not looked at.
using MovieFrameCallback = int (*)(MovieHandleData* movie, void* userData);

constexpr int MOVIE_HANDLE_MAX = 100;

// Surface kinds of the stream player.
enum MovieSurfaceKind : int {
    MOVIE_SURFACE_PLAIN = 0,  // off-screen plain surface
    MOVIE_SURFACE_OVERLAY = 1,
    MOVIE_SURFACE_RGB24 = 2,  // 24-bit RGB in system memory
};

struct MovieHandleData {
    int CheckCode;
    int PlayType;  // a sound play type: with SOUND_PLAY_LOOP_BIT the first frame follows the last
    int TheoraFlag;
    TheoraDecoder* Decoder;
    std::int64_t StartTime;  // microsecond clock reading of frame 0
    int TheoraFile;          // file-access handle the decoder reads
    int SoundHandle;         // the Vorbis track, -1 without one
    RECT SampleRect;
    IAMMultiMediaStream* MultiMediaStream;
    IMediaStream* VideoStream;
    IAMMediaStream* VideoAMStream;
    IDirectDrawMediaStream* VideoDDStream;
    IDirectDrawStreamSample* Sample;
    IDirectDrawSurface* SampleSurface;
    IDirectDrawSurface7* Surface7;
    IDirectDrawSurface4* Surface4;  // null for an overlay surface
    IDirectDraw4* DirectDraw4;
    IGraphBuilder* GraphBuilder;
    IMediaControl* MediaControl;
    IMediaSeeking* MediaSeeking;
    IBasicAudio* BasicAudio;
    std::int64_t LastUpdateFlipCount;  // -1: no update completed yet
    std::uint32_t LastUpdateTime;      // timeGetTime at the last completed update
    int FrameWidth;
    int FrameHeight;
    int PlayRequested;
    int Stopped;
    int FrameReady;
    int SurfaceKind;
    std::int64_t SuspendTime;  // stream time saved before a display change
    int TempFileFlag;          // FileName names a copy made for the stream player
    char FileName[MAX_PATH];
    HANDLE UpdateEvent;
    int UpdatePending;
    GraphImage FrameCopy;  // the stream player's latest frame
    GraphImage* CurrentFrameImage;
    int OverlayX;
    int OverlayY;
    int OverlayScale;
    int OverlayVisible;
    RECT OverlaySourceRect;
    RECT OverlayDestRect;
    MovieFrameCallback FrameCallback;
    void* FrameCallbackData;
};

extern MovieHandleData* MovieHandleTable[MOVIE_HANDLE_MAX];

// The movie's handle, or -1; the table keeps no per-slot state besides the
// record, so the handle is rebuilt from the slot and the record's check code.
int MakeMovieHandle(int slot);

// Opens a movie file: Ogg Theora through the engine's decoder, anything else
// through the stream player. The size goes to the outputs that are not null.
// The surface request (0 plain, 1 overlay, 2 24-bit RGB) serves the stream
// player only. The movie handle, or -1.
int OpenMovie(const char* path, int* width, int* height, int surfaceRequest);
int DeleteMovieHandle(int movie);
MovieHandleData* GetMovieHandleData(int movie);
int SetMovieFrameCallback(int movie, MovieFrameCallback callback, void* userData);

// Play control. RefreshMovieFrame brings the movie to the frame its clock or
// sound track calls for and hands it to the frame callback; always 0.
int RefreshMovieFrame(int movie);
int PauseMovieHandle(int movie, int keepRequest);
int PauseAllMovieHandles();
int ResumePausedMovies();
