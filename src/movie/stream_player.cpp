// The stream player: movie files that are not Ogg Theora play through the
// platform's multimedia streams. A filter graph holds a multimedia stream
// that reads the file; its primary video stream renders into a DirectDraw
// surface through one stream sample, its primary audio stream plays through
// the graph's own sound output, outside the engine's sound system.
#include "movie/stream_player.h"

#include <algorithm>
#include <cstring>

#include "file/file_access.h"
#include "file/plain_file.h"
#include "image/color_format.h"
#include "movie/movie_budget.h"
#include "movie/movie_host.h"
#include "platform/amstream/amstream.h"
#include "platform/amstream/media_source.h"
#include "softrender/draw/memimg.h"
#include "system/services/clock.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

namespace {

constexpr int kCopyBlockBytes = 1 << 20;

template <class Interface>
void ReleaseInterface(Interface*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

bool IsSuspended(const MovieHandleData* m) { return !m->Surface4 && !m->Surface7; }

// What an opening acquired, released in the opener's order (a suspension
// releases the same, holding nothing besides).
void ReleaseOpening(MovieHandleData* m, IAMMultiMediaStream*& held) {
    ReleaseInterface(m->VideoStream);
    ReleaseInterface(m->VideoDDStream);
    ReleaseInterface(m->Sample);
    ReleaseInterface(m->SampleSurface);
    ReleaseInterface(m->Surface4);
    ReleaseInterface(m->Surface7);
    ReleaseInterface(m->VideoAMStream);
    ReleaseInterface(m->MultiMediaStream);
    ReleaseInterface(m->DirectDraw4);
    ReleaseInterface(held);
    ReleaseInterface(m->GraphBuilder);
    ReleaseInterface(m->MediaControl);
    ReleaseInterface(m->MediaSeeking);
    ReleaseInterface(m->BasicAudio);
}

// The path as the multimedia stream opens it; false when it does not fit.
bool WidePath(const char* path, WCHAR (&wide)[MAX_PATH]) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) > 0;
}

// Copies the file named by `path` (which may be FileName itself, or longer
// than it holds), through the engine's file access, into a new temporary
// file whose path replaces FileName. False when no copy could be made.
// Reads that come up short end the copy with what arrived.
bool CopyToTemporaryFile(MovieHandleData* m, const char* path) {
    if (m->TempFileFlag == 1) return false;
    const int source = FileAccessOpen(path, 0, 0, 0);
    if (source == 0) return false;
    FileAccessSeek(source, 0, SEEK_FROM_END);
    const int size = FileAccessTell(source);
    FileAccessSeek(source, 0, SEEK_FROM_START);
    void* buffer = TrackedAlloc(kCopyBlockBytes);
    if (!buffer) {
        FileAccessClose(source);
        return false;
    }
    HANDLE copy = CreateTempFileForWrite(m->FileName);
    if (!copy) {
        FileAccessClose(source);
        TrackedFree(buffer);
        return false;
    }
    m->TempFileFlag = 1;
    for (int offset = 0; offset < size;) {
        const int n = size - offset < kCopyBlockBytes ? size - offset : kCopyBlockBytes;
        const int got = FileAccessRead(buffer, 1, n, source);
        if (got <= 0) break;
        DWORD written = 0;
        if (!WriteFile(copy, buffer, static_cast<DWORD>(got), &written, nullptr) ||
            written < static_cast<DWORD>(got))
            break;
        offset += got;
        if (got < n) break;
    }
    FileAccessClose(source);
    CloseHandle(copy);
    TrackedFree(buffer);
    return true;
}

// The pixel format of the frame surface of a kind.
const DDPIXELFORMAT* FrameSurfaceFormat(int kind) {
    static DDPIXELFORMAT rgb24 = MakeRgbPixelFormat(24, 0x00FF0000, 0x0000FF00, 0x000000FF);
    const MovieHost& host = GetMovieHost();
    if (kind == MOVIE_SURFACE_OVERLAY) return host.GetOverlayPixelFormat();
    if (kind == MOVIE_SURFACE_RGB24) return &rgb24;
    if (host.IsSoftwareDrawMode() && host.GetScreenModeBits() != 8)
        return GetMemImgDDPixelFormat(host.GetScreenColorBits() != 16 ? 1 : 0, 0, 0);
    return host.GetScreenPixelFormat();
}

// Makes the frame surface of the kind at the size; null when the DirectDraw
// object refuses.
IDirectDrawSurface* CreateFrameSurface(int kind, DWORD width, DWORD height) {
    IDirectDraw7* directDraw = GetMovieHost().GetDirectDrawObject();
    const DDPIXELFORMAT* format = FrameSurfaceFormat(kind);
    if (!directDraw || !format) return nullptr;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = kind == MOVIE_SURFACE_OVERLAY ? DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY
                                                        : DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat = *format;
    IDirectDraw* first = nullptr;
    directDraw->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first));
    if (!first) return nullptr;
    IDirectDrawSurface* surface = nullptr;
    const HRESULT result = first->CreateSurface(&desc, &surface, nullptr);
    first->Release();
    if (result != DD_OK) {
        ReleaseInterface(surface);
        return nullptr;
    }
    return surface;
}

// Bytes a pixel of a frame surface format takes (packed Y'CbCr: 2).
int SurfaceBytesPerPixel(const DDPIXELFORMAT* format) {
    if (!format) return 4;
    if (format->dwFlags & DDPF_FOURCC) return 2;
    return static_cast<int>((format->dwRGBBitCount + 7) / 8);
}

// The rest of an opening once the file is open: the seeking, audio and video
// stream interfaces, then the frame surface and the sample over it. The
// failure text, or null; a text made for the failure goes into
// text[textBytes].
const char* FinishOpening(MovieHandleData* m, int kind, int* width, int* height, char* text,
                          std::size_t textBytes) {
    if (FAILED(
            m->GraphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m->MediaSeeking))))
        return "メディアシーキングインターフェースの取得に失敗しました";
    if (FAILED(m->GraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m->BasicAudio))))
        return "BasicAudio インターフェースの取得に失敗しました";
    if (FAILED(m->MultiMediaStream->GetMediaStream(MSPID_PrimaryVideo, &m->VideoStream)))
        return "プライマリビデオストリームインターフェイスを取得できませんでした！";
    if (FAILED(
            m->VideoStream->QueryInterface(IID_IAMMediaStream, reinterpret_cast<void**>(&m->VideoAMStream))))
        return "AMMediaStreamインターフェイスの取得に失敗しました";
    if (FAILED(m->VideoStream->QueryInterface(IID_IDirectDrawMediaStream,
                                              reinterpret_cast<void**>(&m->VideoDDStream))))
        return "DirectDrawメディアストリームインターフェイスを取得できませんでした！";

    DDSURFACEDESC desired{};
    desired.dwSize = sizeof desired;
    DWORD formatFlags = 0;
    m->VideoDDStream->GetFormat(nullptr, nullptr, &desired, &formatFlags);
    if (desired.dwWidth == 0 || desired.dwHeight == 0) return "動画ファイルではない可能性があります！";
    // Everything the picture size scales must fit the movie's memory limit,
    // checked from the stream's size before any surface is made.
    const std::uint64_t need =
        StreamMovieMemory(desired.dwWidth, desired.dwHeight, SurfaceBytesPerPixel(FrameSurfaceFormat(kind)));
    if (need > MovieMemoryLimit)
        return FormatMovieOverMemoryLimit(text, textBytes, "", desired.dwWidth, desired.dwHeight, need, "");

    IDirectDrawSurface* frame = CreateFrameSurface(kind, desired.dwWidth, desired.dwHeight);
    if (!frame) return "DirectDrawSurface オブジェクトの作成に失敗しました";
    m->SurfaceKind = kind;
    if (FAILED(m->VideoDDStream->CreateSample(frame, nullptr, DDSFF_PROGRESSIVERENDER, &m->Sample))) {
        // The stream makes a surface of its own format instead.
        ReleaseInterface(frame);
        m->SurfaceKind = MOVIE_SURFACE_PLAIN;
        if (FAILED(m->VideoDDStream->CreateSample(nullptr, nullptr, 0, &m->Sample)))
            return "ストリームサンプルを作成できませんでした！";
    }
    ReleaseInterface(frame);  // the sample holds its own reference
    if (FAILED(m->Sample->GetSurface(&m->SampleSurface, &m->SampleRect)))
        return "ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！";
    m->FrameWidth = m->SampleRect.right - m->SampleRect.left;
    m->FrameHeight = m->SampleRect.bottom - m->SampleRect.top;
    if (width) *width = m->FrameWidth;
    if (height) *height = m->FrameHeight;

    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (m->SurfaceKind == MOVIE_SURFACE_OVERLAY) {
        if (FAILED(m->SampleSurface->QueryInterface(IID_IDirectDrawSurface7,
                                                    reinterpret_cast<void**>(&m->Surface7))))
            return "IDirectDrawSurface7インターフェイスを取得できませんでした！";
        m->Surface7->GetSurfaceDesc(&desc);
        BuildColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &m->FrameCopy.Format);
        return nullptr;
    }
    if (FAILED(m->SampleSurface->QueryInterface(IID_IDirectDrawSurface4,
                                                reinterpret_cast<void**>(&m->Surface4))))
        return "IDirectDrawSurface4インターフェイスを取得できませんでした！";
    if (FAILED(m->SampleSurface->QueryInterface(IID_IDirectDrawSurface7,
                                                reinterpret_cast<void**>(&m->Surface7))))
        return "IDirectDrawSurface7インターフェイスを取得できませんでした！";
    m->Surface4->GetSurfaceDesc(&desc);
    BuildColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &m->FrameCopy.Format);
    m->FrameCopy.Width = m->FrameWidth;
    m->FrameCopy.Height = m->FrameHeight;
    const long long pitch =
        (static_cast<long long>(m->FrameWidth) * m->FrameCopy.Format.BytesPerPixel + 3) & ~3LL;
    m->FrameCopy.Pitch = static_cast<int>(pitch);
    // Without its block the movie still opens; it then copies no frames.
    const long long bytes = pitch * m->FrameHeight;
    if (bytes > 0 && static_cast<std::size_t>(bytes) <= TRACKED_MAX_SIZE)
        m->FrameCopy.Pixels = TrackedAllocZero(static_cast<std::size_t>(bytes));
    return nullptr;
}

}  // namespace

int OpenDirectShowMovie(IDirectDraw7* directDraw, MovieHandleData* m, const char* path, int* width,
                        int* height, int kind) {
    // What an earlier opening left: a frame block and an event.
    if (m->FrameCopy.Pixels) TrackedFree(m->FrameCopy.Pixels);
    if (m->UpdateEvent) CloseHandle(m->UpdateEvent);
    m->FrameCopy.Pixels = nullptr;
    m->UpdateEvent = nullptr;
    m->FrameReady = 0;
    m->OverlayX = m->OverlayY = m->OverlayScale = m->OverlayVisible = 0;
    m->OverlaySourceRect = RECT{};
    m->OverlayDestRect = RECT{};

    const MovieHost& host = GetMovieHost();
    if (kind == MOVIE_SURFACE_OVERLAY && !host.GetOverlayPixelFormat()) kind = MOVIE_SURFACE_RGB24;
    if (kind == MOVIE_SURFACE_RGB24 && host.GetScreenColorBits() == 32) kind = MOVIE_SURFACE_PLAIN;
    if (kind != MOVIE_SURFACE_OVERLAY && kind != MOVIE_SURFACE_RGB24) kind = MOVIE_SURFACE_PLAIN;

    // The path as given, for the failure text: a re-opening passes FileName,
    // which a temporary copy replaces.
    char given[sizeof m->FileName] = {};
    const bool fits = path && std::strlen(path) < sizeof given;
    if (fits) CopyText(given, path);

    // The stream's decoder is opened only for a picture the memory limit
    // can hold.
    morvel::platform::SetMediaPictureLimit(StreamPictureLimit());
    IAMMultiMediaStream* held = nullptr;
    bool copied = false;
    const char* failure = nullptr;
    char openFailure[1024];
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&m->GraphBuilder)))) {
        failure = "CLSID_FilterGraph の作成に失敗しました";
    } else if (FAILED(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IAMMultiMediaStream, reinterpret_cast<void**>(&held)))) {
        failure = "IAMMultimediaインターフェイスを取得できませんでした！";
    } else if (FAILED(held->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, m->GraphBuilder))) {
        failure = "ストリームを読み取り用にセットアップできませんでした！";
    } else if (FAILED(m->GraphBuilder->QueryInterface(IID_IMediaControl,
                                                      reinterpret_cast<void**>(&m->MediaControl)))) {
        failure = "IID_IMediaControlインターフェイスの取得に失敗しました";
    } else if (!directDraw || directDraw->QueryInterface(IID_IDirectDraw4,
                                                         reinterpret_cast<void**>(&m->DirectDraw4)) != S_OK) {
        failure = "DirectDraw4オブジェクトを取得できませんでした";
    } else if (FAILED(held->AddMediaStream(m->DirectDraw4, &MSPID_PrimaryVideo, 0, nullptr))) {
        failure = "プライマリビデオストリームを追加できませんでした！";
    } else if (FAILED(
                   held->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr))) {
        failure = "デフォルトサウンドレンダラを追加できませんでした！\n";
    } else {
        // A path longer than the record holds plays, like a file the
        // stream cannot open itself, from a temporary copy: the record keeps
        // the copy's path, so re-opening after a display change finds it.
        WCHAR wide[MAX_PATH];
        bool open = false;
        if (fits) {
            if (path != m->FileName) CopyText(m->FileName, path);
            open = WidePath(m->FileName, wide) && held->OpenFile(wide, 0) == 0;
        }
        if (!open && path && CopyToTemporaryFile(m, path)) {
            copied = true;
            open = WidePath(m->FileName, wide) && held->OpenFile(wide, 0) == 0;
            if (!open) DeleteFileA(m->FileName);
        }
        if (!open) {
            FormatString(openFailure, sizeof openFailure, "ファイル:%s が開けませんでした",
                         fits   ? given
                         : path ? path
                                : "");
            failure = openFailure;
        } else {
            m->MultiMediaStream = held;
            held = nullptr;
            failure = FinishOpening(m, kind, width, height, openFailure, sizeof openFailure);
        }
    }
    if (failure) {
        ReleaseOpening(m, held);
        // Only once nothing reads it any more.
        if (copied) DeleteFileA(m->FileName);
        return WriteLog(failure);
    }
    m->UpdateEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m->UpdatePending = 0;
    m->LastUpdateFlipCount = -1;
    m->LastUpdateTime = 0xFFFFFFFFu;
    return 0;
}

void ReleaseDirectShowMovie(MovieHandleData* m) {
    if (m->SurfaceKind == MOVIE_SURFACE_OVERLAY && m->Surface7)
        GetMovieHost().UpdateOverlay(m->Surface7, nullptr, nullptr, MOVIE_OVERLAY_HIDE);
    if (m->FrameCopy.Pixels) TrackedFree(m->FrameCopy.Pixels);
    m->FrameCopy.Pixels = nullptr;
    ReleaseInterface(m->Surface4);
    ReleaseInterface(m->Surface7);
    ReleaseInterface(m->SampleSurface);
    ReleaseInterface(m->Sample);
    ReleaseInterface(m->VideoDDStream);
    ReleaseInterface(m->VideoAMStream);
    ReleaseInterface(m->VideoStream);
    ReleaseInterface(m->BasicAudio);
    ReleaseInterface(m->MediaSeeking);
    ReleaseInterface(m->DirectDraw4);
    ReleaseInterface(m->MediaControl);
    ReleaseInterface(m->GraphBuilder);
    ReleaseInterface(m->MultiMediaStream);
    if (m->UpdateEvent) CloseHandle(m->UpdateEvent);
    m->UpdateEvent = nullptr;
}

namespace {

// The frame now in the surface into FrameCopy, row by row, within both.
void CopySurfaceFrame(MovieHandleData* m) {
    if (!m->FrameCopy.Pixels || !m->Surface4) return;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (m->Surface4->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) return;
    const int bytes = m->FrameCopy.Format.BytesPerPixel;
    const int rows = std::min(m->FrameHeight, static_cast<int>(desc.dwHeight));
    const int width = std::min(m->FrameWidth, static_cast<int>(desc.dwWidth));
    const auto* from = static_cast<const std::uint8_t*>(desc.lpSurface);
    auto* to = static_cast<std::uint8_t*>(m->FrameCopy.Pixels);
    for (int row = 0; row < rows; ++row)
        CopyBytes(to + static_cast<std::ptrdiff_t>(row) * m->FrameCopy.Pitch,
                  from + static_cast<std::ptrdiff_t>(row) * desc.lPitch,
                  static_cast<std::size_t>(width) * bytes);
    m->Surface4->Unlock(nullptr);
}

}  // namespace

int RefreshDirectShowMovie(MovieHandleData* m) {
    if (IsSuspended(m)) return 0;
    STREAM_STATE state = STREAMSTATE_STOP;
    m->MultiMediaStream->GetState(&state);
    if (m->PlayRequested != 1 || m->Stopped != 0 || state != STREAMSTATE_RUN) return 0;
    const MovieHost& host = GetMovieHost();
    // At most one refresh a presented frame, unless 18 ms have gone by.
    if (static_cast<std::int64_t>(host.GetFlipCounter()) == m->LastUpdateFlipCount &&
        static_cast<std::int32_t>(ReadMillisecondTimer() - m->LastUpdateTime) <= 17)
        return 0;
    bool arrived = false;
    if (m->UpdatePending == 1) {
        if (WaitForSingleObject(m->UpdateEvent, 0) != WAIT_OBJECT_0) return 0;
        arrived = true;
    }
    for (int passes = 0; passes < 2; ++passes) {
        if (!arrived) {
            const HRESULT result = m->Sample->Update(0, m->UpdateEvent, nullptr, 0);
            if (result == MS_S_PENDING) {
                m->UpdatePending = 1;
                return 0;
            }
            if (result != S_OK) {
                // The end of the stream, or an error.
                if (m->PlayType & SOUND_PLAY_LOOP_BIT) {
                    m->MultiMediaStream->Seek(0);
                    m->MultiMediaStream->SetState(STREAMSTATE_RUN);
                    m->LastUpdateFlipCount = -1;
                    m->LastUpdateTime = 0xFFFFFFFFu;
                } else {
                    m->PlayRequested = 0;
                    m->Stopped = 1;
                }
                return 0;
            }
        }
        arrived = false;
        CopySurfaceFrame(m);
        if (m->SurfaceKind != MOVIE_SURFACE_OVERLAY && m->FrameCallback)
            m->FrameCallback(m, m->FrameCallbackData);
        m->LastUpdateFlipCount = static_cast<std::int64_t>(host.GetFlipCounter());
        m->LastUpdateTime = ReadMillisecondTimer();
        ResetEvent(m->UpdateEvent);
        m->UpdatePending = 0;
        m->FrameReady = 1;
    }
    return 0;
}

int PauseDirectShowMovie(MovieHandleData* m) {
    if (IsSuspended(m)) return 0;
    m->MediaControl->Pause();
    return 1;
}

int RunDirectShowMovie(MovieHandleData* m) {
    if (IsSuspended(m)) return 0;
    m->MultiMediaStream->SetState(STREAMSTATE_RUN);
    return 1;
}

int RestoreMovieSurfaces(int handle) {
    MovieHandleData* m = GetMovieHandleData(handle);
    if (!m) return 0;
    if (m->Surface4 && m->Surface4->IsLost() != DD_OK) m->Surface4->Restore();
    if (m->Surface7 && m->Surface7->IsLost() != DD_OK) m->Surface7->Restore();
    return 0;
}

int SuspendDirectShowMovies() {
    for (MovieHandleData* m : MovieHandleTable) {
        if (!m || m->TheoraFlag || IsSuspended(m)) continue;
        m->MultiMediaStream->GetTime(&m->SuspendTime);
        IAMMultiMediaStream* none = nullptr;
        ReleaseOpening(m, none);
    }
    return 0;
}

int ReopenSuspendedMovies() {
    for (MovieHandleData* m : MovieHandleTable) {
        if (!m || m->TheoraFlag || !IsSuspended(m)) continue;
        if (OpenDirectShowMovie(GetMovieHost().GetDirectDrawObject(), m, m->FileName, nullptr, nullptr,
                                m->SurfaceKind) == -1)
            return -1;
        m->MultiMediaStream->Seek(m->SuspendTime);
        if (m->Stopped == 0) m->MultiMediaStream->SetState(STREAMSTATE_RUN);
    }
    return 0;
}
