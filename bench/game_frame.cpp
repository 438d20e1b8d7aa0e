// The game's heaviest scripted play frame at 640 x 480 x 32, without pacing
// or presentation, drawn as the engine starts by default (the Direct3D
// device) or, with MORVEL_DIRECT3D=0 (a display without Direct3D), in
// software drawing: the scripted game (the autopilot with its seed) is
// played on the real engine up to its busiest frame, and that frame is run
// again and again from a copy of the game's state (rules, drawing through
// the engine's public operations, and the clear that ends a frame). The
// floor is the same frame's drawing calls, recorded once, replayed straight
// onto a software image through the renderer (image draws, turned draws,
// lines, circles, text and the clear), with nothing of the engine's front
// ends between; it is a software-drawing figure (with the device the graphs
// are textures, which it cannot replay). A third case runs the frame's rules
// with the drawing calls left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "font/font_render.h"
#include "game/autopilot.h"
#include "game/draw_recorder.h"
#include "game/engine_calls.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/play_draw.h"
#include "graphics/d3d_device.h"
#include "graphics/graph_handle.h"
#include "graphics/memimg_context.h"
#include "graphics/screen.h"
#include "graphics/screen_state.h"
#include "graphics/surface2d.h"
#include "graphics/surface_data.h"
#include "morvel.h"
#include "platform/ddraw.h"
#include "ratio_report.h"
#include "softrender/affine_draw.h"
#include "softrender/memimg_draw.h"
#include "softrender/triangle3d.h"
#include "system/services/random.h"

namespace {

using game_test::DrawRecorder;
using game_test::RecordedDraw;

struct Snapshot {
    GameWorld game;
    RandomGeneratorState random;
    void Take() { game = Game, random = RandomGenerator; }
    void Restore() const { Game = game, RandomGenerator = random; }
};

Snapshot g_Busy;
int g_BusyPad;  // what the autopilot holds in the busy frame
DrawRecorder g_Recorder;
MEMIMG g_Floor;  // the floor's destination, a screen image like the back screen

// The image behind a graph, as the 2D path finds it (a view of the piece's
// rectangle when it is cut from a sheet); made once for the replay.
struct GraphView {
    int graph = -1;
    MEMIMG view{};
    const MEMIMG* image = nullptr;
};
std::deque<GraphView> g_Views;  // views stay where they are made

const MEMIMG* ImageOf(int graph) {
    for (GraphView& v : g_Views)
        if (v.graph == graph) return v.image;
    GraphView& v = g_Views.emplace_back();
    v.graph = graph;
    if (const GraphRecord* record = GetGraphRecord(graph)) {
        const Surface2DRecord* piece = Surface2Ds.Find(record->PieceHandles[0]);
        const SurfaceDataRecord* data = piece ? GetSurfaceData(piece->SurfaceDataHandle) : nullptr;
        if (data && data->MemImgBacked) {
            DeriveMemImg(&v.view, &data->Image, piece->SurfaceX, piece->SurfaceY, piece->PieceWidth,
                         piece->PieceHeight);
            v.image = IsMemImgValid(&v.view) ? &v.view : nullptr;
        }
    }
    return v.image;
}

MemImgDrawContext ContextOf(const RecordedDraw& d) {
    MemImgDrawContext context;
    context.DrawArea = {0, 0, 640, 480};
    context.BlendMode = d.blendMode;
    context.BlendParam = d.blendParam;
    context.DrawBright = static_cast<std::uint32_t>(d.bright);
    return context;
}

// A line of some thickness as the engine fills it: a quad of two triangles
// in the line's colour.
void ReplayWideLine(const MemImgDrawContext& context, const RecordedDraw& d) {
    const double dx = d.x2 - d.x, dy = d.y2 - d.y, length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return;
    const double nx = dy / length * d.flag / 2, ny = -dx / length * d.flag / 2;
    auto vertex = [&](double x, double y) {
        MemImgVertex v{};
        v.x = static_cast<float>(x), v.y = static_cast<float>(y), v.rhw = 1;
        v.r = static_cast<std::uint8_t>(d.colour >> 16), v.g = static_cast<std::uint8_t>(d.colour >> 8);
        v.b = static_cast<std::uint8_t>(d.colour), v.a = 255;
        return v;
    };
    const MemImgVertex quad[6] = {vertex(d.x + nx, d.y + ny), vertex(d.x2 + nx, d.y2 + ny),
                                  vertex(d.x - nx, d.y - ny), vertex(d.x2 - nx, d.y2 - ny),
                                  vertex(d.x - nx, d.y - ny), vertex(d.x2 + nx, d.y2 + ny)};
    const unsigned flags = TRIANGLE3D_PIECE_ZWRITE | TRIANGLE3D_VERTEX_COLOUR;
    DrawMemImgTriangle3D(context, &g_Floor, nullptr, nullptr, quad, flags);
    DrawMemImgTriangle3D(context, &g_Floor, nullptr, nullptr, quad + 3, flags);
}

void Replay() {
    const RECT clip = {0, 0, 640, 480};
    DrawMemImgFillRect(MemImgDrawContext{}, &g_Floor, nullptr, 0);
    for (const RecordedDraw& d : g_Recorder.draws) {
        const MemImgDrawContext context = ContextOf(d);
        switch (d.kind) {
        case RecordedDraw::GRAPH:
            if (const MEMIMG* image = ImageOf(d.graph))
                BlitMemImgAt(context, &g_Floor, image, d.x, d.y, d.flag);
            break;
        case RecordedDraw::ROTATED:
            if (const MEMIMG* image = ImageOf(d.graph)) {
                // The pivot's offset from the centre, turned, places the centre.
                const double mx = image->Width * 0.5 - d.x2, my = image->Height * 0.5 - d.y2;
                const double c = std::cos(d.angle), s = std::sin(d.angle);
                DrawMemImgRotate(context, &g_Floor, image, static_cast<int>(d.x + c * mx - s * my),
                                 static_cast<int>(d.y + c * my + s * mx), static_cast<float>(d.angle), 1.0f,
                                 d.flag, 0);
            }
            break;
        case RecordedDraw::LINE:
            if (d.flag > 1)
                ReplayWideLine(context, d);
            else
                DrawMemImgLine(context, &g_Floor, d.x, d.y, d.x2, d.y2, d.colour);
            break;
        case RecordedDraw::CIRCLE:
            DrawMemImgCircle(context, &g_Floor, d.x, d.y, d.radius, d.colour, d.flag);
            break;
        case RecordedDraw::TEXT:
            RenderFontString(FONT_RENDER_DRAW, d.x, d.y, 0, 1.0, 1.0, d.text.c_str(), d.colour, &g_Floor,
                             &clip, 1, GetStandardFontHandle(), 0, -1, 0, nullptr);
            break;
        }
    }
}

void GameFrame(benchmark::State& state) {
    for (auto _ : state) {
        g_Busy.Restore();
        RunGameFrame();
        ClearDrawTarget();
        benchmark::ClobberMemory();
    }
}

void RendererReplay(benchmark::State& state) {
    for (auto _ : state) {
        g_Busy.Restore();  // as the frame does, so the two differ only in their drawing
        Replay();
        benchmark::ClobberMemory();
    }
}

int NoText(int, int, unsigned, const char*, ...) { return 0; }

void GameFrameRulesOnly(benchmark::State& state) {
    const EngineCalls full = Engine;
    Engine.DrawGraphAt = [](int, int, int, int) { return 0; };
    Engine.DrawGraphRotatedAroundPivot = [](int, int, int, int, double, double, int, int, int) { return 0; };
    Engine.DrawLineSegment = [](int, int, int, int, unsigned, int) { return 0; };
    Engine.DrawCircleShape = [](int, int, int, unsigned, int) { return 0; };
    Engine.DrawFormattedText = NoText;
    Engine.SetDrawBlendState = [](int, int) { return 0; };
    Engine.SetDrawBrightnessRGB = [](int, int, int) { return 0; };
    for (auto _ : state) {
        g_Busy.Restore();
        RunGameFrame();
        benchmark::ClobberMemory();
    }
    Engine = full;
}

BENCHMARK(GameFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererReplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(GameFrameRulesOnly)->Unit(benchmark::kMicrosecond);

// Starts the engine as the game does (window mode, offscreen), plays the script to the frame before the busy
// one and records the busy frame's draws once.
bool PlayToTheBusyFrame(const std::string& runDirectory) {
    std::filesystem::create_directories(runDirectory + "/locks");
    std::filesystem::remove(runDirectory + "/date");
    std::filesystem::create_directory_symlink(MORVEL_GAME_DIR "/date", runDirectory + "/date");
    if (chdir(runDirectory.c_str()) != 0) return false;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MORVEL_LOCK_DIR", (runDirectory + "/locks").c_str(), 1);
    Engine = EngineDefaultCalls();
    Engine.SleepMilliseconds = [](int) {};
    Engine.PresentScreen = [] { return 0; };
    Engine.GetPadInputState = [](int) { return autopilot::PadFor(Game); };
    SetScreenMode(640, 480, 32, 60);
    ChangeWindowMode(1);
    if (InitializeEngine() != 0) return false;
    SeedRandom(autopilot::kLongSeed);
    SelectDrawTarget(-2);
    LoadGameResources();
    for (int frame = 1; frame < autopilot::kHeaviestFrame; ++frame) {
        ProcessEngineMessages();
        RunGameFrame();
        ClearDrawTarget();
    }
    if (Game.GameState != GAME_PLAY) return false;
    g_Busy.Take();
    g_BusyPad = autopilot::PadFor(Game);
    Engine.GetPadInputState = [](int) { return g_BusyPad; };
    g_Recorder.Install(Engine);
    g_Recorder.recording = true;
    RunGameFrame();
    g_Recorder.recording = false;
    // The replay must draw what the frame drew: pixels that differ are
    // counted (wide lines are filled a little differently).
    if (CreateMemImgForScreen(&g_Floor, 640, 480, -1, 32) != 0) return false;
    Replay();
    // The frame's pixels: the software screen, or the device's back buffer
    // once its batch is sent.
    const std::uint8_t* frame = Screen.BackImage.Pixels;
    long framePitch = Screen.BackImage.Base ? Screen.BackImage.Base->Pitch : 0;
    IDirectDrawSurface7* locked = nullptr;
    if (!Screen.SoftwareDrawMode) {
        G_D3D_EndScene();
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        IDirectDrawSurface7* back = GetBackBufferSurface();
        if (!back || back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
        locked = back;
        frame = static_cast<const std::uint8_t*>(desc.lpSurface), framePitch = desc.lPitch;
    }
    if (!frame) return false;
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint32_t a = 0, b = 0;
            std::memcpy(&a, g_Floor.Pixels + y * g_Floor.Base->Pitch + 4 * x, 4);
            std::memcpy(&b, frame + y * framePitch + 4 * x, 4);
            if ((a ^ b) & 0xFFFFFF) {
                if (differing < 10) std::printf("  %d,%d replay %08x frame %08x\n", x, y, a, b);
                ++differing;
            }
        }
    if (locked) locked->Unlock(nullptr);
    std::printf("pixels where the replay differs from the frame: %d%s\n", differing,
                Screen.SoftwareDrawMode ? "" : " (graphs are device textures: the floor draws no graph)");
    g_Busy.Restore();
    ClearDrawTarget();
    int enemies = 0, bullets = 0;
    for (const GameObject& e : g_Busy.game.Enemies) enemies += e.Life > 0;
    for (const GameObject& b : g_Busy.game.Bullets) bullets += b.Life == 1;
    std::printf("busy frame %d: %d enemies, %d bullets, %zu draws; software drawing %d\n",
                autopilot::kHeaviestFrame, enemies, bullets, g_Recorder.draws.size(),
                Screen.SoftwareDrawMode);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char runTemplate[] = "/tmp/morvel-bench-game-XXXXXX";
    const char* runDirectory = mkdtemp(runTemplate);
    if (!runDirectory || !PlayToTheBusyFrame(runDirectory)) {
        std::fprintf(stderr, "cannot play the scripted game to its busy frame\n");
        return 1;
    }
    const int result = bench_ratio::Main(argc, argv, {{"GameFrame", "RendererReplay"}}, 5);
    for (GraphView& v : g_Views)
        if (IsMemImgValid(&v.view)) ReleaseMemImg(&v.view);
    ReleaseMemImg(&g_Floor);
    ShutdownEngine();
    std::filesystem::remove_all(runDirectory);
    return result;
}
