// The on-screen log's life: made once the display and the window exist, its
// font re-made after the font system dropped it, ended at shutdown.
#include "system/shell/screen_log.h"
#include "font/font.h"
#include "graphics/screen.h"
#include "system/services/log.h"
#include "system/shell/main_window.h"

namespace {
constexpr int kScreenLogFontThickness = 4;
constexpr int kScreenLogFontType = 1;
}  // namespace

int ResetScreenLog() {
    if (g_ScreenLog.InitialisedFlag == 1) return 0;
    g_ScreenLog = ScreenLogState{};
    g_ScreenLog.InitialisedFlag = 1;
    g_ScreenLog.FontSize = 16;
    g_ScreenLog.FontHandle = -1;
    g_ScreenLog.FontLostFlag = 1;
    CreateScreenLogFont();
    g_ScreenLog.ActiveFlag = 0;
    return 0;
}

int InitScreenLog() {
    if (GetDirectDrawObject() == nullptr || GetEngineWindowHandle() == nullptr) return -1;
    return ResetScreenLog();
}

int CreateScreenLogFont() {
    if (g_ScreenLog.InitialisedFlag == 0 && InitScreenLog() != 0) return 0;
    if (g_ScreenLog.FontLostFlag != 1) return 0;
    const int font = CreateFontToHandle(nullptr, g_ScreenLog.FontSize, kScreenLogFontThickness,
                                        kScreenLogFontType, -1, -1, 0, -1, -1);
    g_ScreenLog.FontHandle = font;
    // A font that could not be made is tried again on the next call.
    if (font == -1) return 0;
    g_ScreenLog.FontLostFlag = 0;
    SetFontDeleteFlagPointer(font, &g_ScreenLog.FontLostFlag);
    return 0;
}

int TerminateScreenLog() {
    if (g_ScreenLog.InitialisedFlag != 1) return -1;
    const int font = g_ScreenLog.FontLostFlag == 0 ? g_ScreenLog.FontHandle : -1;
    g_ScreenLog.FontLostFlag = 1;
    g_ScreenLog.FontHandle = -1;
    g_ScreenLog.InitialisedFlag = 0;
    return font;
}
