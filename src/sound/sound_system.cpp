// Sound system start-up and shutdown: the DirectSound object, the primary
// buffer's format, a looping silent buffer that keeps the output running,
// and the device report in the log.
#include "sound/sound_system.h"

#include <cstring>
#include <initializer_list>

#include "platform/kernel/modules.h"
#include "platform/window/winuser.h"
#include "sound/midi.h"
#include "sound/sound_handle.h"
#include "system/services/log.h"
#include "system/services/log_indent.h"

// Static storage starts zeroed, so the system counts as down until StartupSoundSystem sets
// DirectSound.
SoundSystemState SoundSystem;

namespace {

// With the silent buffer's 4-byte blocks this is 400 bytes.
constexpr DWORD kSilentBufferFrames = 100;

void ReleaseDirectSound() {
    SoundSystem.DirectSound->Release();
    SoundSystem.DirectSound = nullptr;
}

// Used only after the DirectSound object exists and before the silent buffer is made: it releases
// the primary buffer if one was created, then the object, and returns -1.
int FailStartup(const char* text) {
    WriteLog(text);
    if (SoundSystem.PrimaryBuffer) {
        SoundSystem.PrimaryBuffer->Release();
        SoundSystem.PrimaryBuffer = nullptr;
    }
    ReleaseDirectSound();
    return -1;
}

void SetPrimaryFormat(const DSCAPS& caps) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // Stereo and 16 bits when the device reports them for the primary buffer; the rate is the
    // device's secondary maximum, capped at 44100. Example: stereo 16-bit gives a 4-byte block and
    // 176400 bytes per second.
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    // A refused format is only logged; start-up carries on.
    if (FAILED(SoundSystem.PrimaryBuffer->SetFormat(&format)))
        WriteLog("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
}

// A buffer of silence that loops for the life of the sound system.
void StartSilentBuffer() {
    // Fields in order: PCM tag, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte blocks, 16
    // bits, no extra bytes.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // Global focus keeps the buffer audible when the application's window is not in the
    // foreground.
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC;
    description.dwBufferBytes = format.nBlockAlign * kSilentBufferFrames;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(SoundSystem.DirectSound->CreateSoundBuffer(&description, &buffer, nullptr))) {
        WriteLog("無音バッファの作成に失敗しました");
        return;
    }
    void* parts[2] = {};
    DWORD lengths[2] = {};
    if (FAILED(
            buffer->Lock(0, description.dwBufferBytes, &parts[0], &lengths[0], &parts[1], &lengths[1], 0))) {
        WriteLog("無音バッファのロックに失敗しました");
        buffer->Release();
        return;
    }
    // Zero bytes are silence for this 16-bit format.
    for (int i = 0; i < 2; ++i)
        if (parts[i]) std::memset(parts[i], 0, lengths[i]);
    buffer->Unlock(parts[0], lengths[0], parts[1], lengths[1]);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    // Any failure above only logs and leaves SilentBuffer null; start-up still succeeds.
    SoundSystem.SilentBuffer = buffer;
}

// Null strings are logged as empty; returning TRUE lets the enumeration go on to the next device.
BOOL LogSoundDeviceEntry(GUID*, LPCSTR description, LPCSTR module, LPVOID) {
    WriteLogFormat("モジュール名:%15s  ドライバ記述:%s ", module ? module : "",
                   description ? description : "");
    return TRUE;
}

const char* Yes(const DSCAPS& caps, DWORD flag) { return (caps.dwFlags & flag) ? "OK" : "NO"; }

void WriteDeviceReport() {
    LogIndentScope report;
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    SoundSystem.DirectSound->GetCaps(&caps);
    WriteLog("DirectSound デバイスを列挙します\n");
    LogIndentScope devices;
    // The enumeration function is looked up from the DLL at run time; once loaded, the library is
    // freed on every path out.
    HMODULE library = LoadLibraryA("DSOUND.DLL");
    if (!library) {
        WriteLog("DSOUND.DLL のロードに失敗しました\n");
        return;
    }
    auto enumerate = reinterpret_cast<HRESULT (*)(LPDSENUMCALLBACKA, LPVOID)>(
        GetProcAddress(library, "DirectSoundEnumerateA"));
    if (!enumerate) {
        FreeLibrary(library);
        WriteLog("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        return;
    }
    enumerate(LogSoundDeviceEntry, nullptr);
    devices.Close();
    // Rates are in hertz, so 48000 is logged as 48.00; memory sizes are bytes divided by 1024.
    WriteLogFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   static_cast<double>(caps.dwMaxSecondarySampleRate) * 0.001,
                   static_cast<double>(caps.dwMinSecondarySampleRate) * 0.001);
    WriteLogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                   static_cast<double>(caps.dwTotalHwMemBytes) / 1024,
                   static_cast<double>(caps.dwFreeHwMemBytes) / 1024);
    WriteLogFormat("利用可能サンプリング精度\n");
    WriteLogFormat(" プライマリ １６bit = %s  ８bit = %s ", Yes(caps, DSCAPS_PRIMARY16BIT),
                   Yes(caps, DSCAPS_PRIMARY8BIT));
    WriteLogFormat(" セカンダリ １６bit = %s  ８bit = %s \n", Yes(caps, DSCAPS_SECONDARY16BIT),
                   Yes(caps, DSCAPS_SECONDARY8BIT));
    WriteLogFormat("利用可能チャンネル\n");
    WriteLogFormat(" プライマリ MONO = %s  STEREO = %s ", Yes(caps, DSCAPS_PRIMARYMONO),
                   Yes(caps, DSCAPS_PRIMARYSTEREO));
    WriteLogFormat(" セカンダリ MONO = %s  STEREO = %s \n", Yes(caps, DSCAPS_SECONDARYMONO),
                   Yes(caps, DSCAPS_SECONDARYSTEREO));
    FreeLibrary(library);
}

}  // namespace

int StartupSoundSystem() {
    // A second start while DirectSound exists returns -1 and changes nothing.
    if (SoundSystem.DirectSound) return -1;
    WriteLog("DirectSound の初期化を行います\n");
    WriteLog("DirectSound インターフェースの取得を行います....  ");
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                IID_IDirectSound, &object))) {
        SoundSystem.DirectSound = nullptr;
        return WriteLog("DirectSoundインターフェースの作成に失敗しました\n");
    }
    SoundSystem.DirectSound = static_cast<IDirectSound*>(object);
    WriteLog("成功\n");
    WriteLog("引き続きインターフェースの初期化処理...  ");
    // An object made with CoCreateInstance must be initialised before any other call; null picks
    // the default device.
    if (FAILED(SoundSystem.DirectSound->Initialize(nullptr))) return FailStartup("初期化に失敗しました\n");
    WriteLog("成功\n");
    // Priority level is what lets the primary buffer's format be set below.
    if (FAILED(SoundSystem.DirectSound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
        return FailStartup("DirectSoundの協調レベルの設定に失敗しました\n");

    // A primary buffer description carries no size and no format, only the flag.
    DSBUFFERDESC primary{};
    primary.dwSize = sizeof primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(SoundSystem.DirectSound->CreateSoundBuffer(&primary, &SoundSystem.PrimaryBuffer, nullptr)))
        return FailStartup("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    SoundSystem.DirectSound->GetCaps(&caps);
    SetPrimaryFormat(caps);
    StartSilentBuffer();

    // The load mode and the stream list are reset on every start, and DeleteAllSoundHandles runs
    // at the end of start-up as well as at shutdown.
    SoundSystem.SoundLoadMode = 0;
    SoundSystem.OggBytesPerSample = 2;
    InitHandleList(&SoundSystem.StreamSoundList.Head, &SoundSystem.StreamSoundList.Tail);
    WriteDeviceReport();
    WriteLog("DirectSound の初期化は正常に終了しました\n");
    DeleteAllSoundHandles(0);
    return 0;
}

int ShutdownSoundSystem() {
    if (!SoundSystem.DirectSound) return -1;
    // Handles, and their buffers, go first, while the DirectSound object they were made from still
    // exists.
    DeleteAllSoundHandles(0);
    DeleteAllMidiHandles();
    for (IDirectSoundBuffer** buffer : {&SoundSystem.PrimaryBuffer, &SoundSystem.SilentBuffer}) {
        if (!*buffer) continue;
        (*buffer)->Stop();
        (*buffer)->Release();
        *buffer = nullptr;
    }
    // Clearing the pointer marks the system down, so StartupSoundSystem may run again.
    ReleaseDirectSound();
    WriteLog("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}
