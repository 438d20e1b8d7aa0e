// The game's heaviest scripted play frame at 640 x 480 x 32, without pacing
// or presentation, drawn as the engine starts by default (the Direct3D
// device) or, with MORVEL_DIRECT3D=0 (a display without Direct3D), in
// software drawing: the scripted game (the autopilot with its seed) is
// played on the real engine up to its busiest frame, and that frame is run
// again and again from a copy of the game's state (rules, drawing through
// the engine's public operations, and the clear that ends a frame).
//
// The floor is the same frame's drawing calls, recorded once, replayed
// straight onto a software image through the renderer (image draws, turned
// draws, lines, circles, text, and the clear as software drawing clears its
// screen), with nothing of the engine's front ends between: the drawing a
// software-drawing engine does for the frame. Its graphs are the software images the engine makes in software
// drawing; with the device (whose graphs are textures) each graph is loaded
// once more as software drawing loads it. So the two ratios, device frame
// over floor and software frame over floor, compare the two ways of drawing
// through the same yardstick.
//
// Each case runs with the clear that ends the frame and without it (the
// frame's drawing alone, its batch sent), in the vector form the engine
// picks on the machine and with the AVX2 form forced; after the benchmarks
// each pair runs once more frame by frame in turn. A last case runs the
// frame's rules with the drawing calls left out.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "font/font_render.h"
#include "game/autopilot.h"
#include "game/draw_recorder.h"
#include "game/engine_calls.h"
#include "game/game_loop.h"
#include "game/game_state.h"
#include "game/play_draw.h"
#include "graphics/d3d/d3d_device.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/graph/surface_data.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "morvel.h"
#include "platform/d3d/d3d_fast.h"
#include "platform/ddraw/ddraw.h"
#include "ratio_report.h"
#include "softrender/affine/affine_draw.h"
#include "softrender/draw/memimg_draw.h"
#include "softrender/draw/memimg_transfer.h"
#include "softrender/kernels/pixel_vector_form.h"
#include "softrender/triangle3d/triangle3d.h"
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
// The floor's graph for each graph the game draws: itself in software
// drawing, its software copy with the device.
std::map<int, int> g_FloorGraphs;

// The graphs of the game's resources, in a fixed order.
std::vector<int> GraphsOf(const GameResources& r) {
    std::vector<int> graphs = {r.PlayerGraph, r.TitleGraph,         r.GameOverGraph,  r.BackgroundGraph,
                               r.CoinGraph,   r.SparkGraph,         r.EnemyBodyGraph, r.EnemyGunGraph,
                               r.BulletGraph, r.GaugeChargingGraph, r.GaugeFullGraph};
    graphs.insert(graphs.end(), std::begin(r.SmallExplosionGraphs), std::end(r.SmallExplosionGraphs));
    graphs.insert(graphs.end(), std::begin(r.BigExplosionGraphs), std::end(r.BigExplosionGraphs));
    return graphs;
}

// Pairs each of the game's graphs with the graph the floor draws. With the
// device the resources are loaded once more (sounds left out) while the
// screen counts as drawing in software, which makes software images of
// them as software drawing does.
void MakeFloorGraphs() {
    const std::vector<int> own = GraphsOf(Game.Resources);
    std::vector<int> floor = own;
    if (!Screen.SoftwareDrawMode) {
        const GameResources kept = Game.Resources;
        const EngineCalls full = Engine;
        Engine.LoadSoundFromFile = [](const char*, int, int) { return -1; };
        Engine.SetSoundVolume = [](int, int) { return 0; };
        Screen.SoftwareDrawMode = 1;
        LoadGameResources();
        Screen.SoftwareDrawMode = 0;
        floor = GraphsOf(Game.Resources);
        Game.Resources = kept;
        Engine = full;
    }
    for (size_t i = 0; i < own.size(); ++i) g_FloorGraphs[own[i]] = floor[i];
}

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
    const auto floor = g_FloorGraphs.find(graph);
    if (const GraphRecord* record = GetGraphRecord(floor != g_FloorGraphs.end() ? floor->second : -1)) {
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

void Replay(bool clear) {
    const RECT clip = {0, 0, 640, 480};
    if (clear) FillMemImg(&g_Floor, nullptr, 0);  // the clear of a software screen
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

// The vector form of the software renderer; the device's loops use AVX2
// where the processor has it (their widest) in both.
enum class Form { kPicked, kAvx2 };

bool UseForm(benchmark::State& state, Form form) {
    platform_d3d::UseWideFastSpans(true);
    if (SetPixelVectorForm(form == Form::kPicked ? BestPixelVectorForm() : PixelVectorForm::Avx2))
        return true;
    state.SkipWithError("vector form not available");
    return false;
}

// The frame with its ending clear, or its drawing alone (the device's batch
// sent and its scene ended, as before the clear).
void FrameOnce(bool clear) {
    g_Busy.Restore();
    RunGameFrame();
    if (clear)
        ClearDrawTarget();
    else
        G_D3D_FlushAndEndScene();
    benchmark::ClobberMemory();
}

void ReplayOnce(bool clear) {
    g_Busy.Restore();  // as the frame does, so the two differ only in their drawing
    Replay(clear);
    benchmark::ClobberMemory();
}

void GameFrame(benchmark::State& state, Form form, bool clear) {
    if (!UseForm(state, form)) return;
    for (auto _ : state) FrameOnce(clear);
    SetPixelVectorForm(BestPixelVectorForm());
}

void RendererReplay(benchmark::State& state, Form form, bool clear) {
    if (!UseForm(state, form)) return;
    for (auto _ : state) ReplayOnce(clear);
    SetPixelVectorForm(BestPixelVectorForm());
}

// Each pair once more, frame and floor in turn round by round (the best of
// each counts): a loaded machine disturbs that less than it disturbs whole
// benchmarks run apart.
void PrintInterleavedRatios() {
    struct Variant {
        const char* name;
        Form form;
        bool clear;
    };
    const Variant variants[] = {{"picked", Form::kPicked, true},
                                {"avx2", Form::kAvx2, true},
                                {"picked_without_clear", Form::kPicked, false},
                                {"avx2_without_clear", Form::kAvx2, false}};
    platform_d3d::UseWideFastSpans(true);
    for (const Variant& v : variants) {
        if (!SetPixelVectorForm(v.form == Form::kPicked ? BestPixelVectorForm() : PixelVectorForm::Avx2))
            continue;
        const double ratio =
            bench_ratio::InterleavedRatio([&] { FrameOnce(v.clear); }, [&] { ReplayOnce(v.clear); }, 100);
        std::printf("interleaved ");
        bench_ratio::PrintRatio(std::string("GameFrame/") + v.name, std::string("RendererReplay/") + v.name,
                                ratio);
    }
    SetPixelVectorForm(BestPixelVectorForm());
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

BENCHMARK_CAPTURE(GameFrame, picked, Form::kPicked, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RendererReplay, picked, Form::kPicked, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GameFrame, avx2, Form::kAvx2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RendererReplay, avx2, Form::kAvx2, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GameFrame, picked_without_clear, Form::kPicked, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RendererReplay, picked_without_clear, Form::kPicked, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GameFrame, avx2_without_clear, Form::kAvx2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RendererReplay, avx2_without_clear, Form::kAvx2, false)->Unit(benchmark::kMicrosecond);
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
    // The recorder sits between the game and the engine for this one frame
    // only: the measured frames call the engine as the game does.
    const EngineCalls unrecorded = Engine;
    g_Recorder.Install(Engine);
    g_Recorder.recording = true;
    RunGameFrame();
    g_Recorder.recording = false;
    Engine = unrecorded;
    // The replay must draw what the frame drew: pixels that differ are
    // counted (none in software drawing; the device fills wide lines one
    // step brighter and draws text and turned graphs a little differently).
    MakeFloorGraphs();
    if (CreateMemImgForScreen(&g_Floor, 640, 480, -1, 32) != 0) return false;
    Replay(true);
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
    std::printf("pixels where the replay differs from the frame: %d\n", differing);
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
    bench_ratio::Pairs pairs;
    for (const char* variant : {"picked", "avx2", "picked_without_clear", "avx2_without_clear"})
        pairs.emplace_back(std::string("GameFrame/") + variant, std::string("RendererReplay/") + variant);
    const int result = bench_ratio::Main(argc, argv, pairs, 5);
    PrintInterleavedRatios();
    for (GraphView& v : g_Views)
        if (IsMemImgValid(&v.view)) ReleaseMemImg(&v.view);
    ReleaseMemImg(&g_Floor);
    ShutdownEngine();
    std::filesystem::remove_all(runDirectory);
    return result;
}
