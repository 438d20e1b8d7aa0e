// The engine's own Ogg Theora decoder: one record per open movie, shared by
// its opener on the main thread and its decode thread, which keeps a stock
// of decoded frames ahead of the frame the movie asks for.
//
// The two threads share no lock. The main thread writes the request words
// (pause, exit, seek and its target, the requested frame); the thread writes
// its state, its end flag, its position and the stock slots. Every shared
// word is an atomic, stored with release and loaded with acquire order, so
// what one side wrote before a store is visible to the other once it has
// seen that store: a slot's planes and sizes before its frame number and
// valid flag, the seek target before the pause is lifted.
//
// Neither side spins on the other's words: each waits on an event the other
// sets after its writes (see WakeTheoraThread and TellTheoraMainThread), and
// re-reads the words when it wakes. The words stay the protocol; an event
// only says that something may have changed, so a wake-up with nothing new
// costs one look, and a wake-up lost to a time-out costs a short wait.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <atomic>
#include <cstdint>

#include "file/file_access.h"
#include "image/graph_image.h"
#include "platform/kernel/win32.h"

class IDirectDrawSurface7;

// Decode thread states.
enum TheoraThreadState : int {
    THEORA_STATE_IDLE = 0,      // the last cycle found the stock full
    THEORA_STATE_DECODING = 1,  // the last cycle found a free slot
    THEORA_STATE_SEEKING = 2,
    THEORA_STATE_ENDED = 3,  // the thread's last write before it leaves
    THEORA_STATE_PAUSED = 4,
};

// One page of the Theora stream whose intake completes at least one frame.
struct TheoraPageIndexEntry {
    std::int32_t FilePosition;  // offset of that page; 0 for entry 0
    std::int32_t FirstFrame;
    std::int32_t HasKeyFrame;
    std::int32_t Frames;  // at least 1
};

// One decoded frame in the stock. The thread writes the planes and sizes,
// then FrameNumber, then Valid; the fetch reads the planes only after it has
// seen both.
struct TheoraFrameStockEntry {
    std::atomic<std::int32_t> Valid;
    std::atomic<std::int32_t> FrameNumber;
    std::uint8_t* YPlane;  // YStride x YHeight bytes; stays with the slot
    std::uint8_t* UPlane;  // Cb, UVStride x UVHeight bytes
    std::uint8_t* VPlane;  // Cr
    std::int32_t YWidth;
    std::int32_t YHeight;
    std::int32_t YStride;
    std::int32_t UVWidth;
    std::int32_t UVHeight;
    std::int32_t UVStride;
};

struct TheoraMovieInfo {
    double FramesPerSecond;
    std::int32_t FrameCount;
    std::int32_t Width;  // coded frame size
    std::int32_t Height;
};

struct TheoraDecoder {
    std::atomic<std::int32_t> State;
    std::atomic<std::int32_t> PauseRequest;
    std::atomic<std::int32_t> ExitRequest;
    std::atomic<std::int32_t> SeekRequest;
    std::atomic<std::int32_t> SeekTarget;
    std::atomic<std::int32_t> EndReached;
    HANDLE ThreadHandle;
    DWORD ThreadId;
    FileAccessFunctions FileFunctions;  // private copy; every read after the opening test
    int FileHandle;
    ogg_sync_state SyncState;
    ogg_page Page;
    ogg_stream_state StreamState;  // all zero until the Theora stream is found
    ogg_packet Packet;
    theora_info Info;
    theora_comment Comment;
    theora_state CodecState;
    int CodecReady;  // 1 once theora_decode_init succeeded
    std::uint32_t SerialNumber;
    TheoraPageIndexEntry* PageIndex;
    std::int32_t PageIndexCount;
    std::int32_t PageIndexCapacity;
    std::uint8_t* KeyFrameMap;  // one byte a frame: 1 key frame
    std::int32_t KeyFrameMapCapacity;
    std::int64_t FrameCount;
    std::atomic<std::int32_t> RequestedFrame;
    std::atomic<std::int32_t> DecodedFrame;
    std::int32_t HeaderCount;
    TheoraFrameStockEntry* FrameStock;
    std::int32_t FrameStockSize;
    GraphImage FrameImage;  // X8R8G8B8 at the coded frame size
    IDirectDrawSurface7* YuvSurface;
    DWORD YuvFourCC;
    // 1 when the movie's memory limit leaves room for the YUV surface too;
    // without it the movie goes on without one.
    std::int32_t YuvSurfaceFits;
    std::int32_t ImageCurrent;    // main thread only
    std::int32_t SurfaceCurrent;  // main thread only
    // The slot the fetch is copying, -1 when none: the thread refills no
    // slot while the fetch reads it (both sides use sequential order here).
    std::atomic<std::int32_t> FetchSlot;
    // Auto-reset events, one waiter each: the thread waits on WakeThread,
    // which the main thread sets after writing a request word or releasing
    // FetchSlot; the main thread waits on FrameNews, which the thread sets
    // after stocking a frame or changing State, EndReached or SeekRequest.
    HANDLE WakeThread;
    HANDLE FrameNews;
};

// The four-character codes of the YUV surface, tried in this order.
constexpr DWORD MakeMovieFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}
constexpr DWORD FOURCC_YV12 = MakeMovieFourCC('Y', 'V', '1', '2');
constexpr DWORD FOURCC_YUY2 = MakeMovieFourCC('Y', 'U', 'Y', '2');
constexpr DWORD FOURCC_UYVY = MakeMovieFourCC('U', 'Y', 'V', 'Y');

// Bytes read from the file at a time.
constexpr int THEORA_READ_BYTES = 4096;

// ------------------------------------------------------------- opening
// Null when the file is not Ogg, holds no usable Theora stream, or could
// not be set up. The handle stays the caller's and must stay open until
// CloseTheoraMovie has returned. A picture whose decoder, frame image and
// one stocked frame would need more than the movie memory limit
// (movie_budget.h) is refused with a log line before any of them is made,
// and sets *overLimit when given; the stock holds as many of the stockSize
// frames as the limit leaves room for.
TheoraDecoder* OpenTheoraMovie(const FileAccessFunctions* files, int fileHandle, int stockSize,
                               bool* overLimit = nullptr);
int CloseTheoraMovie(TheoraDecoder* decoder);
// Up to byteCount bytes of the file into the sync layer; 0 at the end.
int ReadTheoraStreamData(TheoraDecoder* decoder, int byteCount);
// 1 once the three header packets are in, -1 on failure.
int ReadTheoraHeaders(TheoraDecoder* decoder);
void CreateTheoraOverlaySurface(TheoraDecoder* decoder);
GraphImage* GetTheoraFrameImage(TheoraDecoder* decoder);
IDirectDrawSurface7* GetTheoraOverlaySurface(TheoraDecoder* decoder);
int GetTheoraMovieInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int GetTheoraRequestedFrame(TheoraDecoder* decoder);

// ------------------------------------------------------- decode thread
DWORD TheoraDecodeThread(LPVOID decoder);
// -1 when the file ended before n frames were read; else 1 when the last
// frame packet read is a key frame, 0 when not. Decode thread only.
int DecodeTheoraPackets(TheoraDecoder* decoder, int n);
// Main thread: makes `frame` the requested frame through a seek of the
// thread; moves the requested frame n frames on.
int SeekTheoraFrame(TheoraDecoder* decoder, int frame);
int AdvanceTheoraFrame(TheoraDecoder* decoder, int n);
// Main thread, after writing request words: the thread looks at them now
// instead of after its time-out.
void WakeTheoraThread(TheoraDecoder* decoder);
// Main thread: waits until the thread has news (a frame stocked, a new state
// or end flag) or the time-out has run out; the caller re-reads the words.
void WaitForTheoraNews(TheoraDecoder* decoder, DWORD milliseconds);

// ---------------------------------------------------------- frame fetch
// Brings the requested frame into the frame image and/or the YUV surface.
// 1 when found and handled; 0 when nothing was due, the thread has ended or
// the movie ended without the frame.
int FetchTheoraFrame(TheoraDecoder* decoder, int wantImage, int wantSurface);
