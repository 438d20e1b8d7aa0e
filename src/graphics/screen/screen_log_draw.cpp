// The on-screen log's drawing: its lines over the picture, white with a black
// edge, one font line apart, as many as the screen holds.
#include <cstring>

#include "font/font.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_log.h"
#include "system/services/log.h"

int DrawScreenLog() {
    if (ScreenLog.InitialisedFlag == 0 && InitScreenLog() != 0) return 0;
    CreateScreenLogFont();
    int height = 0;
    GetScreenSize(nullptr, &height);
    const int lines = GetScreenLogVisibleLineCount(height);
    const unsigned white = MakeColorCode(255, 255, 255), black = MakeColorCode(0, 0, 0);
    for (int i = 0; i < lines; ++i) {
        // A line that fills its 255 bytes has no terminator of its own.
        char text[SCREEN_LOG_LINE_BYTES + 1];
        std::memcpy(text, ScreenLog.Lines[i], SCREEN_LOG_LINE_BYTES);
        text[SCREEN_LOG_LINE_BYTES] = '\0';
        DrawTextWithFontHandle(0, i * ScreenLog.FontSize, text, white, ScreenLog.FontHandle, black, 0);
    }
    return 0;
}
