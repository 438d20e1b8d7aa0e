// Hands the sound subsystem, which lies below the shell, the shell's pump,
// main window and fatal exit.
#include "sound/sound.h"
#include "system/shell/engine_lifecycle.h"
#include "system/shell/main_window.h"
#include "system/shell/message_pump.h"

namespace {

void FatalError(const char* text) { ExitWithFatalError(text); }

constexpr SoundHost kEngineSoundHost = {ProcessEngineMessagesNoLock, GetEngineWindowHandle, FatalError};

}  // namespace

void BindSoundToEngine() { SetSoundHost(&kEngineSoundHost); }
