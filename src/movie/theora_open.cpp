// Opening and closing a Theora decoder: recognising the file, the three
// header packets, the page index over the whole file, the frame outputs.
#include <climits>
#include <cstring>
#include <new>

#include "movie/movie_budget.h"
#include "movie/movie_host.h"
#include "movie/theora_decoder.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

namespace {

constexpr int kIndexStep = 1000;

// The largest picture the outputs are made for: the frame image's bytes
// must fit the tracked allocator's 32-bit size, which also bounds every
// plane copy of the stock.
bool IsUsableFrameSize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    return static_cast<std::uint64_t>(width) * height * 4 <= TRACKED_MAX_SIZE / 2;
}

template <class T>
T* GrowTracked(T* block, std::int32_t* capacity) {
    auto* grown =
        static_cast<T*>(TrackedRealloc(block, static_cast<std::size_t>(*capacity + kIndexStep) * sizeof(T)));
    if (grown) *capacity += kIndexStep;
    return grown;
}

// One pass over every page of the file: an entry for each page whose intake
// completes at least one frame packet, and a key-frame flag for each frame.
// -1 when an array could not be enlarged (logged).
int IndexTheoraPages(TheoraDecoder* d) {
    long long runningOffset = 0, lastPageOffset = 0;
    bool newPage = false;
    for (;;) {
        const int got = ogg_stream_packetout(&d->StreamState, &d->Packet);
        if (got < 0) continue;  // a gap is reported once; the next packet follows
        if (got == 0) {
            if (ogg_sync_pageout(&d->SyncState, &d->Page) > 0) {
                lastPageOffset = runningOffset;
                runningOffset += d->Page.header_len + d->Page.body_len;
                newPage = true;
                ogg_stream_pagein(&d->StreamState, &d->Page);
            } else if (ReadTheoraStreamData(d, THEORA_READ_BYTES) == 0) {
                return 0;
            }
            continue;
        }
        const int key = theora_packet_iskeyframe(&d->Packet);
        if (key < 0) continue;  // a header packet
        if (d->FrameCount >= INT_MAX || lastPageOffset > INT_MAX) return 0;
        if (newPage) {
            if (d->PageIndexCount == d->PageIndexCapacity) {
                auto* grown = GrowTracked(d->PageIndex, &d->PageIndexCapacity);
                if (!grown) return WriteLog("Theora ページ情報格納用メモリの確保に失敗しました\n");
                d->PageIndex = grown;
            }
            d->PageIndex[d->PageIndexCount++] = {static_cast<std::int32_t>(lastPageOffset),
                                                 static_cast<std::int32_t>(d->FrameCount), 0, 0};
            newPage = false;
        }
        if (d->FrameCount == d->KeyFrameMapCapacity) {
            auto* grown = GrowTracked(d->KeyFrameMap, &d->KeyFrameMapCapacity);
            if (!grown) return WriteLog("Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
            d->KeyFrameMap = grown;
        }
        TheoraPageIndexEntry& last = d->PageIndex[d->PageIndexCount - 1];
        d->KeyFrameMap[d->FrameCount] = key == 1 ? 1 : 0;
        if (key == 1) last.HasKeyFrame = 1;
        ++d->FrameCount;
        ++last.Frames;
    }
}

TheoraDecoder* FailOpen(TheoraDecoder* d, const char* text) {
    if (text) WriteLog(text);
    CloseTheoraMovie(d);
    return nullptr;
}

}  // namespace

int ReadTheoraStreamData(TheoraDecoder* d, int byteCount) {
    if (byteCount <= 0) return 0;
    char* buffer = ogg_sync_buffer(&d->SyncState, byteCount);
    if (!buffer) return 0;
    int got = d->FileFunctions.Read(buffer, 1, byteCount, d->FileHandle);
    // A failed read (-1) hands nothing to the sync layer.
    if (got < 0) got = 0;
    if (got > byteCount) got = byteCount;
    ogg_sync_wrote(&d->SyncState, got);
    return got;
}

int ReadTheoraHeaders(TheoraDecoder* d) {
    // The Theora stream among the beginning-of-stream pages that precede the
    // first page of any other kind.
    bool searching = true;
    while (searching) {
        if (ogg_sync_pageout(&d->SyncState, &d->Page) <= 0) {
            if (ReadTheoraStreamData(d, THEORA_READ_BYTES) == 0) break;
            continue;
        }
        if (!ogg_page_bos(&d->Page)) {
            ogg_stream_pagein(&d->StreamState, &d->Page);
            break;
        }
        ogg_stream_state candidate;
        ogg_stream_init(&candidate, ogg_page_serialno(&d->Page));
        ogg_stream_pagein(&candidate, &d->Page);
        if (ogg_stream_packetout(&candidate, &d->Packet) == 1 &&
            theora_decode_header(&d->Info, &d->Comment, &d->Packet) == 0) {
            d->SerialNumber = static_cast<std::uint32_t>(ogg_page_serialno(&d->Page));
            d->HeaderCount = 1;
            d->StreamState = candidate;
            searching = false;
        } else {
            ogg_stream_clear(&candidate);
        }
    }
    // The other two headers; the stream must go on after the last one.
    while (d->HeaderCount < 3) {
        while (d->HeaderCount < 3) {
            const int got = ogg_stream_packetout(&d->StreamState, &d->Packet);
            if (got == 0) break;
            if (got < 0 || theora_decode_header(&d->Info, &d->Comment, &d->Packet) != 0) return -1;
            ++d->HeaderCount;
        }
        if (ogg_sync_pageout(&d->SyncState, &d->Page) > 0)
            ogg_stream_pagein(&d->StreamState, &d->Page);
        else if (ReadTheoraStreamData(d, THEORA_READ_BYTES) == 0)
            return -1;
    }
    return 1;
}

TheoraDecoder* OpenTheoraMovie(const FileAccessFunctions* files, int fileHandle, int stockSize,
                               bool* overLimit) {
    if (overLimit) *overLimit = false;
    char magic[4] = {};
    if (files->Read(magic, 1, 4, fileHandle) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    files->Seek(fileHandle, 0, SEEK_FROM_START);
    if (stockSize < 1) return nullptr;

    void* memory = TrackedAllocZero(sizeof(TheoraDecoder));
    if (!memory) return WriteLog("Theora ムービーデコード処理用のメモリ確保に失敗しました\n"), nullptr;
    auto* d = new (memory) TheoraDecoder();
    d->HeaderCount = 0;
    d->RequestedFrame.store(-1, std::memory_order_release);
    d->FetchSlot.store(-1, std::memory_order_release);
    ogg_sync_init(&d->SyncState);
    theora_info_init(&d->Info);
    theora_comment_init(&d->Comment);
    d->FileFunctions = *files;
    d->FileHandle = fileHandle;

    if (ReadTheoraHeaders(d) != 1) return FailOpen(d, nullptr);
    // Sizes and rates that would overflow the outputs or divide by zero are
    // refused like a stream that is not Theora.
    if (!IsUsableFrameSize(d->Info.width, d->Info.height) || d->Info.fps_numerator == 0 ||
        d->Info.fps_denominator == 0)
        return FailOpen(d, nullptr);
    // Everything the picture size scales must fit the movie's memory limit,
    // checked from the header before any of it is made: the decoder, the
    // frame image and at least one stocked frame; the YUV surface only when
    // there is room for it too.
    const std::uint64_t limit = MovieMemoryLimit;
    const TheoraMovieMemory need = TheoraMovieMemoryOf(d->Info.width, d->Info.height, d->Info.pixelformat);
    const std::uint64_t least = need.Decoder + need.FrameImage + need.StockSlot;
    if (least > limit) {
        if (overLimit) *overLimit = true;
        char text[256];
        return FailOpen(d, FormatMovieOverMemoryLimit(text, sizeof text, "Theora ", d->Info.width,
                                                      d->Info.height, least, "\n"));
    }
    d->YuvSurfaceFits = least + need.YuvSurface <= limit ? 1 : 0;

    d->PauseRequest.store(1, std::memory_order_release);
    d->State.store(THEORA_STATE_IDLE, std::memory_order_release);
    d->WakeThread = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    d->FrameNews = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!d->WakeThread || !d->FrameNews)
        return FailOpen(d, "Theora ムービーデコード用スレッドの作成に失敗しました\n");
    d->ThreadHandle = CreateThread(nullptr, 0, TheoraDecodeThread, d, 0, &d->ThreadId);
    if (!d->ThreadHandle) return FailOpen(d, "Theora ムービーデコード用スレッドの作成に失敗しました\n");

    if (theora_decode_init(&d->CodecState, &d->Info) != 0) return FailOpen(d, nullptr);
    d->CodecReady = 1;
    ogg_sync_reset(&d->SyncState);
    ogg_stream_reset(&d->StreamState);
    d->FileFunctions.Seek(d->FileHandle, 0, SEEK_FROM_START);

    d->PageIndex =
        static_cast<TheoraPageIndexEntry*>(TrackedAlloc(kIndexStep * sizeof(TheoraPageIndexEntry)));
    if (!d->PageIndex) return FailOpen(d, "Theora ページ情報格納用メモリの確保に失敗しました\n");
    d->PageIndexCapacity = kIndexStep;
    d->PageIndexCount = 0;
    d->KeyFrameMap = static_cast<std::uint8_t*>(TrackedAlloc(kIndexStep));
    if (!d->KeyFrameMap) return FailOpen(d, "Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
    d->KeyFrameMapCapacity = kIndexStep;
    d->FrameCount = 0;

    if (IndexTheoraPages(d) != 0) return FailOpen(d, nullptr);
    // A stream without frames has nothing to seek to.
    if (d->FrameCount == 0) return FailOpen(d, nullptr);
    d->PageIndex[0].FilePosition = 0;

    CreateTheoraOverlaySurface(d);
    if (CreateXrgb32GraphImage(static_cast<int>(d->Info.width), static_cast<int>(d->Info.height),
                               &d->FrameImage) != 0)
        return FailOpen(d, "Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");

    // As many frames stocked ahead as the limit leaves room for (one at the
    // least, which the check above made sure of).
    const std::uint64_t room = limit - need.Decoder - need.FrameImage - (d->YuvSurface ? need.YuvSurface : 0);
    if (static_cast<std::uint64_t>(stockSize) > room / need.StockSlot)
        stockSize = static_cast<int>(room / need.StockSlot);
    d->FrameStock = static_cast<TheoraFrameStockEntry*>(
        TrackedAllocZero(static_cast<std::size_t>(stockSize) * sizeof(TheoraFrameStockEntry)));
    if (!d->FrameStock)
        return FailOpen(d, "Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
    for (int i = 0; i < stockSize; ++i) new (&d->FrameStock[i]) TheoraFrameStockEntry();
    d->FrameStockSize = stockSize;

    SeekTheoraFrame(d, 0);
    FetchTheoraFrame(d, 1, 1);
    return d;
}

void CreateTheoraOverlaySurface(TheoraDecoder* d) {
    const MovieHost& host = GetMovieHost();
    if (d->YuvSurface) {
        host.ReleaseYuvSurface(d->YuvSurface);
        d->YuvSurface = nullptr;
    }
    if (!host.GetDirectDrawObject() || !d->YuvSurfaceFits) return;
    for (DWORD code : {FOURCC_YV12, FOURCC_YUY2, FOURCC_UYVY}) {
        d->YuvFourCC = code;
        d->YuvSurface =
            host.CreateYuvSurface(static_cast<int>(d->Info.width), static_cast<int>(d->Info.height), code);
        if (d->YuvSurface) return;
    }
    d->YuvFourCC = 0;
}

int CloseTheoraMovie(TheoraDecoder* d) {
    if (d->ThreadHandle) {
        d->ExitRequest.store(1, std::memory_order_release);
        WakeTheoraThread(d);
        // State 3 is the thread's last touch of the record; the thread's own
        // end follows it at once, and waiting for that too keeps no thread
        // running past its movie.
        while (d->State.load(std::memory_order_acquire) != THEORA_STATE_ENDED)
            WaitForSingleObject(d->ThreadHandle, 1);
        WaitForSingleObject(d->ThreadHandle, INFINITE);
        CloseHandle(d->ThreadHandle);
        d->ThreadHandle = nullptr;
    }
    for (HANDLE* event : {&d->WakeThread, &d->FrameNews}) {
        if (*event) CloseHandle(*event);
        *event = nullptr;
    }
    if (d->FrameStock) {
        for (int i = 0; i < d->FrameStockSize; ++i) {
            TheoraFrameStockEntry& slot = d->FrameStock[i];
            TrackedFree(slot.YPlane);
            TrackedFree(slot.UPlane);
            TrackedFree(slot.VPlane);
            slot.~TheoraFrameStockEntry();
        }
        TrackedFree(d->FrameStock);
        d->FrameStock = nullptr;
    }
    if (d->YuvSurface) {
        GetMovieHost().ReleaseYuvSurface(d->YuvSurface);
        d->YuvSurface = nullptr;
    }
    TrackedFree(d->PageIndex);
    TrackedFree(d->KeyFrameMap);
    DisposeGraphImage(&d->FrameImage);
    ogg_stream_clear(&d->StreamState);
    if (d->CodecReady) theora_clear(&d->CodecState);
    theora_comment_clear(&d->Comment);
    theora_info_clear(&d->Info);
    ogg_sync_clear(&d->SyncState);
    d->~TheoraDecoder();
    TrackedFree(d);
    return 0;
}

GraphImage* GetTheoraFrameImage(TheoraDecoder* d) { return &d->FrameImage; }
IDirectDrawSurface7* GetTheoraOverlaySurface(TheoraDecoder* d) { return d->YuvSurface; }

int GetTheoraMovieInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
    info->FramesPerSecond =
        static_cast<double>(d->Info.fps_numerator) / static_cast<double>(d->Info.fps_denominator);
    info->FrameCount = static_cast<std::int32_t>(d->FrameCount);
    info->Width = static_cast<std::int32_t>(d->Info.width);
    info->Height = static_cast<std::int32_t>(d->Info.height);
    return 0;
}

int GetTheoraRequestedFrame(TheoraDecoder* d) { return d->RequestedFrame.load(std::memory_order_acquire); }
