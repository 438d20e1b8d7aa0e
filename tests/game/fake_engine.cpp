/*
 * Records every engine call the game makes as one line of text in the live FakeEngine, through the
 * table of lambdas kFakeCalls that the constructor installs as the game's Engine. Graph and sound
 * loads share one handle counter that starts at nextHandle and skips paths listed in missingFiles.
 * The clock `now` moves only when the game sleeps or the pump adds frameCost. Pad reads replay
 * padScript one entry per call. Every helper dereferences `current`, so a FakeEngine must be alive
 * while the game calls Engine. Its destructor puts the default calls back.
 */
#include "fake_engine.h"

#include <cstdarg>
#include <cstdio>

#include "system/services/random.h"

// The one live fake: the constructor sets it and the destructor clears it. Record and F use it
// without a check.
FakeEngine* FakeEngine::current = nullptr;

namespace {

// Output longer than the 1200-byte buffer is cut by vsnprintf to 1199 characters plus the
// terminator.
std::string FormatV(const char* format, va_list arguments) {
    char text[1200];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

// The format attribute lets GCC and Clang check each Record call's arguments against its format
// string.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends one formatted line to current->calls. The tests match these lines as exact text.
void Record(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FakeEngine::current->calls.push_back(FormatV(format, arguments));
    va_end(arguments);
}

FakeEngine& F() { return *FakeEngine::current; }

// A failed load takes no handle. With nextHandle 100, loading a.png, then a missing b.png, then
// c.png gives 100, -1 and 101. Failed loads are still added to `loaded` with -1.
int Load(const char* path) {
    int handle = F().missingFiles.count(path) ? -1 : F().nextHandle++;
    F().loaded.push_back({path, handle});
    return handle;
}

// The game's own text is formatted first, then recorded after the colour as six hex digits. Colour
// 0 gives "000000".
int FakeDrawFormattedText(int x, int y, unsigned color, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = FormatV(format, arguments);
    va_end(arguments);
    Record("DrawFormattedText %d %d %06X %s", x, y, color, text.c_str());
    return 0;
}

// Log lines go to `log` rather than `calls`, so they never show up in CallsNamed.
int FakeWriteLogFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    F().log.push_back(FormatV(format, arguments));
    va_end(arguments);
    return -1;
}

// Brace initialisation fills EngineCalls's fields by position, so these entries must follow the
// struct's declaration order.
const EngineCalls kFakeCalls = {
    [] { return Record("InitializeEngine"), F().initializeResult; },
    [] { return Record("ShutdownEngine"), 0; },
    [] {
        // The clock advances before the frame check, so even the call that ends the game costs
        // frameCost. With framesLeft 2 the answers are 0, 0, -1, -1… With framesLeft -1 the count
        // never reaches 0 and the pump never ends.
        F().now += F().frameCost;
        if (F().framesLeft == 0) return -1;
        if (F().framesLeft > 0) --F().framesLeft;
        return 0;
    },
    [](int flag) { return Record("ChangeWindowMode %d", flag), 0; },
    [](int w, int h, int bits, int rate) { return Record("SetScreenMode %d %d %d %d", w, h, bits, rate), 0; },
    [] { return Record("PresentScreen"), 0; },
    [] { return Record("ClearDrawTarget"), 0; },
    [] { return static_cast<int>(F().now); },
    [](int ms) {
        // Sleeping moves `now`, so the game's frame timing sees the time it waited.
        Record("Sleep %d", ms);
        F().now += ms;
    },
    [](int max) { return GetRandomInRange(max); },
    [](int target) { return Record("SelectDrawTarget %d", target), 0; },
    [](int r, int g, int b) { return static_cast<unsigned>(r << 16 | g << 8 | b); },
    [](int r, int g, int b) { return Record("SetTransparentColorRGB %d %d %d", r, g, b), 0; },
    [](int mode, int p) { return Record("SetDrawBlendState %d %d", mode, p), 0; },
    [](int r, int g, int b) { return Record("SetDrawBrightnessRGB %d %d %d", r, g, b), 0; },
    [](const char* path, int noTexture) {
        Record("LoadGraphFromFile %s %d", path, noTexture);
        return Load(path);
    },
    [](const char* path, int total, int across, int down, int w, int h, int* handles, int noTexture) {
        // Sheet handles are consecutive (nextHandle 100 and total 16 give 100 to 115) but are not
        // added to `loaded`, so HandleOf cannot find sheet paths.
        Record("LoadDivisionGraphFromFile %s %d %d %d %d %d %d", path, total, across, down, w, h, noTexture);
        if (F().missingFiles.count(path)) return -1;
        for (int i = 0; i < total; ++i) handles[i] = F().nextHandle++;
        return 0;
    },
    [](int graph, int* w, int* h) {
        // A negative handle leaves *w and *h untouched. Any other handle answers 20 x 20.
        if (graph < 0) return -1;
        *w = *h = 20;  // only the player's size is asked for
        return 0;
    },
    [](int x, int y, int graph, int transparent) {
        return Record("DrawGraphAt %d %d %d %d", x, y, graph, transparent), graph < 0 ? -1 : 0;
    },
    [](int x, int y, int px, int py, double scale, double angle, int graph, int transparent, int turn) {
        // Scale is recorded to two decimals and the angle to four, so expected lines must be
        // written with the same rounding.
        Record("DrawGraphRotatedAroundPivot %d %d %d %d %.2f %.4f %d %d %d", x, y, px, py, scale, angle,
               graph, transparent, turn);
        return graph < 0 ? -1 : 0;
    },
    [](int x1, int y1, int x2, int y2, unsigned color, int thickness) {
        return Record("DrawLineSegment %d %d %d %d %06X %d", x1, y1, x2, y2, color, thickness), 0;
    },
    [](int x, int y, int r, unsigned color, int fill) {
        return Record("DrawCircleShape %d %d %d %06X %d", x, y, r, color, fill), 0;
    },
    FakeDrawFormattedText,
    [](int inputType) {
        FakeEngine& f = F();
        // Each call takes one script entry, so a frame that reads the pad twice uses two entries.
        // After the script ends the pad reads 0.
        int state = f.padFrame < f.padScript.size() ? f.padScript[f.padFrame] : 0;
        ++f.padFrame;
        Record("GetPadInputState %d", inputType);
        return state;
    },
    [](int pad, int mask, int k1, int k2, int k3, int k4) {
        return Record("SetPadKeyAssignment %d %d %d %d %d %d", pad, mask, k1, k2, k3, k4), 0;
    },
    [](const char* path, int buffers, int host) {
        // Sounds share the graphs' handle counter, so a sound load shifts the handles of every
        // later graph.
        Record("LoadSoundFromFile %s %d %d", path, buffers, host);
        return Load(path);
    },
    [](int sound, int type, int fromStart) {
        // GameTest::Plays counts exactly this text, so the argument order here is part of its
        // contract.
        return Record("PlaySoundHandle %d %d %d", sound, type, fromStart), 0;
    },
    [](int volume, int sound) { return Record("SetSoundVolume %d %d", volume, sound), 0; },
    FakeWriteLogFormat,
};

}  // namespace

// `current` is set first because the installed calls rely on it. The seed fixes the sequence that
// GetRandomInRange returns.
FakeEngine::FakeEngine(unsigned seed) {
    current = this;
    SeedRandom(seed);
    Engine = kFakeCalls;
}

FakeEngine::~FakeEngine() {
    Engine = EngineDefaultCalls();
    current = nullptr;
}

// The name must be the whole first word of the line. "DrawGraphAt" matches "DrawGraphAt 0 0 101 0"
// but not "DrawGraphAtX 1", and "PresentScreen" matches the bare line.
std::vector<std::string> FakeEngine::CallsNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.compare(0, name.size(), name) == 0 && (c.size() == name.size() || c[name.size()] == ' '))
            out.push_back(c);
    return out;
}

// Returns the first handle recorded for the path, so a path loaded twice gives its earlier handle.
// A missing path and one never loaded both give -1.
int FakeEngine::HandleOf(const std::string& path) const {
    for (const auto& [p, h] : loaded)
        if (p == path) return h;
    return -1;
}
