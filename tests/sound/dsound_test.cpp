// The DirectSound layer on the test mixer: buffers, locks across the wrap,
// cursors that move with the mixed samples, duplicates, volume, saturation,
// resampling and loops, checked on the mixer's output samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/objbase.h"
#include "platform/window/winuser.h"
#include "sound/sound_test_util.h"

using sound_test::Samples;

namespace {

// Block align is channels times bytes per sample: stereo 16-bit gives 4, so 44,100 Hz gives
// 176,400 bytes a second. Mono 24-bit gives 3, which the refusal cases use to size a 99-byte
// buffer.
WAVEFORMATEX Pcm(int channels, int rate, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

class DirectSoundTest : public ::testing::Test {
protected:
    // mode_ is read here rather than in the constructor body, so a derived fixture's constructor
    // can pick the output before the DirectSound object is made.
    void SetUp() override {
        PlatformSetAudioOutputModeForTest(mode_);
        CoInitialize(nullptr);
        ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                   reinterpret_cast<void**>(&ds_)),
                  S_OK);
        ASSERT_EQ(ds_->Initialize(nullptr), DS_OK);
        ASSERT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
    }
    // Each buffer from Make, and each duplicate pushed by a test, is released before the object
    // that made it, then the device mode is put back for the next test.
    void TearDown() override {
        for (IDirectSoundBuffer* b : buffers_) b->Release();
        if (ds_) ds_->Release();
        CoUninitialize();
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
    }
    // The format is copied to a local so the description points at storage that lives through the
    // call. EXPECT rather than ASSERT is used because gtest's ASSERT macros need a function
    // returning void; on failure this returns null.
    IDirectSoundBuffer* Make(const WAVEFORMATEX& format, DWORD bytes, DWORD flags = DSBCAPS_CTRLVOLUME) {
        WAVEFORMATEX f = format;
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (b) buffers_.push_back(b);
        return b;
    }
    // A lock that runs past the buffer's end comes back in two parts: the first n1 source bytes go
    // to p1 and the rest to p2.
    static void Fill(IDirectSoundBuffer* b, const void* data, DWORD bytes, DWORD offset = 0) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, data, n1);
        if (p2) std::memcpy(p2, static_cast<const char*>(data) + n1, n2);
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // Samples are interleaved 16-bit values, so the byte size is twice the count: 1,000 stereo
    // frames are 2,000 samples and 4,000 bytes.
    IDirectSoundBuffer* MakeFilled(const Samples& s, int channels, int rate) {
        IDirectSoundBuffer* b = Make(Pcm(channels, rate, 16), static_cast<DWORD>(s.size() * 2));
        Fill(b, s.data(), static_cast<DWORD>(s.size() * 2));
        return b;
    }
    // The mixer's output is always stereo 16-bit, so frames times two samples are reserved.
    static Samples Mix(int frames) {
        Samples out(static_cast<std::size_t>(frames) * 2);
        EXPECT_TRUE(PlatformMixSoundForTest(out.data(), frames));
        return out;
    }
    static DWORD Play(IDirectSoundBuffer* b) {
        DWORD play = 0;
        b->GetCurrentPosition(&play, nullptr);
        return play;
    }
    static DWORD Status(IDirectSoundBuffer* b) {
        DWORD status = 0;
        b->GetStatus(&status);
        return status;
    }

    // In manual mode nothing plays until a test calls Mix, so cursors move only by the frames
    // asked for.
    PlatformAudioOutputMode mode_ = PLATFORM_AUDIO_MANUAL;
    IDirectSound* ds_ = nullptr;
    std::vector<IDirectSoundBuffer*> buffers_;
};

TEST_F(DirectSoundTest, ALockAcrossTheEndComesInTwoPartsAndUnlockKeepsBoth) {
    IDirectSoundBuffer* b = Make(Pcm(2, 44100, 16), 400);
    void *p1, *p2;
    DWORD n1, n2;
    // 360 + 100 passes the 400-byte end: 40 bytes to the end, then 60 from the start.
    ASSERT_EQ(b->Lock(360, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 60u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // A whole-buffer lock shows both writes landed: 0 to 59 hold the wrapped part, byte 60 is
    // untouched, and 360 to 399 hold the first part.
    ASSERT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(n2, 0u);
    const auto* bytes = static_cast<const unsigned char*>(p1);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[59], 0x22);
    EXPECT_EQ(bytes[60], 0);
    EXPECT_EQ(bytes[360], 0x11);
    EXPECT_EQ(bytes[399], 0x11);
    EXPECT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);
}

TEST_F(DirectSoundTest, BadCallsAreRefused) {
    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), 100);
    void *p1, *p2;
    DWORD n1, n2;
    // Offset 100 equals the size, 101 bytes exceed it, and an empty lock is refused too.
    EXPECT_EQ(b->Lock(100, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 101, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDCALL);
    // Volume runs from 0 down to -10000; one step outside either side is refused.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(101), DSERR_INVALIDPARAM);
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    // A secondary buffer's format cannot be changed after creation.
    EXPECT_EQ(b->SetFormat(&f), DSERR_INVALIDCALL);

    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT result;
    };
    WAVEFORMATEX noChannels = Pcm(1, 44100, 16);
    noChannels.nChannels = 0;
    WAVEFORMATEX wrongAlign = Pcm(2, 44100, 16);
    wrongAlign.nBlockAlign = 3;
    WAVEFORMATEX adpcm = Pcm(1, 44100, 16);
    adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    // Sizes are whole blocks of each format (3 bytes for mono 24-bit, 6 for three 16-bit
    // channels), so only the format is at fault; the last case is a valid format with too few
    // bytes.
    const Case cases[] = {
        {"zero channels", noChannels, 100, DSERR_BADFORMAT},
        {"24 bits", Pcm(1, 44100, 24), 99, DSERR_BADFORMAT},
        {"three channels", Pcm(3, 44100, 16), 96, DSERR_BADFORMAT},
        {"block align", wrongAlign, 96, DSERR_BADFORMAT},
        {"rate too low", Pcm(1, 99, 16), 100, DSERR_BADFORMAT},
        {"rate too high", Pcm(1, 200001, 16), 100, DSERR_BADFORMAT},
        {"compressed", adpcm, 100, DSERR_BADFORMAT},
        {"too small", Pcm(1, 44100, 8), 3, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX format = c.format;
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwBufferBytes = c.bytes;
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* made = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&d, &made, nullptr), c.result) << c.what;
        // A refused creation leaves the output pointer null.
        EXPECT_EQ(made, nullptr) << c.what;
    }
    DSBUFFERDESC shortDescription{};
    // 36 bytes is less than the full description's size.
    shortDescription.dwSize = 36;
    shortDescription.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&shortDescription, &made, nullptr), DSERR_INVALIDPARAM);
    DSCAPS caps{};
    // A capabilities structure whose stated size is not its own is refused.
    caps.dwSize = 95;
    EXPECT_EQ(ds_->GetCaps(&caps), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds_->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
}

TEST_F(DirectSoundTest, CursorsMoveWithTheMixedFramesAndAOneShotStopsAtItsEnd) {
    Samples s = sound_test::Sine(1000, 2, 441, 44100, 8000);
    IDirectSoundBuffer* b = MakeFilled(s, 2, 44100);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING);
    Samples out = Mix(300);
    // 300 frames of 4 bytes each put the play cursor at 1,200.
    EXPECT_EQ(Play(b), 1200u);
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_NE(write, play);  // ahead by one device period, modulo the size
    // Same rate and full volume, so the output is the source unchanged.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), s.begin()));
    out = Mix(800);
    // Only 700 of the 1,000 frames remained, 1,400 samples; the rest of the 800 mixed frames are
    // silence.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1400, s.begin() + 600));
    EXPECT_TRUE(std::all_of(out.begin() + 1400, out.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(Status(b), 0u);
    // A one-shot that reaches its end stops, with its cursor back at 0 and write equal to play.
    EXPECT_EQ(Play(b), 0u);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(write, play);
}

TEST_F(DirectSoundTest, ALoopWrapsWithoutAClick) {
    // 100 frames hold exactly one period: the wrap must continue the sine.
    Samples period = sound_test::Sine(100, 2, 441, 44100, 30000);
    IDirectSoundBuffer* b = MakeFilled(period, 2, 44100);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 441 Hz at 44,100 Hz is one period every 100 frames.
    EXPECT_EQ(Status(b), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    Samples out = Mix(1050);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], period[i % period.size()]) << i;
    // 1,050 frames are 10.5 loops, leaving the cursor at frame 50, byte 200.
    EXPECT_EQ(Play(b), 50u * 4);
    // The step between neighbours never exceeds the sine's own steepest step.
    int steepest = 0;
    for (std::size_t i = 2; i < out.size(); i += 2)
        steepest = std::max(steepest, std::abs(out[i] - out[i - 2]));
    // A sine of amplitude A over 100 samples steps at most about A times 2π/100: 30000 gives
    // 1,884, plus 2 for rounding.
    EXPECT_LE(steepest, static_cast<int>(30000 * 2 * M_PI / 100) + 2);
}

TEST_F(DirectSoundTest, VolumeScalesTheLevelInHundredthsOfADecibel) {
    Samples s = sound_test::Sine(4410, 2, 441, 44100, 20000);
    IDirectSoundBuffer* b = MakeFilled(s, 2, 44100);
    const double full = sound_test::Rms(s, 0, s.size());
    // Each level rewinds and replays, since the previous pass played the one-shot to its end and
    // stopped it.
    for (LONG volume : {0, -600, -1008, -2000, -6000, -9999}) {
        ASSERT_EQ(b->SetVolume(volume), DS_OK);
        LONG read = 1;
        b->GetVolume(&read);
        EXPECT_EQ(read, volume);
        b->SetCurrentPosition(0);
        b->Play(0, 0, 0);
        Samples out = Mix(4410);
        // Hundredths of a decibel give the amplitude factor 10^(volume/2000): -600 gives about
        // 0.501, -2000 gives 0.1.
        const double expected = full * std::pow(10.0, volume / 2000.0);
        EXPECT_NEAR(sound_test::Rms(out, 0, out.size()), expected, expected * 0.01 + 1) << volume;
    }
    b->SetVolume(DSBVOLUME_MIN);
    b->SetCurrentPosition(0);
    b->Play(0, 0, 0);
    Samples out = Mix(4410);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_EQ(Play(b), 0u);  // silent, yet it played to its end
}

TEST_F(DirectSoundTest, OverlappingBuffersAddAndSaturate) {
    Samples loud(2000, 20000), quiet(2000, -5000), low(2000, -20000);
    IDirectSoundBuffer* a = MakeFilled(loud, 2, 44100);
    IDirectSoundBuffer* b = MakeFilled(loud, 2, 44100);
    IDirectSoundBuffer* c = MakeFilled(quiet, 2, 44100);
    a->Play(0, 0, 0);
    c->Play(0, 0, 0);
    // 20000 + (-5000) = 15000.
    EXPECT_EQ(Mix(10)[0], 15000);
    b->Play(0, 0, 0);
    EXPECT_EQ(Mix(10)[0], 32767);  // 35000 clamps
    a->Stop();
    b->Stop();
    c->Stop();
    IDirectSoundBuffer* d = MakeFilled(low, 2, 44100);
    IDirectSoundBuffer* e = MakeFilled(low, 2, 44100);
    d->Play(0, 0, 0);
    e->Play(0, 0, 0);
    // -20000 twice is -40000, clamped to the lowest 16-bit value; index 1 checks the right
    // channel.
    EXPECT_EQ(Mix(10)[1], -32768);
}

TEST_F(DirectSoundTest, DuplicatesShareTheDataAndPlayOnTheirOwn) {
    Samples s = sound_test::Sine(500, 1, 441, 44100, 10000);
    IDirectSoundBuffer* original = MakeFilled(s, 1, 44100);
    IDirectSoundBuffer* copy = nullptr;
    // The duplicate joins buffers_ so TearDown releases it too.
    ASSERT_EQ(ds_->DuplicateSoundBuffer(original, &copy), DS_OK);
    buffers_.push_back(copy);
    copy->Play(0, 0, 0);
    Samples out = Mix(100);
    // Mono source lands on both sides, so even indexes are the left channel of each frame.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[2 * i], s[i]);
    EXPECT_EQ(Play(original), 0u);
    EXPECT_EQ(Status(original), 0u);
    // Data written through the original is what the duplicate plays next.
    Samples ones(400, 1234);
    // Byte 200 is mono frame 100, where the duplicate's cursor stands after 100 mixed frames.
    Fill(original, ones.data(), 800, 200);
    out = Mix(10);
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(out[1], 1234);
}

TEST_F(DirectSoundTest, OtherRatesAndDepthsAreResampledToTheOutput) {
    // 1,000 Hz at 22,050 Hz mono, and 8-bit at 11,025 Hz: one second out.
    struct Case {
        int rate;
        int bits;
    };
    // Each source is one second at its own rate; 22,050 output frames are expected to read half of
    // it, so the output runs at 44,100 frames a second.
    for (const Case c : {Case{22050, 16}, Case{11025, 8}, Case{48000, 16}}) {
        const int frames = c.rate;
        Samples s = sound_test::Sine(frames, 1, 1000, c.rate, 16000);
        IDirectSoundBuffer* b;
        if (c.bits == 16) {
            b = MakeFilled(s, 1, c.rate);
        } else {
            std::vector<std::uint8_t> bytes(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>((s[i] >> 8) + 128);
            b = Make(Pcm(1, c.rate, 8), static_cast<DWORD>(bytes.size()));
            Fill(b, bytes.data(), static_cast<DWORD>(bytes.size()));
        }
        b->Play(0, 0, 0);
        Samples out = Mix(22050);
        // Half the source in bytes: 22,050 Hz 16-bit reads 11,025 frames, 22,050 bytes, with one
        // sample of slack.
        EXPECT_NEAR(Play(b), c.rate / 2 * c.bits / 8, c.bits / 8) << c.rate;
        int crossings = 0;
        for (std::size_t i = 2; i < out.size(); i += 2)
            if ((out[i - 2] < 0) != (out[i] < 0)) ++crossings;
        // 500 cycles in half a second cross zero twice each.
        EXPECT_NEAR(crossings, 1000, 4) << c.rate;
        // A sine's RMS is its amplitude over √2, about 11,314 here.
        EXPECT_NEAR(sound_test::Rms(out, 0, out.size()), 16000 / std::sqrt(2.0), 300) << c.rate;
        EXPECT_EQ(out[0], out[1]);  // mono on both sides
        // The one-shot is half played and stays in buffers_, so it is stopped before it can add to
        // the next case's mix.
        b->Stop();
    }
}

TEST_F(DirectSoundTest, TheDeviceListStartsWithTheDefaultDevice) {
    struct Seen {
        int count = 0;
        bool firstIsDefault = false;
    } seen;
    auto callback = [](GUID* guid, LPCSTR description, LPCSTR module, LPVOID context) -> BOOL {
        auto* s = static_cast<Seen*>(context);
        // Only the first call is checked: a null GUID with a description and a module marks the
        // default device; returning TRUE asks for more.
        if (s->count++ == 0) s->firstIsDefault = guid == nullptr && description && module;
        return TRUE;
    };
    ASSERT_EQ(DirectSoundEnumerateA(callback, &seen), DS_OK);
    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.firstIsDefault);
    HMODULE library = LoadLibraryA("dsound.dll");
    ASSERT_NE(library, nullptr);
    // Loading the library by name resolves to the in-process function, while an export it lacks
    // and an unknown library give null.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateA")),
              reinterpret_cast<void*>(&DirectSoundEnumerateA));
    EXPECT_EQ(GetProcAddress(library, "DirectSoundCreate8"), nullptr);
    EXPECT_EQ(LoadLibraryA("nothere.dll"), nullptr);
}

class DirectSoundDeviceTest : public DirectSoundTest {
protected:
    // Set here because gtest constructs the fixture before calling SetUp.
    DirectSoundDeviceTest() { mode_ = PLATFORM_AUDIO_DEVICE; }
};

// The real output (SDL's dummy driver in tests): its callback thread mixes
// and moves the cursor while this thread reads it and changes the buffer.
TEST_F(DirectSoundDeviceTest, TheDeviceCallbackConsumesSamples) {
    ASSERT_GT(PlatformAudioOutputRate(), 0);
    Samples s = sound_test::Sine(44100, 2, 441, 44100, 1000);
    IDirectSoundBuffer* b = MakeFilled(s, 2, 44100);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD play = 0;
    // Waits up to about 2,000 one-millisecond sleeps for the callback thread to move the cursor,
    // meanwhile changing volume (0 to -99, always in range) and rewriting bytes 4,000 to 4,399 so
    // both threads touch the buffer at once.
    for (int waited = 0; waited < 2000 && play == 0; ++waited) {
        Sleep(1);
        b->SetVolume(-(waited % 100));
        Fill(b, s.data(), 400, 4000);
        play = Play(b);
    }
    EXPECT_GT(play, 0u);
    b->Stop();
}

}  // namespace
