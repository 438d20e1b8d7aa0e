/*
 * Keeps the on-screen log's state: start-up resets it once, shutdown hands back any font handle
 * still held, and the visible line count comes from the screen height.
 */
#include "system/log.h"

ScreenLogState ScreenLog = {0, 16, -1, 1, 0, {}};

int InitScreenLog() {
    if (ScreenLog.InitialisedFlag == 1) return 0;
    ScreenLog = ScreenLogState{};
    ScreenLog.InitialisedFlag = 1;
    ScreenLog.FontSize = 16;
    ScreenLog.FontHandle = -1;
    ScreenLog.FontLostFlag = 1;
    ScreenLog.ActiveFlag = 0;
    return 0;
}

int TerminateScreenLog() {
    if (ScreenLog.InitialisedFlag != 1) return -1;
    // Only a font not marked lost is returned for the caller to release; otherwise -1.
    const int font = ScreenLog.FontLostFlag == 0 ? ScreenLog.FontHandle : -1;
    ScreenLog.FontLostFlag = 1;
    ScreenLog.FontHandle = -1;
    ScreenLog.InitialisedFlag = 0;
    return font;
}

int GetScreenLogActiveFlag() { return ScreenLog.ActiveFlag; }

int GetScreenLogVisibleLineCount(int screenHeight) {
    const int fontSize = ScreenLog.FontSize > 0 ? ScreenLog.FontSize : 16;
    // Example: height 480 at size 16 gives 30 lines, then capped at SCREEN_LOG_LINE_COUNT.
    const int lines = screenHeight / fontSize;
    if (lines < 0) return 0;
    return lines < SCREEN_LOG_LINE_COUNT ? lines : SCREEN_LOG_LINE_COUNT;
}
