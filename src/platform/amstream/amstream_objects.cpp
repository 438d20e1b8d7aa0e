// The multimedia stream objects: a filter graph, a multimedia stream over
// one file, its video stream and the stream samples that render frames into
// DirectDraw surfaces. Every object shares one stream core, so the player
// may release them in any order.
#include <memory>
#include <optional>
#include <string>

#include "platform/amstream/amstream.h"
#include "platform/amstream/media_clock.h"
#include "platform/amstream/media_source.h"
#include "platform/amstream/movie_audio.h"
#include "platform/files/path_model.h"

// The layer's own identifiers for the classes and interfaces it implements.
const CLSID CLSID_FilterGraph = {
    0x4D6F7276, 0x0101, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x01}};
const CLSID CLSID_AMMultiMediaStream = {
    0x4D6F7276, 0x0102, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x02}};
const IID IID_IGraphBuilder = {0x4D6F7276, 0x0103, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x03}};
const IID IID_IMediaControl = {0x4D6F7276, 0x0104, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x04}};
const IID IID_IMediaSeeking = {0x4D6F7276, 0x0105, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x05}};
const IID IID_IBasicAudio = {0x4D6F7276, 0x0106, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x06}};
const IID IID_IMultiMediaStream = {
    0x4D6F7276, 0x0107, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x07}};
const IID IID_IAMMultiMediaStream = {
    0x4D6F7276, 0x0108, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x08}};
const IID IID_IMediaStream = {0x4D6F7276, 0x0109, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x09}};
const IID IID_IAMMediaStream = {0x4D6F7276, 0x010A, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0A}};
const IID IID_IDirectDrawMediaStream = {
    0x4D6F7276, 0x010B, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0B}};
const IID IID_IStreamSample = {0x4D6F7276, 0x010C, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0C}};
const IID IID_IDirectDrawStreamSample = {
    0x4D6F7276, 0x010D, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0D}};
const GUID MSPID_PrimaryVideo = {
    0x4D6F7276, 0x010E, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0E}};
const GUID MSPID_PrimaryAudio = {
    0x4D6F7276, 0x010F, 0x5353, {0x74, 0x72, 0x65, 0x61, 0x6D, 0x00, 0x00, 0x0F}};

namespace morvel::platform::amstream {
namespace {

// Returned for calls out of order: a second Initialize, adding a stream or opening a file before
// Initialize, a second OpenFile, or a state change or seek before a file is open.
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// Sound decoded ahead of what the voice has played.
constexpr int kSoundAheadMilliseconds = 500;

// The state every object of one multimedia stream shares. All of it is used
// on the thread that calls the objects; the timer's thread only signals.
struct StreamCore {
    // Drops the DirectDraw reference taken in AddMediaStream. The core is shared by the stream,
    // its video stream and every sample, so this runs only after the last of them is released.
    ~StreamCore() {
        if (directDraw) directDraw->Release();
    }

    // Clock ticks are multiplied by 10 to reach 100-nanosecond stream time. Example: position
    // 20,000,000 (2 s) and 500,000 ticks since runClock give 25,000,000 (2.5 s). While stopped the
    // frozen position is returned.
    STREAM_TIME Now() const { return running ? position + (MediaClockNow() - runClock) * 10 : position; }

    // Sound is topped up before the clock is sampled, so the voice starts with data queued. A held
    // update is rescheduled on the new clock: with heldTime 30,000,000 and position 25,000,000 its
    // deadline is runClock + 500,000 ticks.
    void Run() {
        if (running) return;
        PumpSound();
        runClock = MediaClockNow();
        running = true;
        if (voice) voice->Run(true);
        // An update that fell due while stopped is signalled on the new clock.
        if (heldEvent) {
            Timer().Schedule(heldEvent, runClock + (heldTime - position) / 10);
            heldEvent = nullptr;
        }
    }

    // Position is frozen before running is cleared, because Now() reads running. A pending signal
    // is kept as the held event and cancelled, so Run can reschedule it relative to the new clock
    // instead of letting it fire while stopped. Pause and Stop both land here, so stopping never
    // rewinds.
    void Stop() {
        if (!running) return;
        position = Now();
        running = false;
        if (voice) voice->Run(false);
        if (timer && timer->Pending()) {
            heldEvent = pendingEvent;
            heldTime = pendingTime;
            timer->Cancel();
        }
    }

    // Works whether running or not; running is left as it is. Negative times clamp to 0. Queued
    // sound, any pending and any held signal are discarded, so an update outstanding across a seek
    // is never signalled. Clearing ended lets updates resume after the end was reached. Resetting
    // position and runClock together makes Now() equal the seek time at once.
    void SeekTo(STREAM_TIME time) {
        if (time < 0) time = 0;
        if (source) source->Seek(time);
        if (voice) voice->Clear();
        if (timer) timer->Cancel();
        heldEvent = nullptr;
        ended = false;
        position = time;
        runClock = MediaClockNow();
        PumpSound();
    }

    // Keeps about 500 ms of sound decoded ahead of playback. At 44100 Hz the target is 22050
    // frames; with 10000 already ahead, 12050 more are decoded before the voice is pumped. Does
    // nothing without both a source and a voice.
    void PumpSound() {
        if (!source || !voice) return;
        const std::int64_t wanted = static_cast<std::int64_t>(voice->Rate()) * kSoundAheadMilliseconds / 1000;
        const std::int64_t ahead = voice->FramesAhead();
        if (ahead < wanted) source->DecodeAudioAhead(static_cast<int>(wanted - ahead));
        voice->Pump();
    }

    // The timer is made on first use, so a null timer means nothing was ever scheduled; Stop,
    // SeekTo and Update test for null before touching it.
    MediaTimer& Timer() {
        if (!timer) timer = std::make_unique<MediaTimer>();
        return *timer;
    }

    // Signals the event when the stream reaches `time`.
    void SignalAt(HANDLE event, STREAM_TIME time) {
        // The event and time are recorded so Stop can hold them. The deadline converts the
        // remaining stream time to clock ticks: time 25,400,000 with position 25,000,000 is 40,000
        // ticks after runClock.
        pendingEvent = event;
        pendingTime = time;
        Timer().Schedule(event, runClock + (time - position) / 10);
    }

    // Set once by Initialize; AddMediaStream and OpenFile refuse to run before it.
    bool initialized = false;
    // Only records the request; the voice is made in OpenFile, so audio added after the file is
    // open is never heard.
    bool wantAudio = false;
    bool hasVideoStream = false;
    // Holds the reference from AddMediaStream's QueryInterface, released in the destructor.
    IDirectDraw7* directDraw = nullptr;  // where the stream makes its own surfaces
    // Null until OpenFile succeeds; most operations refuse to act without it.
    std::unique_ptr<MediaSource> source;
    // Present only when audio was requested, the file has audio and the voice could be made.
    std::unique_ptr<MovieAudioVoice> voice;
    std::unique_ptr<MediaTimer> timer;
    bool running = false;
    // Set when no further video frame comes; only SeekTo clears it.
    bool ended = false;
    STREAM_TIME position = 0;  // the stream time at runClock (or where it stands)
    // Clock reading at which position was last fixed, by Run or SeekTo.
    std::int64_t runClock = 0;
    HANDLE pendingEvent = nullptr;
    STREAM_TIME pendingTime = 0;
    HANDLE heldEvent = nullptr;  // an update still pending when the stream stopped
    STREAM_TIME heldTime = 0;
};

// Reference counting shared by the objects; QueryInterface is each object's.
template <class... Interfaces>
class Object : public Interfaces... {
public:
    // Virtual, so Release's delete destroys the full derived object.
    virtual ~Object() = default;
    ULONG AddRef() override { return ++refs_; }
    // Deletes the object when the last reference goes.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // AddRef comes before the pointer is stored. The caller casts to the requested base first, so
    // with several interfaces the pointer handed out is that base's subobject.
    template <class Interface>
    HRESULT Hand(Interface* face, void** object) {
        AddRef();
        *object = face;
        return S_OK;
    }

private:
    // Starts at 1: the creator owns the first reference, which HandOut gives up.
    ULONG refs_ = 1;
};

// Clears the out pointer before reporting failure.
HRESULT NoInterface(void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
}

// ------------------------------------------------------------ filter graph
class FilterGraph final : public Object<IGraphBuilder, IMediaControl, IMediaSeeking, IBasicAudio> {
public:
    // IUnknown is answered with the IGraphBuilder pointer.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder)
            return Hand(static_cast<IGraphBuilder*>(this), object);
        if (iid == IID_IMediaControl) return Hand(static_cast<IMediaControl*>(this), object);
        if (iid == IID_IMediaSeeking) return Hand(static_cast<IMediaSeeking*>(this), object);
        if (iid == IID_IBasicAudio) return Hand(static_cast<IBasicAudio*>(this), object);
        return NoInterface(object);
    }
    // Run, Pause and Stop act on the multimedia stream initialised with this graph. When there is
    // none, or it is gone, they do nothing yet still return S_OK.
    HRESULT Run() override {
        return Control([](StreamCore& c) { c.Run(); });
    }
    HRESULT Pause() override {
        return Control([](StreamCore& c) { c.Stop(); });
    }
    HRESULT Stop() override {
        return Control([](StreamCore& c) { c.Stop(); });
    }

    // Weak, so the graph never keeps the stream's state alive on its own.
    std::weak_ptr<StreamCore> core;  // the multimedia stream initialised on this graph

private:
    template <class Action>
    HRESULT Control(Action action) {
        if (auto c = core.lock()) action(*c);
        return S_OK;
    }
};

// ---------------------------------------------------------- stream sample
MediaPixelFormat FormatOf(const DDPIXELFORMAT& f) {
    MediaPixelFormat m;
    if (f.dwFlags & DDPF_FOURCC) {
        m.bitsPerPixel = 16;
        m.fourCC = f.dwFourCC;
        return m;
    }
    m.bitsPerPixel = static_cast<int>(f.dwRGBBitCount);
    m.redMask = f.dwRBitMask;
    m.greenMask = f.dwGBitMask;
    m.blueMask = f.dwBBitMask;
    return m;
}

// Holds the shared core, so the stream state stays valid however late the sample is released. It
// also keeps two references to one surface, through both interfaces.
class StreamSample final : public Object<IDirectDrawStreamSample> {
public:
    StreamSample(std::shared_ptr<StreamCore> core, IDirectDrawSurface* surface, IDirectDrawSurface7* surface7,
                 const RECT& rect, const MediaPixelFormat& format)
        : core_(std::move(core)), surface_(surface), surface7_(surface7), rect_(rect), format_(format) {}
    // The timer belongs to the stream, not the sample, so releasing a sample cancels whichever
    // update is pending.
    ~StreamSample() override {
        if (core_->timer) core_->timer->Cancel();
        surface7_->Release();
        surface_->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStreamSample || iid == IID_IDirectDrawStreamSample)
            return Hand(static_cast<IDirectDrawStreamSample*>(this), object);
        return NoInterface(object);
    }

    // Either out argument may be null; a returned surface carries a reference the caller must
    // release.
    HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override {
        if (surface) {
            surface_->AddRef();
            *surface = surface_;
        }
        if (rect) *rect = rect_;
        return S_OK;
    }

    // Flags and the APC are ignored; only the event matters. While a signal is pending on the
    // stream's one timer, any further update gets MS_E_BUSY. Once the end is reached,
    // MS_S_ENDOFSTREAM repeats until a seek.
    HRESULT Update(DWORD, HANDLE event, PAPCFUNC, DWORD_PTR) override {
        StreamCore& c = *core_;
        if (!c.source) return MS_E_NOSTREAM;
        if (!c.running) return MS_E_NOTRUNNING;
        if (c.timer && c.timer->Pending()) return MS_E_BUSY;
        if (c.ended) return MS_S_ENDOFSTREAM;
        // Sound is topped up before the next frame is decoded, keeping audio ahead of video.
        c.PumpSound();
        STREAM_TIME time = 0;
        if (!c.source->NextVideoFrame(&time)) {
            c.ended = true;
            return MS_S_ENDOFSTREAM;
        }
        // The frame goes into the surface now; the caller reads the surface
        // only once the update has completed. A surface that cannot be locked
        // (lost) misses the frame, and the stream goes on.
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (surface7_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) == DD_OK) {
            // Offset of the target rectangle. With top 8, left 16, pitch 2560 and 32 bits, the
            // frame starts 8·2560 + 16·4 = 20544 bytes in.
            auto* pixels = static_cast<std::uint8_t*>(desc.lpSurface) + rect_.top * desc.lPitch +
                           rect_.left * (format_.bitsPerPixel / 8);
            c.source->WriteFrame(pixels, desc.lPitch, rect_.right - rect_.left, rect_.bottom - rect_.top,
                                 format_);
            surface7_->Unlock(nullptr);
        }
        // A frame already due, or late, completes at once; frames are never skipped.
        if (time <= c.Now()) return S_OK;
        if (!event) {
            // A synchronous update waits for its frame.
            while (c.Now() < time) Sleep(1);
            return S_OK;
        }
        // The frame is already in the surface; only its completion waits for the event.
        c.SignalAt(event, time);
        return MS_S_PENDING;
    }

private:
    std::shared_ptr<StreamCore> core_;
    IDirectDrawSurface* surface_;
    IDirectDrawSurface7* surface7_;
    RECT rect_;
    MediaPixelFormat format_;
};

// ----------------------------------------------------------- video stream
class VideoStream final : public Object<IAMMediaStream, IDirectDrawMediaStream> {
public:
    explicit VideoStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMediaStream || iid == IID_IAMMediaStream)
            return Hand(static_cast<IAMMediaStream*>(this), object);
        if (iid == IID_IDirectDrawMediaStream)
            return Hand(static_cast<IDirectDrawMediaStream*>(this), object);
        return NoInterface(object);
    }

    // Fills current and desired identically, keeping each record's dwSize. Before a file is open
    // the size is 0×0 and MS_E_NOSTREAM is returned, though the records are still filled.
    HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                      DWORD* flags) override {
        for (DDSURFACEDESC* d : {current, desired}) {
            if (!d) continue;
            const DWORD size = d->dwSize;
            *d = DDSURFACEDESC{};
            d->dwSize = size;
            d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            d->dwWidth = static_cast<DWORD>(core_->source ? core_->source->Width() : 0);
            d->dwHeight = static_cast<DWORD>(core_->source ? core_->source->Height() : 0);
            d->ddpfPixelFormat = OwnFormat();
            d->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        }
        if (palette) *palette = nullptr;
        if (flags) *flags = 0;
        return core_->source ? S_OK : MS_E_NOSTREAM;
    }

    // A given surface must also answer IDirectDrawSurface7; it gains a second reference the sample
    // keeps. A null surface gets one made by the stream. A missing rectangle means the whole
    // surface. A rectangle that is empty or outside the surface is rejected before the pixel
    // format is judged: on 640×480, {0,0,640,481} fails with E_INVALIDARG. On any failure both
    // references are dropped; on success the sample takes them over.
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD,
                         IDirectDrawStreamSample** sample) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        StreamCore& c = *core_;
        if (!c.source || !c.source->HasVideo()) return MS_E_NOSTREAM;
        IDirectDrawSurface7* surface7 = nullptr;
        if (surface) {
            if (FAILED(surface->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&surface7))))
                return E_NOINTERFACE;
            surface->AddRef();
        } else if (!MakeOwnSurface(&surface, &surface7)) {
            return DDERR_OUTOFMEMORY;
        }
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        surface7->GetSurfaceDesc(&desc);
        const MediaPixelFormat format = FormatOf(desc.ddpfPixelFormat);
        const RECT whole = {0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
        const RECT area = rect ? *rect : whole;
        const bool inside = area.left >= 0 && area.top >= 0 && area.left < area.right &&
                            area.top < area.bottom && area.right <= whole.right &&
                            area.bottom <= whole.bottom;
        if (!inside || !MediaSource::CanWrite(format)) {
            surface7->Release();
            surface->Release();
            return inside ? DDERR_INVALIDPIXELFORMAT : E_INVALIDARG;
        }
        *sample = new StreamSample(core_, surface, surface7, area, format);
        return S_OK;
    }

private:
    // 32-bit RGB: red in bits 16–23, green in bits 8–15, blue in bits 0–7.
    static DDPIXELFORMAT OwnFormat() { return MakeRgbPixelFormat(32, 0x00FF0000, 0x0000FF00, 0x000000FF); }

    // A 32-bit surface of the video's size in system memory, made through
    // the DirectDraw object the stream was given.
    bool MakeOwnSurface(IDirectDrawSurface** surface, IDirectDrawSurface7** surface7) {
        StreamCore& c = *core_;
        if (!c.directDraw) return false;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = static_cast<DWORD>(c.source->Width());
        desc.dwHeight = static_cast<DWORD>(c.source->Height());
        desc.ddpfPixelFormat = OwnFormat();
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        if (c.directDraw->CreateSurface(&desc, surface7, nullptr) != DD_OK) return false;
        if (FAILED((*surface7)->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(surface)))) {
            (*surface7)->Release();
            return false;
        }
        return true;
    }

    std::shared_ptr<StreamCore> core_;
};

// ------------------------------------------------------ multimedia stream
class MultiMediaStream final : public Object<IAMMultiMediaStream> {
public:
    // The core is made with the stream, before Initialize.
    MultiMediaStream() : core_(std::make_shared<StreamCore>()) {}
    // Releases only the stream's own references. The core survives while any video stream or
    // sample still holds it.
    ~MultiMediaStream() override {
        if (video_) video_->Release();
        if (graph_) graph_->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMultiMediaStream || iid == IID_IAMMultiMediaStream)
            return Hand(static_cast<IAMMultiMediaStream*>(this), object);
        return NoInterface(object);
    }

    // Only reading streams are accepted, and only once. A graph must be this layer's FilterGraph:
    // it is given a weak link to the core and kept referenced. With a null graph there is no media
    // control for the stream.
    HRESULT Initialize(STREAM_TYPE type, DWORD, IGraphBuilder* graph) override {
        if (type != STREAMTYPE_READ) return E_INVALIDARG;
        if (core_->initialized) return E_UNEXPECTED;
        if (graph) {
            auto* ours = dynamic_cast<FilterGraph*>(graph);
            if (!ours) return E_INVALIDARG;
            ours->core = core_;
            graph->AddRef();
            graph_ = graph;
        }
        core_->initialized = true;
        return S_OK;
    }

    // Video needs an object answering IDirectDraw7 and can be added only once. The stream keeps
    // the creation reference and the caller gets an extra one if asked. Audio must ask for the
    // default renderer and pass no object; no stream object is returned for it. Purposes other
    // than these two are refused.
    HRESULT AddMediaStream(IUnknown* streamObject, const GUID* purpose, DWORD flags,
                           IMediaStream** added) override {
        if (added) *added = nullptr;
        if (!core_->initialized || !purpose) return E_UNEXPECTED;
        if (*purpose == MSPID_PrimaryVideo) {
            if (video_ || !streamObject) return E_INVALIDARG;
            IDirectDraw7* directDraw = nullptr;
            if (FAILED(streamObject->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&directDraw))))
                return E_NOINTERFACE;
            core_->directDraw = directDraw;
            video_ = new VideoStream(core_);
            if (added) {
                video_->AddRef();
                *added = static_cast<IAMMediaStream*>(video_);
            }
            return S_OK;
        }
        if (*purpose == MSPID_PrimaryAudio) {
            if (!(flags & AMMSF_ADDDEFAULTRENDERER) || streamObject) return E_INVALIDARG;
            core_->wantAudio = true;
            return S_OK;
        }
        return MS_E_PURPOSEID;
    }

    // Opens one file per stream.
    HRESULT OpenFile(LPCWSTR path, DWORD) override {
        if (!core_->initialized || !path) return E_UNEXPECTED;
        if (core_->source) return E_UNEXPECTED;
        // The first call measures the path in the ANSI code page, terminator included. A
        // 12-character path gives 13 bytes, and the second call fills them.
        const int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return E_INVALIDARG;
        std::string narrow(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_ACP, 0, path, -1, narrow.data(), bytes, nullptr, nullptr);
        // The same names a plain file open resolves: drive Z:, either slash,
        // any letter case; only a file that exists opens.
        const std::optional<ResolvedPath> resolved = ResolveWindowsPath(narrow.c_str());
        // A missing file and one the source cannot open give the same error.
        if (!resolved || !resolved->exists) return VFW_E_NOT_FOUND;
        core_->source = MediaSource::Open(resolved->posix);
        if (!core_->source) return VFW_E_NOT_FOUND;
        // When the voice cannot be made, the file still opens, without sound.
        if (core_->wantAudio && core_->source->HasAudio()) {
            core_->voice = MovieAudioVoice::Create();
            if (MovieAudioVoice* voice = core_->voice.get())
                core_->source->SetAudioSink([voice](const std::int16_t* s, int n) { voice->Queue(s, n); },
                                            voice->Rate());
        }
        return S_OK;
    }

    // Only the primary video has a stream object; asking for audio gives MS_E_NOSTREAM.
    HRESULT GetMediaStream(REFGUID purpose, IMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        if (!(purpose == MSPID_PrimaryVideo) || !video_) return MS_E_NOSTREAM;
        video_->AddRef();
        *stream = static_cast<IAMMediaStream*>(video_);
        return S_OK;
    }

    HRESULT GetState(STREAM_STATE* state) override {
        if (!state) return E_POINTER;
        *state = core_->running ? STREAMSTATE_RUN : STREAMSTATE_STOP;
        return S_OK;
    }

    // Any state other than STREAMSTATE_RUN stops the stream.
    HRESULT SetState(STREAM_STATE state) override {
        if (!core_->source) return E_UNEXPECTED;
        if (state == STREAMSTATE_RUN)
            core_->Run();
        else
            core_->Stop();
        return S_OK;
    }

    // Works before a file is open; it then reports 0.
    HRESULT GetTime(STREAM_TIME* time) override {
        if (!time) return E_POINTER;
        *time = core_->Now();
        return S_OK;
    }

    // Allowed whether running or stopped.
    HRESULT Seek(STREAM_TIME time) override {
        if (!core_->source) return E_UNEXPECTED;
        core_->SeekTo(time);
        return S_OK;
    }

private:
    std::shared_ptr<StreamCore> core_;
    IGraphBuilder* graph_ = nullptr;
    VideoStream* video_ = nullptr;
};

// QueryInterface adds a reference on success, and Release drops the one the object was made with.
// For an unknown interface the count reaches zero, the object is deleted and the out pointer is
// null.
template <class Made>
HRESULT HandOut(Made* made, REFIID iid, void** object) {
    const HRESULT result = made->QueryInterface(iid, object);
    made->Release();
    return result;
}

}  // namespace
}  // namespace morvel::platform::amstream

using namespace morvel::platform::amstream;

HRESULT CreateFilterGraphObject(REFIID interfaceId, void** object) {
    return HandOut(new FilterGraph, interfaceId, object);
}

HRESULT CreateMultiMediaStreamObject(REFIID interfaceId, void** object) {
    return HandOut(new MultiMediaStream, interfaceId, object);
}
