// The host sound runs in: the shell's pump, main window and fatal exit once
// engine start-up binds them, stand-alone defaults until then.
#include "sound/sound.h"
#include "system/services/log.h"

namespace {

int NoPump() { return 0; }
HWND NoWindow() { return nullptr; }
void LogAndExit(const char* text) {
    WriteLog(text);
    WriteLog("\n");
    ExitProcess(static_cast<UINT>(-1));
}

constexpr SoundHost kStandAloneHost = {NoPump, NoWindow, LogAndExit};
SoundHost g_Host = kStandAloneHost;

}  // namespace

void SetSoundHost(const SoundHost* host) { g_Host = host ? *host : kStandAloneHost; }
const SoundHost& GetSoundHost() { return g_Host; }
