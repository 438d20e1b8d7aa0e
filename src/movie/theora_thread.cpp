// The decode thread of a Theora movie and the two requests the main thread
// steers it with. The thread keeps the frame stock filled from the requested
// frame onward, seeks with the page index and key-frame map the open built,
// and starts over at the beginning of the file after the last frame.
#include <cstdint>

#include "movie/theora_decoder.h"
#include "system/services/memory.h"
#include "system/services/text.h"

namespace {

constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

// Upper bounds of the waits. Every change a waiter waits for comes with a
// wake-up, so these only bound the cost of one that was missed; the 1 ms
// waits are those where the thread retries on its own (paused, the end of
// the file met, no memory for a picture).
constexpr DWORD kRetryWaitMs = 1;
constexpr DWORD kIdleWaitMs = 10;
constexpr DWORD kNewsWaitMs = 10;

// The thread's side of the wake-ups: the main thread may be waiting for a
// frame, a state or the end of a seek.
void TellTheoraMainThread(TheoraDecoder* d) { SetEvent(d->FrameNews); }

void WaitForWake(TheoraDecoder* d, DWORD milliseconds) { WaitForSingleObject(d->WakeThread, milliseconds); }

// The thread is State's only writer once it runs, so a store that changes
// nothing needs no wake-up.
void SetThreadState(TheoraDecoder* d, int state) {
    if (d->State.load(std::memory_order_relaxed) == state) return;
    d->State.store(state, kRelease);
    TellTheoraMainThread(d);
}

void MarkEndReached(TheoraDecoder* d) {
    d->EndReached.store(1, kRelease);
    TellTheoraMainThread(d);
}

bool SlotHoldsFrame(const TheoraDecoder* d, int frame) {
    for (int i = 0; i < d->FrameStockSize; ++i) {
        const TheoraFrameStockEntry& slot = d->FrameStock[i];
        if (slot.Valid.load(kAcquire) && slot.FrameNumber.load(kAcquire) == frame) return true;
    }
    return false;
}

// Freeing is a sequentially ordered store, paired with the fetch's claim of
// a slot (FetchSlot) so that one of the two always sees the other.
void FreeSlot(TheoraFrameStockEntry& slot) { slot.Valid.store(0, std::memory_order_seq_cst); }

void FreeAllSlots(TheoraDecoder* d) {
    for (int i = 0; i < d->FrameStockSize; ++i) FreeSlot(d->FrameStock[i]);
}

// Back to the start of the file and on to frame n of the new pass.
void RestartAtFrame(TheoraDecoder* d, int n) {
    ogg_sync_reset(&d->SyncState);
    ogg_stream_reset(&d->StreamState);
    d->FileFunctions.Seek(d->FileHandle, d->PageIndex[0].FilePosition, SEEK_FROM_START);
    d->DecodedFrame.store(-1, kRelease);
    DecodeTheoraPackets(d, n + 1);
}

void RunSeek(TheoraDecoder* d) {
    SetThreadState(d, THEORA_STATE_SEEKING);
    const int target = d->SeekTarget.load(kAcquire);
    int i = 0;
    while (i < d->PageIndexCount &&
           static_cast<long long>(d->PageIndex[i].FirstFrame) + d->PageIndex[i].Frames <= target)
        ++i;
    if (i == d->PageIndexCount) {
        // No entry holds the target: the seek ends with nothing to show, so
        // a waiting fetch gives up instead of waiting for ever.
        FreeAllSlots(d);
        d->SeekRequest.store(0, kRelease);
        MarkEndReached(d);
        return;
    }
    // Start one entry before the nearest key-frame entry ahead of the
    // target's own page, so the key frame's packet is read whole.
    int e = 0;
    if (i > 0) {
        int k = i - 1;
        while (k > 0 && !d->PageIndex[k].HasKeyFrame) --k;
        e = k > 0 ? k - 1 : 0;
    }
    ogg_sync_reset(&d->SyncState);
    ogg_stream_reset(&d->StreamState);
    d->FileFunctions.Seek(d->FileHandle, d->PageIndex[e].FilePosition, SEEK_FROM_START);
    int first = d->PageIndex[e].FirstFrame;
    if (e != 0) {
        int got = 0;
        while ((got = ogg_sync_pageout(&d->SyncState, &d->Page)) != 1)
            if (got == 0 && ReadTheoraStreamData(d, THEORA_READ_BYTES) == 0) break;
        if (got == 1) {
            // A packet continued from the page before is dropped by the
            // stream state, since its start was not read.
            if (ogg_page_continued(&d->Page)) ++first;
            ogg_stream_pagein(&d->StreamState, &d->Page);
        }
    }
    d->DecodedFrame.store(first - 1, kRelease);
    for (int f = first; f <= target; ++f) DecodeTheoraPackets(d, 1);
    FreeAllSlots(d);
    d->SeekRequest.store(0, kRelease);
    d->DecodedFrame.store(target, kRelease);
    d->EndReached.store(0, kRelease);
    TellTheoraMainThread(d);
}

// Frees the slots that can no longer be asked for: frames behind the
// requested one (except those of the window's part that starts again at
// frame 0), and frames left over from the previous pass of the file.
void DropStaleSlots(TheoraDecoder* d) {
    for (int i = 0; i < d->FrameStockSize; ++i) {
        TheoraFrameStockEntry& slot = d->FrameStock[i];
        if (!slot.Valid.load(kAcquire)) continue;
        const long long r = d->RequestedFrame.load(kAcquire);
        const long long w = r + d->FrameStockSize;
        const long long decoded = d->DecodedFrame.load(kAcquire);
        const long long f = slot.FrameNumber.load(kAcquire);
        bool stale;
        if (f < r)
            stale = !(w >= d->FrameCount && f <= w - d->FrameCount);
        else
            stale = f > decoded && f > w;
        if (stale) FreeSlot(slot);
    }
}

// Reallocates a plane when its size changed; false when memory ran out.
bool PreparePlane(std::uint8_t** plane, std::size_t bytes, bool sizeChanged) {
    if (sizeChanged) {
        TrackedFree(*plane);
        *plane = nullptr;
    }
    if (!*plane) *plane = static_cast<std::uint8_t*>(TrackedAlloc(bytes ? bytes : 1));
    return *plane != nullptr;
}

void CopyPlane(std::uint8_t* dest, int destStride, const unsigned char* source, int sourceStride, int width,
               int height) {
    for (int row = 0; row < height; ++row)
        CopyBytes(dest + static_cast<std::ptrdiff_t>(row) * destStride,
                  source + static_cast<std::ptrdiff_t>(row) * sourceStride, static_cast<std::size_t>(width));
}

int AbsoluteStride(int stride) { return stride < 0 ? -stride : stride; }

// The codec's current picture into a free slot as frame DecodedFrame. False
// when the picture cannot be stocked.
bool StockPicture(TheoraDecoder* d, int index) {
    TheoraFrameStockEntry& slot = d->FrameStock[index];
    yuv_buffer yuv{};
    if (theora_decode_YUVout(&d->CodecState, &yuv) != 0) return false;
    // Rows are copied one by one, so a stride of either sign is stored
    // positive; a plane narrower than its stride would say is refused.
    const int yStride = AbsoluteStride(yuv.y_stride), uvStride = AbsoluteStride(yuv.uv_stride);
    if (!yuv.y || !yuv.u || !yuv.v || yuv.y_width <= 0 || yuv.y_height <= 0 || yuv.uv_width <= 0 ||
        yuv.uv_height <= 0 || yStride < yuv.y_width || uvStride < yuv.uv_width ||
        yuv.y_width > static_cast<int>(d->Info.width) || yuv.y_height > static_cast<int>(d->Info.height) ||
        yuv.uv_width > yuv.y_width || yuv.uv_height > yuv.y_height)
        return false;
    // Never write a slot the fetch is still copying.
    while (d->FetchSlot.load(std::memory_order_seq_cst) == index) WaitForWake(d, kRetryWaitMs);
    const bool yChanged =
        slot.YStride != yStride || slot.YWidth != yuv.y_width || slot.YHeight != yuv.y_height;
    const bool uvChanged =
        slot.UVStride != uvStride || slot.UVWidth != yuv.uv_width || slot.UVHeight != yuv.uv_height;
    slot.YWidth = yuv.y_width;
    slot.YHeight = yuv.y_height;
    slot.YStride = yStride;
    slot.UVWidth = yuv.uv_width;
    slot.UVHeight = yuv.uv_height;
    slot.UVStride = uvStride;
    const std::size_t yBytes = static_cast<std::size_t>(yStride) * static_cast<std::size_t>(yuv.y_height);
    const std::size_t uvBytes = static_cast<std::size_t>(uvStride) * static_cast<std::size_t>(yuv.uv_height);
    if (!PreparePlane(&slot.YPlane, yBytes, yChanged) || !PreparePlane(&slot.UPlane, uvBytes, uvChanged) ||
        !PreparePlane(&slot.VPlane, uvBytes, uvChanged))
        return false;
    CopyPlane(slot.YPlane, yStride, yuv.y, yuv.y_stride, yuv.y_width, yuv.y_height);
    CopyPlane(slot.UPlane, uvStride, yuv.u, yuv.uv_stride, yuv.uv_width, yuv.uv_height);
    CopyPlane(slot.VPlane, uvStride, yuv.v, yuv.uv_stride, yuv.uv_width, yuv.uv_height);
    slot.FrameNumber.store(d->DecodedFrame.load(kAcquire), kRelease);
    slot.Valid.store(1, kRelease);
    TellTheoraMainThread(d);
    return true;
}

// Fills a free slot: the current picture, the next frame, or a jump straight
// to the requested one; `forward` always decodes on. False when nothing was
// stocked (the end of the file, or no memory for the planes), so the cycle
// ends with a longer sleep.
bool FillSlot(TheoraDecoder* d, int index, bool forward) {
    const int decoded = d->DecodedFrame.load(kAcquire);
    const int requested = d->RequestedFrame.load(kAcquire);
    // The first stocking after a seek finds the codec already holding it.
    const bool stockCurrent = !forward && !SlotHoldsFrame(d, decoded) && requested <= decoded;
    if (!stockCurrent) {
        const int n = !SlotHoldsFrame(d, requested) && requested > decoded ? requested - decoded : 1;
        if (static_cast<long long>(decoded) + n < d->FrameCount) {
            if (DecodeTheoraPackets(d, n) == -1) {
                MarkEndReached(d);
                return false;
            }
        } else {
            RestartAtFrame(d, static_cast<int>(decoded + n - d->FrameCount));
        }
    }
    if (StockPicture(d, index)) return true;
    // A picture that cannot be stocked must not leave the fetch waiting.
    MarkEndReached(d);
    return false;
}

// One cycle when not paused and no seek is pending.
void RunStockCycle(TheoraDecoder* d) {
    if (!d->EndReached.load(kAcquire)) DropStaleSlots(d);
    int free = -1;
    for (int i = 0; i < d->FrameStockSize && free < 0; ++i)
        if (!d->FrameStock[i].Valid.load(kAcquire)) free = i;
    bool forward = false;
    if (free < 0) {
        if (SlotHoldsFrame(d, d->RequestedFrame.load(kAcquire))) {
            // Nothing to do until the main thread moves the request on.
            SetThreadState(d, THEORA_STATE_IDLE);
            WaitForWake(d, kIdleWaitMs);
            return;
        }
        // A full stock without the requested frame (a request that went past
        // the end below every stocked frame, or a window that covers the
        // whole movie) would idle for ever: the stock starts afresh and
        // decoding moves on towards the request.
        FreeAllSlots(d);
        free = 0;
        forward = true;
    }
    SetThreadState(d, THEORA_STATE_DECODING);
    // After a stocked frame the next cycle follows at once; after the end of
    // the file (or a picture that found no memory) the thread retries later.
    if (!FillSlot(d, free, forward)) WaitForWake(d, kRetryWaitMs);
}

}  // namespace

DWORD TheoraDecodeThread(LPVOID parameter) {
    auto* d = static_cast<TheoraDecoder*>(parameter);
    for (;;) {
        if (d->ExitRequest.load(kAcquire) == 1) {
            // The last touch of the record: the close frees it once it sees 3.
            d->State.store(THEORA_STATE_ENDED, kRelease);
            ExitThread(0);
        }
        if (d->PauseRequest.load(kAcquire) == 1) {
            SetThreadState(d, THEORA_STATE_PAUSED);
            WaitForWake(d, kRetryWaitMs);
        } else if (d->SeekRequest.load(kAcquire) == 1) {
            RunSeek(d);
        } else {
            RunStockCycle(d);
        }
    }
}

int DecodeTheoraPackets(TheoraDecoder* d, int n) {
    if (n < 1) return 0;
    int decoded = d->DecodedFrame.load(kAcquire);
    // Packets before the last key frame among those about to be read are
    // read but not decoded.
    long long lastKey = -1;
    for (long long f = static_cast<long long>(decoded) + 1; f <= static_cast<long long>(decoded) + n; ++f)
        if (f >= 0 && f < d->FrameCount && d->KeyFrameMap[f]) lastKey = f;
    int key = 0;
    for (int i = 0; i < n;) {
        const int got = ogg_stream_packetout(&d->StreamState, &d->Packet);
        if (got < 0) continue;
        if (got == 0) {
            if (ogg_sync_pageout(&d->SyncState, &d->Page) > 0) {
                ogg_stream_pagein(&d->StreamState, &d->Page);
                continue;
            }
            // A read that brings nothing ends the file too, so a set whose
            // end flag never rises cannot keep the thread here.
            if (d->FileFunctions.Eof(d->FileHandle) != 0 || ReadTheoraStreamData(d, THEORA_READ_BYTES) == 0)
                return -1;
            continue;
        }
        const int packetKey = theora_packet_iskeyframe(&d->Packet);
        if (packetKey < 0) continue;  // a header packet, met again after a restart
        const long long reading = static_cast<long long>(decoded) + 1;
        if (lastKey < 0 || lastKey <= reading) theora_decode_packetin(&d->CodecState, &d->Packet);
        ++decoded;
        d->DecodedFrame.store(decoded, kRelease);
        key = packetKey == 1 ? 1 : 0;
        ++i;
    }
    return key;
}

int SeekTheoraFrame(TheoraDecoder* d, int frame) {
    if (frame == d->RequestedFrame.load(kAcquire)) return 0;
    // A seek still pending runs first, so the paused state seen below is
    // the thread's answer to this request and not an older one.
    while (d->SeekRequest.load(kAcquire) == 1 && d->State.load(kAcquire) != THEORA_STATE_ENDED)
        WaitForTheoraNews(d, kNewsWaitMs);
    d->ImageCurrent = 0;
    d->SurfaceCurrent = 0;
    d->PauseRequest.store(1, kRelease);
    WakeTheoraThread(d);
    for (;;) {
        const int state = d->State.load(kAcquire);
        if (state == THEORA_STATE_PAUSED) break;
        if (state == THEORA_STATE_ENDED) return 0;
        WaitForTheoraNews(d, kNewsWaitMs);
    }
    if (frame < 0) frame = 0;
    if (frame > d->FrameCount - 1) frame = static_cast<int>(d->FrameCount - 1);
    d->RequestedFrame.store(frame, kRelease);
    d->SeekTarget.store(frame, kRelease);
    d->SeekRequest.store(1, kRelease);
    d->PauseRequest.store(0, kRelease);
    WakeTheoraThread(d);
    return 0;
}

int AdvanceTheoraFrame(TheoraDecoder* d, int n) {
    if (n <= 0) return 0;
    long long frame = static_cast<long long>(d->RequestedFrame.load(kAcquire)) + n;
    if (frame >= d->FrameCount) frame -= d->FrameCount;
    // A step of a whole movie or more still lands on a frame of it.
    if (frame >= d->FrameCount) frame %= d->FrameCount;
    d->RequestedFrame.store(static_cast<int>(frame), kRelease);
    d->ImageCurrent = 0;
    d->SurfaceCurrent = 0;
    // An idle thread has room again once the request moves past its frames.
    WakeTheoraThread(d);
    return 0;
}

void WakeTheoraThread(TheoraDecoder* d) { SetEvent(d->WakeThread); }

void WaitForTheoraNews(TheoraDecoder* d, DWORD milliseconds) {
    WaitForSingleObject(d->FrameNews, milliseconds);
}
