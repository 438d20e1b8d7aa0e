// Wave formats and the media control interface, as the sound subsystem uses
// them. The MCI side answers as a system with no open device: nothing in the
// engine opens one.
#pragma once

#include "platform/kernel/win32.h"

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_ADPCM = 2;         // Microsoft ADPCM
constexpr WORD WAVE_FORMAT_ALAW = 6;          // G.711 A-law
constexpr WORD WAVE_FORMAT_MULAW = 7;         // G.711 mu-law
constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x11;  // IMA (DVI) ADPCM
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x55;

#pragma pack(push, 1)
// 18 bytes, as sound files and the engine's records hold it.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of format-specific data after these 18
};

constexpr WORD MPEGLAYER3_WFX_EXTRA_BYTES = 12;
constexpr WORD MPEGLAYER3_ID_MPEG = 1;
// 30 bytes: the wave format followed by the MPEG layer 3 fields.
struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD wID;
    DWORD fdwFlags;
    WORD nBlockSize;
    WORD nFramesPerBlock;
    WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// ---------------------------------------------------------------------- MCI
using MCIDEVICEID = UINT;
using MCIERROR = DWORD;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr DWORD MCI_NOTIFY = 0x00000001;
constexpr DWORD MCI_WAIT = 0x00000002;
constexpr DWORD MCI_FROM = 0x00000004;
constexpr DWORD MCI_TO = 0x00000008;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;

struct MCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
};
struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};

// No device is ever open, so every command to a device answers
// MCIERR_INVALID_DEVICE_ID.
MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
