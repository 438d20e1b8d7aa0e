/*
 * Holds the table of shell functions that the graphics core calls, together with the replaceable
 * sleep function. The table starts with neutral answers: no window, window mode, scale 1, empty
 * rectangles and desktop, zero flags, no log drawer, and a fatal exit that logs and aborts.
 * Installing a link copies a whole table, and null brings back the neutral one.
 */
#include "graphics/screen/shell_link.h"

#include <cstdlib>

#include "system/services/log.h"

namespace {

HWND NoWindow() { return nullptr; }
int One() { return 1; }
int Zero() { return 0; }
double UnitScale() { return 1.0; }
int NoRect(RECT* rect) {
    if (rect) *rect = RECT{};
    return 0;
}
int DesktopFromSystem(int* width, int* height, int* colorBits) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (colorBits) *colorBits = 0;
    return 0;
}
void LogAndAbort(const char* text) {
    WriteLog(text);
    WriteLog("\n");
    std::abort();
}

// The order of entries must follow the fields of GraphicsShellLink; DrawScreenLog is null here.
constexpr GraphicsShellLink kNeutral = {NoWindow, One,  UnitScale, NoRect, DesktopFromSystem, Zero,    Zero,
                                        Zero,     Zero, Zero,      Zero,   LogAndAbort,       nullptr, Zero};

void SystemSleep(DWORD milliseconds) { Sleep(milliseconds); }
void (*g_Sleep)(DWORD) = SystemSleep;

}  // namespace

// With constinit the table is filled at compile time, so the neutral answers hold even before any
// dynamic initialisation runs.
constinit GraphicsShellLink InstalledShellLink = kNeutral;

void SetGraphicsShellLink(const GraphicsShellLink* link) { InstalledShellLink = link ? *link : kNeutral; }

void GraphicsFatalExit(const char* text) {
    InstalledShellLink.FatalExit(text);
    // Keeps the noreturn promise even if an installed FatalExit returns.
    std::abort();  // the shell's exit does not return; this is never reached
}

void SetGraphicsSleep(void (*sleep)(DWORD)) { g_Sleep = sleep ? sleep : SystemSleep; }
void GraphicsSleep(DWORD milliseconds) { g_Sleep(milliseconds); }
