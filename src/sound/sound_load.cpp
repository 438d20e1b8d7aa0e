// Loading sounds: whole files decoded to PCM into duplicate buffers (static
// sounds), or kept as stream sounds that decode while they play.
#include <cstring>

#include "sound/sound_handle.h"
#include "sound/sound_system.h"
#include "sound/stream_sound.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// Copies the PCM into every buffer of the sound.
int FillStaticBuffers(SoundHandleData* record) {
    // Each buffer is locked from offset 0 over PcmSize bytes and gets its own copy; a failure on
    // any buffer ends the loop, and buffers already filled stay filled.
    for (int i = 0; i < record->BufferCount; ++i) {
        StreamLockRegions regions;
        if (LockSoundBufferObject(&record->Buffers[i], 0, record->PcmSize, &regions) != 0)
            return WriteLog("サウンドデータの転送に失敗しました_1");
        const auto* pcm = static_cast<const unsigned char*>(record->PcmData);
        std::memcpy(regions.Part[0], pcm, static_cast<std::size_t>(regions.Length[0]));
        // A lock can come back in two parts; the second part exists only then, and takes the PCM
        // that follows the first part's length.
        if (regions.Part[1])
            std::memcpy(regions.Part[1], pcm + regions.Length[0],
                        static_cast<std::size_t>(regions.Length[1]));
        if (UnlockSoundBufferObject(&record->Buffers[i], &regions) != 0)
            return WriteLog("サウンドデータの転送に失敗しました_2");
    }
    return 0;
}

// Opens a converter over the image and decodes all of it; -1 (logged) when
// the image is no sound or gives no PCM.
int DecodeImage(const void* image, int size, WAVEFORMATEX* format, void** pcm, int* pcmSize) {
    // The converter reads the image through this memory stream, so the stream must outlive the
    // converter; the converter is closed first below.
    MemoryStream* memory = OpenMemStream(image, size);
    SoundConverter converter;
    const StreamAccess access = {*GetMemoryStreamFunctions(), memory};
    if (!memory || OpenSoundConverter(&access, &converter) != 0) {
        if (memory) CloseMemStream(memory);
        return WriteLog("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    const int decoded = DecodeWholeSound(&converter, format, pcm, pcmSize);
    CloseSoundConverter(&converter);
    CloseMemStream(memory);
    if (decoded != 0) return WriteLog("音声ファイルを格納するメモリ領域の確保に失敗しました");
    // A sound without a single frame, or shorter than the smallest sound
    // buffer, would make no buffer at all.
    if (*pcmSize < format->nBlockAlign || *pcmSize < static_cast<int>(DSBSIZE_MIN)) {
        // The decoded block is freed here, so on any non-zero return the caller has no PCM to
        // free. Example: 16-bit stereo has a 4-byte block, so 2 bytes of PCM are rejected.
        TrackedFree(*pcm);
        return WriteLog("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    return 0;
}

}  // namespace

int SetSoundLoadMode(int mode) {
    // Only modes 0 to 3 are kept; anything else returns -1 and leaves the current mode as it was.
    if (mode < 0 || mode > 3) return -1;
    SoundSystem.SoundLoadMode = mode;
    return 0;
}

int GetSoundLoadMode() { return SoundSystem.SoundLoadMode; }

// Mode 1 has no loading path of its own and loads as mode 0.
static bool LoadsStreamed() { return SoundSystem.SoundLoadMode >= 2; }

// The size comes from seeking to the end and reading the position before rewinding. A zero-byte
// file still gets a one-byte block; a negative position allocates nothing and fails. A negative
// read count is stored as size 0. On success the caller owns the block and frees it with
// TrackedFree.
int ReadWholeFileToMemory(const char* path, void** data, int* size) {
    const int file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return WriteLogFormat("右記のファイルのオープンに失敗しました：%s", path);
    FileAccessSeek(file, 0, SEEK_FROM_END);
    int bytes = FileAccessTell(file);
    FileAccessSeek(file, 0, SEEK_FROM_START);
    void* block = bytes >= 0 ? TrackedAlloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1)) : nullptr;
    if (!block) {
        FileAccessClose(file);
        return WriteLogFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
    }
    const int read = FileAccessRead(block, 1, bytes, file);
    FileAccessClose(file);
    *data = block;
    *size = read < 0 ? 0 : read;
    return 0;
}

int LoadSoundFromFile(const char* path, int bufferCount, int host) {
    if (!IsSoundSystemUp()) return -1;
    // Too many buffers are clamped here, whereas LoadSoundFromImage rejects them, so the call
    // below cannot fail for that reason.
    if (bufferCount > MAX_SOUND_BUFFERS) bufferCount = MAX_SOUND_BUFFERS;
    if (LoadsStreamed()) {
        const int sound = AddSoundData();
        if (sound == -1) return -1;
        // The load mode is passed on as the entry kind, with loop count 0; a failed add deletes
        // the fresh handle so no empty record is left.
        if (AddStreamSoundFile(path, 0, sound, SoundSystem.SoundLoadMode, host) != 0) {
            DeleteSoundHandle(sound, 0);
            return -1;
        }
        // Priming writes the first seconds into the buffer now, so a later play starts with data
        // queued.
        PrimeStreamSound(sound);
        return sound;
    }
    void* image = nullptr;
    int size = 0;
    if (ReadWholeFileToMemory(path, &image, &size) != 0)
        return WriteLogFormat("右記の音声ファイルのロードに失敗しました_1：%s", path);
    const int sound = LoadSoundFromImage(image, size, bufferCount, -1);
    TrackedFree(image);
    if (sound == -1) return WriteLogFormat("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return sound;
}

int LoadSoundFromImage(const void* image, int size, int bufferCount, int host) {
    if (!IsSoundSystemUp() || bufferCount > MAX_SOUND_BUFFERS) return -1;
    // The handle is taken before anything else, so every failure below deletes it.
    const int sound = AddSoundData();
    if (sound == -1) return -1;
    if (LoadsStreamed()) {
        // The image is copied into the entry, so the caller may free it once this returns.
        if (AddStreamSoundImage(image, size, 0, sound, SoundSystem.SoundLoadMode, host) != 0) {
            DeleteSoundHandle(sound, 0);
            return -1;
        }
        PrimeStreamSound(sound);
        return sound;
    }
    WAVEFORMATEX format;
    void* pcm = nullptr;
    int pcmSize = 0;
    if (DecodeImage(image, size, &format, &pcm, &pcmSize) != 0) {
        DeleteSoundHandle(sound, 0);
        return -1;
    }
    if (CreateSoundHandleBuffers(&format, pcmSize, SOUND_KIND_STATIC, bufferCount, sound) != 0) {
        // The PCM is not in the record yet, so it is freed by hand here.
        TrackedFree(pcm);
        DeleteSoundHandle(sound, 0);
        return -1;
    }
    // From here the PCM is stored in the record, and the failure path below deletes only the
    // handle.
    SoundHandleData* record = FindSoundHandle(sound);
    record->Format = format;
    record->PcmData = pcm;
    record->PcmSize = pcmSize;
    if (FillStaticBuffers(record) != 0) {
        DeleteSoundHandle(sound, 0);
        return -1;
    }
    return sound;
}
