// Taking the requested Theora frame out of the stock into the frame image
// (B, G, R, 255 pixels) and the YUV surface.
#include "movie/movie_host.h"
#include "movie/theora_decoder.h"
#include "movie/yuv_convert.h"

namespace {

constexpr auto kAcquire = std::memory_order_acquire;

// The thread wakes the fetch when it stocks a frame or changes its state, so
// these only bound a wait whose wake-up was missed.
constexpr DWORD kSeekWaitMs = 1;
constexpr DWORD kFrameWaitMs = 10;

YuvPlanes PlanesOf(const TheoraFrameStockEntry& slot) {
    return {slot.YPlane,  slot.UPlane,  slot.VPlane,   slot.YWidth,  slot.YHeight,
            slot.YStride, slot.UVWidth, slot.UVHeight, slot.UVStride};
}

// Claims the first valid slot holding the frame; -1 when none does. The
// claim (FetchSlot) and the thread's freeing of a slot are sequentially
// ordered, so either the recheck sees the slot freed or the thread sees the
// claim and leaves the slot alone until it is released.
int ClaimSlot(TheoraDecoder* d, int frame) {
    for (int i = 0; i < d->FrameStockSize; ++i) {
        TheoraFrameStockEntry& slot = d->FrameStock[i];
        if (!slot.Valid.load(kAcquire) || slot.FrameNumber.load(kAcquire) != frame) continue;
        d->FetchSlot.store(i, std::memory_order_seq_cst);
        if (slot.Valid.load(std::memory_order_seq_cst) &&
            slot.FrameNumber.load(std::memory_order_seq_cst) == frame)
            return i;
        d->FetchSlot.store(-1, std::memory_order_release);
    }
    return -1;
}

// The slot's picture into the locked YUV surface, when it fits there.
void CopyToSurface(TheoraDecoder* d, const YuvPlanes& planes, void* pixels, int pitch) {
    const int rowBytes = d->YuvFourCC == FOURCC_YV12 ? planes.YWidth : 2 * planes.YWidth;
    if (planes.YWidth > static_cast<int>(d->Info.width) ||
        planes.YHeight > static_cast<int>(d->Info.height) || pitch < rowBytes)
        return;
    CopyYuvToSurface(planes, d->YuvFourCC, static_cast<std::uint8_t*>(pixels), pitch);
}

}  // namespace

int FetchTheoraFrame(TheoraDecoder* d, int wantImage, int wantSurface) {
    auto surfaceDue = [&] { return wantSurface && !d->SurfaceCurrent && d->YuvSurface; };
    const bool imageDue = wantImage && !d->ImageCurrent;
    if (!surfaceDue() && !imageDue) return 0;

    const int requested = d->RequestedFrame.load(kAcquire);
    int index = -1;
    for (;;) {
        const int state = d->State.load(kAcquire);
        if (state == THEORA_STATE_ENDED) return 0;
        if (state != THEORA_STATE_IDLE && state != THEORA_STATE_DECODING && state != THEORA_STATE_PAUSED) {
            WaitForTheoraNews(d, kSeekWaitMs);  // seeking
            continue;
        }
        index = ClaimSlot(d, requested);
        if (index >= 0) break;
        if (d->EndReached.load(kAcquire) == 1) return 0;
        WaitForTheoraNews(d, kFrameWaitMs);
    }
    const YuvPlanes planes = PlanesOf(d->FrameStock[index]);

    if (surfaceDue()) {
        const MovieHost& host = GetMovieHost();
        for (int attempt = 0; attempt < 3; ++attempt) {
            void* pixels = nullptr;
            int pitch = 0;
            if (d->YuvSurface && host.LockYuvSurface(d->YuvSurface, &pixels, &pitch) == 0) {
                CopyToSurface(d, planes, pixels, pitch);
                host.UnlockYuvSurface(d->YuvSurface);
                d->SurfaceCurrent = 1;
                break;
            }
            CreateTheoraOverlaySurface(d);
        }
    }
    if (wantImage && !d->ImageCurrent) {
        GraphImage& image = d->FrameImage;
        ConvertYuvToBgra(planes, static_cast<std::uint8_t*>(image.Pixels), image.Pitch, image.Width,
                         image.Height);
        d->ImageCurrent = 1;
    }
    d->FetchSlot.store(-1, std::memory_order_release);
    // The thread may be waiting to refill the slot just read.
    WakeTheoraThread(d);
    return 1;
}
