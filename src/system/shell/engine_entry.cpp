// The public operations whose bodies live in the system layer: the three
// locked entries and the formatted text draw.
#include <cstdarg>

#include "font/font.h"
#include "morvel.h"
#include "system/services/log.h"
#include "system/services/run_state.h"
#include "system/shell/api_lock.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/message_pump.h"

int InitializeEngine() {
    if (IsEngineInitialised()) return 0;
    LockEngine();
    int result = InitializeEngineNoLock();
    UnlockEngine();
    return result;
}

int ShutdownEngine() {
    if (!IsEngineInitialised()) return 0;
    LockEngine();
    int result = ShutdownEngineNoLock();
    UnlockEngine();
    ReleaseApiLockResources();
    return result;
}

int ProcessEngineMessages() {
    LockEngine();
    int result = ProcessEngineMessagesNoLock();
    UnlockEngine();
    return result;
}

int DrawFormattedText(int x, int y, unsigned color, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, sizeof text, format, arguments);
    va_end(arguments);
    return DrawTextWithStandardFont(x, y, text, color, 0);
}
