// The sound handle table, creating and deleting sounds, and making the
// buffers a sound plays through.
#include "sound/sound_handle.h"

#include "sound/sound_system.h"
#include "sound/stream_sound.h"
#include "system/services/handle.h"
#include "system/services/log.h"
#include "system/services/memory.h"

SoundHandleTable SoundHandles;

namespace {

// Static buffers take global focus and volume, pan and frequency control; the fallback keeps only
// volume and pan, for when the full set is refused.
constexpr DWORD kStaticFlags =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
constexpr DWORD kStaticFallbackFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
// Stream buffers add GETCURRENTPOSITION2 so the play cursor reads accurately.
constexpr DWORD kStreamFlags = DSBCAPS_GETCURRENTPOSITION2 | kStaticFlags;

DSBUFFERDESC Description(DWORD flags, int bytes, const WAVEFORMATEX* format) {
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = flags;
    description.dwBufferBytes = static_cast<DWORD>(bytes);
    // Buffer creation only reads the format; the cast fits the structure's non-const field.
    description.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    return description;
}

}  // namespace

SoundHandleData* FindSoundHandle(int handle) {
    return FindResourceHandleRecord(handle, HANDLETYPE_SOUND, SoundHandles.Records, MAX_SOUND_HANDLES);
}

// A new slot comes from HighWater while that is below the maximum; after that the first empty slot
// is searched, which exists because Count is below the maximum. Failures return WriteLog's result;
// success returns a handle built from the type, a fresh check code and the slot.
int AddSoundData() {
    SoundHandleTable& table = SoundHandles;
    if (table.Count >= MAX_SOUND_HANDLES) return WriteLog("サウンドの数が許容量を越えました\n");
    int slot = table.HighWater;
    if (slot >= MAX_SOUND_HANDLES) {
        for (slot = 0; table.Records[slot]; ++slot) {}
    }
    auto* record = static_cast<SoundHandleData*>(TrackedAllocZero(sizeof(SoundHandleData)));
    if (!record) return WriteLog("メモリ領域の確保に失敗しました in AddSoundData");
    // HighWater grows only when the slot used is the one at the top.
    if (slot == table.HighWater) ++table.HighWater;
    record->CheckCode = TakeResourceCheckCode(HANDLETYPE_SOUND);
    table.Records[slot] = record;
    ++table.Count;
    return MakeResourceHandle(HANDLETYPE_SOUND, record->CheckCode, slot);
}

int DeleteSoundHandle(int sound, int) {
    if (!IsSoundSystemUp()) return -1;
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    if (record->Kind == SOUND_KIND_STREAM) {
        StopStreamSound(sound);
        // When the stream data is not released, the record stays in the table and the call answers
        // 0.
        if (!ReleaseStreamSoundData(sound, record)) return 0;
    } else {
        // Only a valid first buffer is stopped, but every valid buffer, duplicates included, is
        // released.
        if (record->Buffers[0].Valid) StopSoundHandle(sound);
        for (SoundBufferObject& buffer : record->Buffers)
            if (buffer.Valid) ReleaseSoundBufferObject(&buffer);
        TrackedFree(record->PcmData);
    }
    const int slot = GetResourceHandleSlot(sound);
    TrackedFree(record);
    SoundHandleTable& table = SoundHandles;
    table.Records[slot] = nullptr;
    --table.Count;
    // HighWater shrinks only when the top slot was deleted, then drops past every trailing empty
    // slot.
    if (slot == table.HighWater - 1)
        while (table.HighWater > 0 && !table.Records[table.HighWater - 1]) --table.HighWater;
    return 0;
}

int DeleteAllSoundHandles(int unused) {
    for (int slot = 0; slot < MAX_SOUND_HANDLES; ++slot) {
        SoundHandleData* record = SoundHandles.Records[slot];
        // The handle is rebuilt from check code and slot so the lookup accepts it.
        if (record) DeleteSoundHandle(MakeResourceHandle(HANDLETYPE_SOUND, record->CheckCode, slot), unused);
    }
    return 0;
}

int CreateSoundHandleBuffers(const WAVEFORMATEX* format, int bytes, int kind, int count, int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    // Static sounds get one buffer, retried once with the fallback flags, then duplicates up to
    // count capped at MAX_SOUND_BUFFERS; a failed duplicate stops quietly with fewer buffers, and
    // a count of 0 leaves none.
    if (kind == SOUND_KIND_STATIC) {
        record->BufferCount = 0;
        if (count > 0) {
            DSBUFFERDESC description = Description(kStaticFlags, bytes, format);
            if (CreateSoundBufferObject(&record->Buffers[0], &description) != 0) {
                description.dwFlags = kStaticFallbackFlags;
                if (CreateSoundBufferObject(&record->Buffers[0], &description) != 0) {
                    // Should the host's fatal exit return, the call answers -1.
                    GetSoundHost().FatalError("DirectSoundBuffer の作成に失敗しました");
                    return -1;
                }
            }
            record->BufferCount = 1;
            const int wanted = count < MAX_SOUND_BUFFERS ? count : MAX_SOUND_BUFFERS;
            while (record->BufferCount < wanted &&
                   DuplicateSoundBufferObject(&record->Buffers[record->BufferCount], &record->Buffers[0]) ==
                       0)
                ++record->BufferCount;
        }
    } else {
        DSBUFFERDESC description = Description(kStreamFlags, bytes, format);
        if (CreateSoundBufferObject(&record->Buffers[0], &description) != 0) {
            GetSoundHost().FatalError("ストリーム風サウンドバッファの作成に失敗しました");
            return -1;
        }
        record->BufferCount = 1;
        // Stream sounds are linked into the sound system's stream list under their handle.
        AddHandleListNode(&SoundSystem.StreamSoundList.Head, &record->ListNode, sound, record);
    }
    record->Kind = kind;
    return 0;
}
