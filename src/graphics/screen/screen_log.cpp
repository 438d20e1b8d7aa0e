// The on-screen log's life: made once the display and the window exist (at
// start-up and after a screen-mode change), its font re-made after the font
// system dropped it, ended at shutdown. The graphics core owns it because it
// draws it over the screen.
#include "graphics/screen/screen_log.h"

#include "font/font.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/shell_link.h"
#include "system/services/log.h"

namespace {
constexpr int kScreenLogFontThickness = 4;
constexpr int kScreenLogFontType = 1;
}  // namespace

int ResetScreenLog() {
    if (ScreenLog.InitialisedFlag == 1) return 0;
    ScreenLog = ScreenLogState{};
    ScreenLog.InitialisedFlag = 1;
    ScreenLog.FontSize = 16;
    ScreenLog.FontHandle = -1;
    ScreenLog.FontLostFlag = 1;
    CreateScreenLogFont();
    ScreenLog.ActiveFlag = 0;
    return 0;
}

int InitScreenLog() {
    if (GetDirectDrawObject() == nullptr || ShellLink().WindowHandle() == nullptr) return -1;
    return ResetScreenLog();
}

int CreateScreenLogFont() {
    if (ScreenLog.InitialisedFlag == 0 && InitScreenLog() != 0) return 0;
    if (ScreenLog.FontLostFlag != 1) return 0;
    const int font = CreateFontToHandle(nullptr, ScreenLog.FontSize, kScreenLogFontThickness,
                                        kScreenLogFontType, -1, -1, 0, -1, -1);
    ScreenLog.FontHandle = font;
    // A font that could not be made is tried again on the next call.
    if (font == -1) return 0;
    ScreenLog.FontLostFlag = 0;
    SetFontDeleteFlagPointer(font, &ScreenLog.FontLostFlag);
    return 0;
}

int TerminateScreenLog() {
    if (ScreenLog.InitialisedFlag != 1) return -1;
    const int font = ScreenLog.FontLostFlag == 0 ? ScreenLog.FontHandle : -1;
    ScreenLog.FontLostFlag = 1;
    ScreenLog.FontHandle = -1;
    ScreenLog.InitialisedFlag = 0;
    return font;
}
