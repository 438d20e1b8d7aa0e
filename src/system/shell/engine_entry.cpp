// The public operations whose bodies live in the system layer: the three
// locked entries and the formatted text draw.
//
// Each locked entry holds the entry lock for its whole body through one
// guard, and start-up and shutdown test the initialised flag only under it:
// read outside, a thread could see start-up half done, or two threads could
// both decide to start the engine.
#include <cstdarg>

#include "font/font.h"
#include "morvel.h"
#include "system/services/log.h"
#include "system/shell/api_lock.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/message_pump.h"

int InitializeEngine() {
    EngineEntryGuard guard;
    return InitializeEngineNoLock();  // 0 at once when already started
}

int ShutdownEngine() {
    int result = 0;
    {
        EngineEntryGuard guard;
        result = ShutdownEngineNoLock();  // 0 at once when not started
    }
    ReleaseApiLockResources();
    return result;
}

int ProcessEngineMessages() {
    EngineEntryGuard guard;
    return ProcessEngineMessagesNoLock();
}

int DrawFormattedText(int x, int y, unsigned color, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, sizeof text, format, arguments);
    va_end(arguments);
    return DrawTextWithStandardFont(x, y, text, color, 0);
}
