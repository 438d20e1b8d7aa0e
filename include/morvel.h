// The engine's public operations: plain functions over ints (doubles for the
// rotation draws), -1 on failure with a line in Log.txt. A program includes
// this header and nothing else; every record an operation takes is defined
// here. Each subsystem keeps its own block below; add operations inside your
// block, and keep engine-internal operations in the subsystem's own headers.
#pragma once

#include <stdint.h>

// ---- system: start-up, shutdown, message processing, window, clocks, random

// Start-up and shutdown; 0, or -1 when the engine cannot start (the program
// should end then). Both do nothing when already in that state. They, and
// ProcessEngineMessages, may be called from any thread: the engine's entry
// lock lets one of them run at a time.
int InitializeEngine();
int ShutdownEngine();
// Once per frame: handles window messages and background work. 0 to go on,
// -1 once the window was closed.
int ProcessEngineMessages();
// Releases one level of the entry lock held by the calling thread (the locked
// operations above take and release it themselves); without a hold it does
// nothing.
void UnlockEngine();
// 1 window mode, 0 full screen; before InitializeEngine it only records the
// choice.
int ChangeWindowMode(int flag);
// printf-style text in the standard font (the result must fit 1,023 bytes).
int DrawFormattedText(int x, int y, unsigned color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Milliseconds since the system started, wrapping after 2^32.
int GetNowMilliseconds();
// A random int from 0 to max inclusive (max -1 gives 0).
int GetRandomInRange(int max);
// The log: a printf-style line ("\n" appended), Shift-JIS; returns -1.
int WriteLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Log indentation (one tab per level) and the on-screen log.
int IncreaseLogIndent();
int DecreaseLogIndent();
int GetScreenLogActiveFlag();

// ---- file access
// No operations of its own: every file the engine reads (pictures, sounds,
// movies) goes through its file access, which looks for an archive named
// after one of the path's folders ("date/a.png" in "date.mva") before the
// plain file, so a member of an archive loads by its path.

// ---- images

// One colour of a palette format; read as a little-endian 32-bit value it is
// Extra << 24 | Red << 16 | Green << 8 | Blue.
struct PaletteEntry {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Extra;
};

// A pixel format: depth, channel masks with their widths and shifts, and the
// palette of an 8-bit format. BuildColorFormat fills it from masks.
struct ColorFormat {
    uint16_t ColorBitDepth;
    uint16_t BytesPerPixel;
    uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
    uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t SpareMask;  // bits of the depth that belong to no channel
    PaletteEntry Palette[256];
    uint8_t SpareShift;
    uint8_t SpareWidth;
    int32_t FormatKind;
};

// A picture in memory: format, size, row pitch and the pixel buffer it owns.
struct GraphImage {
    ColorFormat Format;
    int Width;
    int Height;
    int Pitch;     // bytes from one row to the next, in the producer's layout
    void* Pixels;  // top row first; made and freed by the engine
};

// A 32-byte display pixel-format description: size, flags, four-character
// code, bit count, then the red, green, blue and alpha masks.
struct MorvelPixelFormat {
    uint32_t Size;
    uint32_t Flags;  // MORVEL_PIXEL_FORMAT_* bits
    uint32_t FourCC;
    uint32_t RGBBitCount;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AlphaMask;
};
constexpr uint32_t MORVEL_PIXEL_FORMAT_ALPHA_PIXELS = 0x00000001;
constexpr uint32_t MORVEL_PIXEL_FORMAT_RGB = 0x00000040;

// 0 (any bit count 1 to 32 and any masks are accepted as given).
int BuildColorFormat(ColorFormat* format, int bitCount, unsigned int redMask, unsigned int greenMask,
                     unsigned int blueMask, unsigned int alphaMask);
// Fills an RGB pixel format (no alpha flag even with an alpha mask). 0.
int MakeRGBPixelFormat(MorvelPixelFormat* pixelFormat, int bitCount, unsigned int redMask,
                       unsigned int greenMask, unsigned int blueMask, unsigned int alphaMask);
// A black X8R8G8B8 picture; 0, or -1 when it cannot be made.
int CreateXrgb32GraphImage(int width, int height, GraphImage* image);
// Frees the picture's pixels. 0.
int DisposeGraphImage(GraphImage* image);
int DeleteAllGraphImageHandles();

// ---- software renderer
// No operations of its own: in software rendering (see the README) the
// graphics operations below draw through it.

// ---- graphics

// Draw targets other than graph handles (SelectDrawTarget).
constexpr int MORVEL_SCREEN_FRONT = -4;
constexpr int MORVEL_SCREEN_BACK = -2;

// Blend modes (SetDrawBlendState). The software renderer draws 0 to 4, 10 and
// 11; 5, 8 and 9 exist for the Direct3D path; 6 and 7 draw nothing.
enum MorvelBlendMode : int {
    MORVEL_BLEND_NONE = 0,         // the source replaces the destination (its alpha still blends)
    MORVEL_BLEND_ALPHA = 1,        // alpha blend by the parameter
    MORVEL_BLEND_ADD = 2,          // additive, source scaled by the parameter
    MORVEL_BLEND_SUB = 3,          // subtractive, source scaled by the parameter
    MORVEL_BLEND_MUL = 4,          // multiply
    MORVEL_BLEND_ADD_PASS = 5,     // additive pass of the Direct3D subtractive emulation
    MORVEL_BLEND_KEEP_DEST = 8,    // destination kept
    MORVEL_BLEND_INVERT_DEST = 9,  // destination inverted
    MORVEL_BLEND_INV_SOURCE = 10,  // inverted source blended by the parameter
    MORVEL_BLEND_PRODUCT = 11,     // multiply, then blend the product by the parameter
};

// The screen mode: width, height, colour bits (8, 16 or 32) and refresh rate
// (0: the driver's choice); -1 keeps a value. Before start-up it only records
// the mode. 0 when the mode asked for is set; -2 when it fell back to 640 x
// 480 x 16; -1 on error. Every graph is deleted by a change.
int SetScreenMode(int width, int height, int colorBits, int refreshRate);
// Shows the back screen: a flip in full screen, a copy to the window in
// window mode or software rendering, paced to the display's vertical blank
// unless the wait is off. 0, or -1 before graphics start.
int PresentScreen();
// The screen's 32-byte pixel format.
const MorvelPixelFormat* GetScreenPixelFormat();

// Drawing state. Later draws go to the draw target: MORVEL_SCREEN_FRONT,
// MORVEL_SCREEN_BACK or a graph made drawable; 0, or -1 when it cannot be
// selected (the previous target stays).
int SelectDrawTarget(int target);
// Blend mode (MORVEL_BLEND_*) and its parameter, clamped to 0..255. 0, or -1
// for a mode that is not one of MORVEL_BLEND_*.
int SetDrawBlendState(int blendMode, int blendParam);
// Draw brightness, each channel clamped to 0..255 (255, 255, 255: none).
int SetDrawBrightnessRGB(int red, int green, int blue);
// The transparent colour of graphs created afterwards.
int SetTransparentColorRGB(int red, int green, int blue);
// The screen's pixel value for a colour (each channel 0..255), as draws take it.
unsigned int MakeColorCode(int red, int green, int blue);
// The size of a graph, or of the screen for MORVEL_SCREEN_FRONT and
// MORVEL_SCREEN_BACK; either pointer may be null. 0, or -1 for an invalid graph.
int GetGraphDimensions(int graph, int* width, int* height);

// Graphs: pictures loaded from image files (BMP, PNG, JPEG, TGA, DDS, raw
// BGRA; a file named with "_a" before the extension, when present, gives the
// alpha channel), read through the file-access set, so members of archives
// load alike. noTexture 1 keeps the graph out of Direct3D. Every graph is
// deleted by a screen-mode change and at shutdown.
// The graph handle, or -1.
int LoadGraphFromFile(const char* path, int noTexture);
// The sheet cut into a grid of across x down pieces of pieceWidth x
// pieceHeight; the first total pieces, row by row, go into handles. 0, or -1
// (no graph of the call is left then).
int LoadDivisionGraphFromFile(const char* path, int total, int across, int down, int pieceWidth,
                              int pieceHeight, int* handles, int noTexture);
// 0, or -1 for an invalid handle; logFlag 1 logs the deletion.
int DeleteGraphHandle(int graph, int logFlag);

// Draws. Colours are MakeColorCode values.
// Clears the draw target to black.
int ClearDrawTarget();
// A line whose last point is not drawn; a thickness above 1 draws a band
// that wide.
int DrawLineSegment(int x1, int y1, int x2, int y2, unsigned int color, int thickness);
// A circle outline, or a disc with fillFlag 1; a negative radius draws nothing.
int DrawCircleShape(int x, int y, int radius, unsigned int color, int fillFlag);
// A graph with its top-left pixel at (x, y). transFlag 1 leaves its
// transparent pixels out. The draw's result, 0 when the draw area is empty,
// -1 for an invalid graph (or a blend graph smaller than the graph).
int DrawGraphAt(int x, int y, int graph, int transFlag);
// A graph turned by angle (radians, clockwise on the screen) and scaled
// about its centre, which lands on (x, y); turnFlag 1 mirrors it left to
// right. Results as DrawGraphAt.
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transFlag, int turnFlag);
// The same about a pivot (pivotX, pivotY in graph pixels), which lands on
// (x, y).
int DrawGraphRotatedAroundPivot(int x, int y, int pivotX, int pivotY, double scale, double angle, int graph,
                                int transFlag, int turnFlag);

// ---- fonts and text

// Fonts: face (Shift-JIS, null for the default gothic face), size (cell
// height in pixels), thickness (weight in hundreds), type (bit 0 edged, bit 1
// antialiased), character set (1 Shift-JIS, 2 Korean), edge size, italic,
// slot and check code. -1 asks for the default of the size (16), thickness
// (6), type (plain), character set, edge size (1), slot (the first free one)
// and check code; italic is a flag: any value but 0, -1 too, slants the
// text. At most 40 fonts.
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSet, int edgeSize,
                       int italic, int slot, int checkCode);
int DeleteFontHandle(int fontHandle);
// Pixels added to every character's advance.
int SetFontExtraSpacingToHandle(int spacing, int fontHandle);
int GetFontHandleInfo(char* faceName, int* size, int* thickness, int fontHandle);
int GetFontHandleSize(int fontHandle);
int GetStandardFontHandle();
int SetStandardFontSizeAndThickness(const char* faceName, int size, int thickness);
// Shift-JIS text with its line's top-left corner at (x, y) on the draw
// target; colours are pixel values (MakeColorCode), the edge colour is used
// by edged fonts. vertical 1 writes a column downward.
int DrawTextWithFontHandle(int x, int y, const char* text, unsigned color, int fontHandle, unsigned edgeColor,
                           int vertical);
int DrawTextWithStandardFont(int x, int y, const char* text, unsigned color, unsigned edgeColor);

// ---- input

// Adding this to a pad number merges the keyboard; alone it reads the
// keyboard through pad 1's key map.
constexpr int MORVEL_PAD_KEYBOARD = 0x1000;
// Pad state bits of pad 1 to 8: bit 0 down, 1 left, 2 right, 3 up, bits 4 to
// 27 buttons 0 to 23, and with the keyboard merged every bit whose keys in
// the key map are down. 0 for a pad number out of range.
int GetPadInputState(int inputType);
// For each state bit set in `mask`, the pad's four keys become these
// DirectInput key codes (-1 for none). Ignored (0) for a pad not present;
// -1 for a code above 255. Every start of input restores the default map.
int SetPadKeyAssignment(int inputType, int mask, int key1, int key2, int key3, int key4);

// ---- sound and music

// Loads a WAV (PCM, ADPCM, mu-law, A-law), MP3 or Ogg Vorbis file into a sound
// handle, decoded whole into up to ten buffers that play in turn so repeated
// plays overlap (buffer count above 10 counts as 10). host: -1. Returns the
// handle, or -1 (also while there is no sound output).
int LoadSoundFromFile(const char* path, int bufferCount, int host);
// playType 0 plays and waits until the sound ends, 1 and 2 play once in the
// background, 3 loops. fromStart 1 restarts a playing buffer from the start;
// 0 lets it play on (and returns 0). 0, or -1.
int PlaySoundHandle(int sound, int playType, int fromStart);
// volume 0 (silence) to 255 (full), on a logarithmic scale. 0, or -1.
int SetSoundVolume(int volume, int sound);

// ---- movies
// No operations of their own: LoadGraphFromFile opens a file that no image
// reader takes as a movie (Ogg Theora, or what the stream player reads), and
// drawing that graph shows the movie's current frame. The engine pauses and
// resumes movies around window activation itself.

// ---- network and HTTP
// No operations of their own: the message pump (ProcessEngineMessages)
// services network connections and HTTP transfers each frame, but nothing a
// program can call opens a connection, listens or starts a transfer.
