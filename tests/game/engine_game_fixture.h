// The game on the real engine, started and shut down by the game itself in a
// scratch directory with the generated data copied beside it: keys arrive
// as SDL key events through the engine's pump and input layer, the clock is
// the fixture's fake one, and a test can look at the back screen just
// before each present shows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "game/engine_calls.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "game_pictures.h"
#include "graphics/d3d/d3d_device.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "image/color_format.h"
#include "lifecycle/engine_fixture.h"
#include "morvel.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dsound/dsound.h"
#include "platform/window/winuser.h"
#include "softrender/draw/memimg.h"
#include "system/services/random.h"
#include "system/shell/main_window.h"
#include "system/shell/window_state.h"

namespace game_test {

using lifecycle_test::EngineFixture;

// Key events to push before frame n's pump: name and pressed.
struct KeyEvent {
    int frame;
    const char* key;
    bool down;
};

class EngineGameTest : public EngineFixture {
protected:
    void SetUp() override {
        const std::filesystem::path data = std::filesystem::current_path() / "../../game/date";
        EngineFixture::SetUp();
        EngineLife = EngineLifeState{};
        std::filesystem::create_directory("date");
        if (std::filesystem::exists(data))
            std::filesystem::copy(data, "date", std::filesystem::copy_options::recursive);
        std::ofstream("option.txt") << "fullscreen=0\nhyouji=0\n";
        Game = GameWorld{};
        current_ = this;
        Engine = EngineDefaultCalls();
        Engine.SleepMilliseconds = [](int ms) { lifecycle_test::g_FakeMilliseconds += ms; };
        Engine.ProcessEngineMessages = ScriptedPump;
        // A chosen seed replaces the one start-up took from the clock.
        Engine.InitializeEngine = [] {
            // Software rendering is asked for as a program would, before start.
            if (current_->software_) SetUseHardwareRendering(0);
            const int result = InitializeEngine();
            if (result == 0 && current_->seed_) SeedRandom(current_->seed_);
            return result;
        };
        Engine.PresentScreen = [] {
            if (current_->onPresent_) current_->onPresent_(current_->frame_);
            return current_->present_ ? PresentScreen() : 0;
        };
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_MANUAL);  // mixed only when a test asks
    }
    void TearDown() override {
        PlatformSetAudioOutputModeForTest(PLATFORM_AUDIO_DEVICE);
        Engine = EngineDefaultCalls();
        EngineLife = EngineLifeState{};
        current_ = nullptr;
        EngineFixture::TearDown();
    }

    // Pushes the frame's key events into the window, runs the real pump,
    // records what the game state was, and ends the game after the script.
    static int ScriptedPump() {
        EngineGameTest& t = *current_;
        if (t.frame_ > 0) t.states_.push_back(Game.GameState);
        for (const KeyEvent& e : t.script_)
            if (e.frame == t.frame_) PlatformPushKeyForTest(GetEngineWindowHandle(), e.key, e.down);
        if (t.pilot_) t.PushPadChanges(t.pilot_(Game));
        if (t.frame_ == t.frames_) return -1;
        if (t.frame_ == 2) t.playerXAtFrame2_ = Game.Player.X;
        if (t.onFrame_) t.onFrame_(t.frame_);
        ++t.frame_;
        return ProcessEngineMessages();
    }

    // The back screen's colour at (x, y), in either drawing mode.
    static Rgb8 BackScreenAt(int x, int y) { return BackScreenRows().At(x, y); }

    // Holds the keys of the pad bits a pilot wants this frame: presses and
    // releases only where they change, as a player's fingers would.
    void PushPadChanges(int pad) {
        static constexpr struct {
            int bit;
            const char* key;
        } kKeys[] = {{PAD_DOWN, "Down"}, {PAD_LEFT, "Left"}, {PAD_RIGHT, "Right"},
                     {PAD_UP, "Up"},     {PAD_A, "Z"},       {PAD_B, "X"}};
        for (const auto& k : kKeys)
            if ((pad ^ heldPad_) & k.bit) PlatformPushKeyForTest(GetEngineWindowHandle(), k.key, pad & k.bit);
        heldPad_ = pad;
    }

    // The whole back screen as it stands: the software screen's image, or
    // the device's back buffer read through a lock.
    static Picture BackScreen() {
        Picture p;
        p.width = 640, p.height = 480;
        ScreenRows rows = BackScreenRows();
        if (!rows.pixels) return Picture{};
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.pixels.push_back(rows.At(x, y));
        return p;
    }

    // Rows of the back screen, locked while the record lives when the
    // screen is a device surface.
    struct ScreenRows {
        const std::uint8_t* pixels = nullptr;
        long pitch = 0;
        int bytes = 0;
        const ColorFormat* format = nullptr;
        IDirectDrawSurface7* locked = nullptr;
        ScreenRows() = default;
        ScreenRows(const ScreenRows&) = delete;
        ScreenRows& operator=(const ScreenRows&) = delete;
        ScreenRows(ScreenRows&& o) noexcept
            : pixels(o.pixels), pitch(o.pitch), bytes(o.bytes), format(o.format), locked(o.locked) {
            o.locked = nullptr;
        }
        ~ScreenRows() {
            if (locked) locked->Unlock(nullptr);
        }
        Rgb8 At(int x, int y) const {
            if (!pixels) return {-1, -1, -1};
            std::uint32_t value = 0;
            std::memcpy(&value, pixels + static_cast<std::ptrdiff_t>(y) * pitch + x * bytes,
                        static_cast<std::size_t>(bytes));
            int r, g, b, a;
            UnpackColorValue(format, value, &r, &g, &b, &a);
            return {r, g, b};
        }
    };
    static ScreenRows BackScreenRows() {
        ScreenRows rows;
        if (IsSoftwareDrawMode()) {
            const MEMIMG& back = Screen.BackImage;
            if (!back.Base) return rows;
            rows.pixels = back.Pixels, rows.pitch = back.Base->Pitch;
            rows.bytes = MemImgBytesPerPixel(back.Base), rows.format = back.Base->PixelFormat;
            return rows;
        }
        // The device keeps the frame's last draws in its vertex batch until the
        // present: they are sent before the surface is read.
        G_D3D_EndScene();
        IDirectDrawSurface7* surface = GetBackBufferSurface();
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (!surface || surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return rows;
        rows.locked = surface;
        rows.pixels = static_cast<const std::uint8_t*>(desc.lpSurface), rows.pitch = desc.lPitch;
        rows.format = GetScreenColorFormat();
        rows.bytes = int(rows.format->ColorBitDepth) / 8;
        return rows;
    }

    std::function<void(int)> onFrame_, onPresent_;
    // Answers the pad bits to hold in the next frame from the game's state.
    std::function<int(const GameWorld&)> pilot_;
    int heldPad_ = 0;
    unsigned seed_ = 0;
    bool software_ = false;  // true: the game runs with software rendering asked for
    bool present_ = true;    // false: frames are drawn and cleared but never shown
    std::vector<KeyEvent> script_;
    int frames_ = 0, frame_ = 0;
    std::vector<int> states_;
    float playerXAtFrame2_ = 0;
    static inline EngineGameTest* current_ = nullptr;
};

}  // namespace game_test
