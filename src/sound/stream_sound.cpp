// Stream sounds: adding entries, sharing a host's buffer, priming, playing,
// stopping, the position, and the stream side of deleting.
#include "sound/stream_sound.h"

#include <cstring>

#include "sound/sound_system.h"
#include "system/services/clock.h"
#include "system/services/handle.h"
#include "system/services/log.h"
#include "system/services/memory.h"

namespace {

// Closes what an entry holds: converter, memory stream, image, and the
// caller's stream when the entry owns it.
void CloseEntry(StreamSoundEntry* entry, bool ownsStream) {
    // The converter reads through the entry's stream, so it is closed first. A memory entry always
    // owns its memory stream and image; a caller's stream is closed only when ownsStream is set.
    // The entry is zeroed afterwards.
    CloseSoundConverter(&entry->Converter);
    if (entry->Kind == STREAM_ENTRY_MEMORY) {
        if (entry->Stream.Handle) CloseMemStream(entry->Stream.Handle);
        TrackedFree(entry->Image);
    } else if (ownsStream && entry->Stream.Handle) {
        entry->Stream.Functions.Close(entry->Stream.Handle);
    }
    *entry = StreamSoundEntry{};
}

// Back to the first entry at position 0 with nothing played; clearing Primed makes the next
// PrimeStreamSound prime from scratch instead of returning early.
void RestartState(StreamSoundPart& stream) {
    stream.Wrapped = 0;
    stream.PositionInEntry = 0;
    stream.PlayedBytes = 0;
    stream.LoopJumpPending = 0;
    stream.PlayCounter = 0;
    stream.CurrentEntry = 0;
    stream.Primed = 0;
}

bool IsBufferPlaying(SoundBufferObject* buffer) {
    DWORD status = 0;
    return GetSoundBufferStatus(buffer, &status) == 0 && (status & DSBSTATUS_PLAYING);
}

}  // namespace

// Sizes the stream by seeking to its end, rewinds, and reads it all into a tracked block the
// caller owns; a zero-length stream still gets one byte, a negative length fails. The stream is
// left open.
int ReadWholeStreamToMemory(const StreamAccess* stream, void** data, int* size) {
    stream->Functions.Seek(stream->Handle, 0, SEEK_FROM_END);
    const int bytes = stream->Functions.Tell(stream->Handle);
    stream->Functions.Seek(stream->Handle, 0, SEEK_FROM_START);
    void* block = bytes >= 0 ? TrackedAlloc(static_cast<std::size_t>(bytes > 0 ? bytes : 1)) : nullptr;
    if (!block) return WriteLog("ストリームの読み込みに必要なメモリの確保に失敗しました");
    const int read = stream->Functions.Read(block, 1, bytes, stream->Handle);
    *data = block;
    *size = read < 0 ? 0 : read;
    return 0;
}

// The first entry fixes the format and the buffer; later entries need a stream sound that is not
// playing, a free slot of three and an equal format. EntryCount grows only after every step has
// worked, so a failed add leaves it as it was.
int AddSreamSound(const StreamAccess* stream, int loopCount, int sound, int kind, int* ownsData, int host) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    StreamSoundPart& part = record->Stream;
    if (part.EntryCount > 0) {
        if (record->Kind != SOUND_KIND_STREAM)
            return WriteLog("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        if (IsStreamSoundPlaying(sound) == 1)
            return WriteLog("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        if (part.EntryCount >= MAX_STREAM_ENTRIES)
            return WriteLog("ストリーム風サウンドの制御データ領域がいっぱいです\n");
    }
    if (kind != STREAM_ENTRY_MEMORY && kind != STREAM_ENTRY_STREAM) return -1;
    StreamSoundEntry* entry = &part.Entries[part.EntryCount];
    *entry = StreamSoundEntry{};
    entry->Kind = kind;
    stream->Functions.Seek(stream->Handle, 0, SEEK_FROM_START);
    // A memory entry copies the whole stream into Image and decodes from a memory stream over the
    // copy; the other kind decodes straight from the caller's stream and keeps it in the entry.
    if (kind == STREAM_ENTRY_MEMORY) {
        if (ReadWholeStreamToMemory(stream, &entry->Image, &entry->ImageSize) != 0)
            return WriteLog("音声データの読み込みに失敗しました");
        MemoryStream* memory = OpenMemStream(entry->Image, entry->ImageSize);
        entry->Stream = {*GetMemoryStreamFunctions(), memory};
        if (!memory || OpenSoundConverter(&entry->Stream, &entry->Converter) != 0) {
            if (memory) CloseMemStream(memory);
            TrackedFree(entry->Image);
            *entry = StreamSoundEntry{};
            return WriteLog("音声データのオープンに失敗しました");
        }
        *ownsData = 1;
    } else {
        entry->Stream = *stream;
        if (OpenSoundConverter(stream, &entry->Converter) != 0) {
            *entry = StreamSoundEntry{};
            return WriteLog("音声データのオープンに失敗しました");
        }
        *ownsData = 0;
    }
    WAVEFORMATEX format;
    GetSoundConverterFormat(&entry->Converter, &format);
    if (part.EntryCount > 0) {
        if (std::memcmp(&format, &record->Format, sizeof format) != 0) {
            CloseEntry(entry, false);
            return WriteLog("フォーマットの違う音声データは同時に使うことは出来ません");
        }
    } else {
        // Six seconds of sound: at 176400 bytes per second the buffer is 1058400 bytes.
        record->Format = format;
        // A shared buffer has the host's size, which the same format gives.
        part.BufferBytes = STREAM_BUFFER_SECONDS * static_cast<int>(format.nAvgBytesPerSec);
        // Sharing needs a stream-sound host that shares no buffer itself and has the same format,
        // so hosts never chain. The sharing sound creates no buffer: AcquireStreamBuffer sends it
        // to the host's Buffers[0], and the host's Users count defers the host's release.
        SoundHandleData* hostRecord = FindSoundHandle(host);
        if (hostRecord && hostRecord->Kind == SOUND_KIND_STREAM && hostRecord->Stream.Host == -1 &&
            std::memcmp(&hostRecord->Format, &format, sizeof format) == 0) {
            record->Kind = SOUND_KIND_STREAM;
            record->BufferCount = 1;
            AddHandleListNode(&SoundSystem.StreamSoundList.Head, &record->ListNode, sound, record);
            part.Host = host;
            ++hostRecord->Stream.Users;
        } else {
            if (CreateSoundHandleBuffers(&format, part.BufferBytes, SOUND_KIND_STREAM, 1, sound) != 0) {
                CloseEntry(entry, false);
                return -1;
            }
            part.Host = -1;
        }
        part.Users = 0;
        part.CurrentUser = -1;
        part.DeletePending = 0;
    }
    entry->LoopCount = static_cast<signed char>(loopCount);
    ++part.EntryCount;
    // The length is summed again over all entries, each output size divided by the block size, in
    // 64 bits and capped at 0x7FFFFFFF. Example: entries of 1000 and 500 samples give 1500.
    long long samples = 0;
    for (int i = 0; i < part.EntryCount; ++i)
        samples += GetSoundConverterOutputSize(&part.Entries[i].Converter) / record->Format.nBlockAlign;
    part.TotalSamples = samples > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(samples);
    return 0;
}

int AddStreamSoundFile(const char* path, int loopCount, int sound, int kind, int host) {
    const int file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return WriteLogFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
    const StreamAccess access = {*GetFileStreamFunctions(), FileHandleToStream(file)};
    int owns = 0;
    if (AddSreamSound(&access, loopCount, sound, kind, &owns, host) != 0) {
        FileAccessClose(file);
        return WriteLogFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
    }
    // A memory entry has copied the file, so it is closed now; otherwise the entry keeps reading
    // the open file and, with the flag set below, closes it when the entry is closed.
    if (kind == STREAM_ENTRY_MEMORY) FileAccessClose(file);
    SoundHandleData* record = FindSoundHandle(sound);
    record->Stream.EntryOwnsStream[record->Stream.EntryCount - 1] = 1;
    return 0;
}

int AddStreamSoundImage(const void* image, int size, int loopCount, int sound, int kind, int host) {
    MemoryStream* memory = OpenMemStream(image, size);
    if (!memory) return WriteLog("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    // The caller's image may go away: it is always copied.
    if (kind == STREAM_ENTRY_STREAM) kind = STREAM_ENTRY_MEMORY;
    const StreamAccess access = {*GetMemoryStreamFunctions(), memory};
    int owns = 0;
    const int result = AddSreamSound(&access, loopCount, sound, kind, &owns, host);
    // The temporary memory stream over the caller's image is closed at once, since the entry holds
    // its own copy.
    CloseMemStream(memory);
    if (result != 0) return WriteLog("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    SoundHandleData* record = FindSoundHandle(sound);
    record->Stream.EntryOwnsStream[record->Stream.EntryCount - 1] = 1;
    return 0;
}

// A buffer has one user at a time, kept in the owner's CurrentUser. If another sound holds it,
// takeOver 0 fails with -1 and takeOver 1 stops that sound first. Every success, queries included,
// makes this sound the current user.
int AcquireStreamBuffer(int sound, SoundHandleData* record, SoundBufferObject** buffer, int takeOver) {
    SoundHandleData* owner = record;
    if (record->Stream.Host != -1) {
        owner = FindSoundHandle(record->Stream.Host);
        if (!owner) return -1;
    }
    *buffer = &owner->Buffers[0];
    const int user = owner->Stream.CurrentUser;
    if (user != -1 && user != sound) {
        if (!takeOver) return -1;
        StopStreamSound(user);
    }
    owner->Stream.CurrentUser = sound;
    return 0;
}

int PrimeStreamSound(int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record || record->Kind != SOUND_KIND_STREAM) return -1;
    SoundBufferObject* buffer = nullptr;
    StreamSoundPart& part = record->Stream;
    // Returns 0 without doing anything while another sound holds the buffer, while it plays, or
    // once the sound is primed.
    if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0 || IsBufferPlaying(buffer) || part.Primed)
        return 0;
    if (part.EntryCount == 0) return -1;
    SetSoundBufferPosition(buffer, 0);
    // The unprimed cursor makes RefillStreamSound take its priming branch and write from offset 0,
    // where the play position was just set; LastPlayPosition 0 matches that.
    part.WriteCursor = STREAM_CURSOR_UNPRIMED;
    part.RefillBound = -1;
    part.LastPlayPosition = 0;
    part.EndReached = 0;
    // Decoding resumes at the sample reached so far: PositionInEntry 88200 with 4-byte blocks
    // seeks to sample 22050.
    SeekSoundConverter(&part.Entries[part.CurrentEntry].Converter,
                       part.PositionInEntry / record->Format.nBlockAlign);
    part.Primed = 1;
    RefillStreamSound(sound);
    return 0;
}

int PlayStreamSound(int sound, int playType, int fromStart) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    SoundBufferObject* buffer = nullptr;
    if (AcquireStreamBuffer(sound, record, &buffer, 1) != 0) return -1;
    // The buffer is taken over from any other sound; without fromStart a sound already playing
    // keeps playing.
    if (!fromStart && IsBufferPlaying(buffer)) return 0;
    StopStreamSound(sound);
    StreamSoundPart& part = record->Stream;
    // A wrapped sound restarts when the loop bit changes; with fromStart it restarts only if
    // something has played. Without a restart Primed stays set, so the play resumes where the
    // buffer stopped.
    if ((playType & SOUND_PLAY_LOOP_BIT) != (record->PlayType & SOUND_PLAY_LOOP_BIT) && part.Wrapped)
        RestartState(part);
    if (fromStart) {
        part.Wrapped = 0;
        if (part.PlayedBytes != 0) RestartState(part);
    }
    record->PlayType = playType;
    PrimeStreamSound(sound);
    // The buffer always loops as a ring; the refill stops it once the play cursor has passed the
    // end of the data.
    if (PlaySoundBufferObject(buffer, 1) != 0) return -1;
    record->StartTime = GetNowMilliseconds();
    // The wait pumps without sleeping and ends on a non-zero pump result or when the sound stops.
    if (playType == SOUND_PLAY_WAIT)
        while (GetSoundHost().ProcessMessages() == 0 && IsSoundHandlePlaying(sound) == 1) {}
    return 0;
}

int StopStreamSound(int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    // PlayedBytes is updated first so the position keeps the point where the sound stopped.
    UpdateStreamPlayedBytes(sound, -1);
    SoundBufferObject* buffer = nullptr;
    // A sound whose buffer another sound holds has nothing to stop. A sharing sound hands the
    // host's buffer back; a sound with its own buffer stays its current user.
    if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0) return 0;
    if (record->Stream.Host != -1) FindSoundHandle(record->Stream.Host)->Stream.CurrentUser = -1;
    if (IsBufferPlaying(buffer)) StopSoundBufferObject(buffer);
    return 0;
}

int IsStreamSoundPlaying(int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    SoundBufferObject* buffer = nullptr;
    if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0) return 0;
    return IsBufferPlaying(buffer) ? 1 : 0;
}

int UpdateStreamPlayedBytes(int sound, int playCursor) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record || record->Kind != SOUND_KIND_STREAM || !record->Stream.Primed) return -1;
    SoundBufferObject* buffer = nullptr;
    if (AcquireStreamBuffer(sound, record, &buffer, 0) != 0) return -1;
    StreamSoundPart& part = record->Stream;
    if (playCursor == -1) {
        DWORD cursor = 0;
        if (GetSoundBufferPosition(buffer, &cursor) != 0) return -1;
        playCursor = static_cast<int>(cursor);
    }
    const int last = part.LastPlayPosition;
    const int size = part.BufferBytes;
    if (playCursor == last) return 0;
    const int jump = part.LoopJumpBufferPosition;
    bool passedJump = false;
    int sinceJump = 0;
    // A pending loop jump counts as passed when the cursor has moved over LoopJumpBufferPosition,
    // with or without wrapping. Example: size 1000, last 800, jump 900, cursor 100 gives 200 bytes
    // since the jump. An unchanged cursor adds nothing.
    if (part.LoopJumpPending) {
        if (last < playCursor) {
            passedJump = last < jump && jump <= playCursor;
            sinceJump = playCursor - jump;
        } else if (jump > last) {
            passedJump = true;
            sinceJump = size - jump + playCursor;
        } else if (jump < playCursor) {
            passedJump = true;
            sinceJump = playCursor - jump;
        }
    }
    // After the jump PlayedBytes restarts at the loop point's count plus the bytes since the jump;
    // otherwise it grows by the ring distance, e.g. size 1000, last 900, cursor 100 adds 200.
    if (passedJump) {
        part.PlayedBytes = part.JumpPosition + sinceJump;
        part.LoopJumpPending = 0;
    } else {
        part.PlayedBytes += ((playCursor - last) % size + size) % size;
    }
    part.LastPlayPosition = playCursor;
    return 0;
}

int GetStreamSoundPositionMs(int sound) {
    SoundHandleData* record = FindSoundHandle(sound);
    if (!record) return -1;
    UpdateStreamPlayedBytes(sound, -1);
    const unsigned avg = record->Format.nAvgBytesPerSec;
    if (avg == 0) return 0;
    // Played bytes in milliseconds, capped at the sound's length: 352800 bytes at 176400 per
    // second is 2000 ms.
    const unsigned long long ms = static_cast<unsigned>(record->Stream.PlayedBytes) * 1000ull / avg;
    const int length = GetSoundLengthMs(sound);
    return static_cast<int>(ms < static_cast<unsigned long long>(length) ? ms : length);
}

// Returns 0 when the release is deferred and 1 when the entries and buffer are gone.
int ReleaseStreamSoundData(int sound, SoundHandleData* record) {
    StreamSoundPart& part = record->Stream;
    if (part.Host != -1) {
        SoundHandleData* host = FindSoundHandle(part.Host);
        if (host) {
            --host->Stream.Users;
            // A host waiting to be deleted goes once its last user has released; the check against
            // sound keeps a record from deleting itself here.
            if (host->Stream.DeletePending && part.Host != sound && host->Stream.Users <= 0)
                DeleteSoundHandle(part.Host, 0);
        }
    }
    // A host that others still share keeps its entries and buffer and is only marked; the last
    // user's release above deletes it.
    if (part.Users > 0) {
        part.DeletePending = 1;
        return 0;
    }
    // Leaving the stream list stops the refill pass from visiting this sound.
    RemoveHandleListNode(&record->ListNode);
    for (int i = 0; i < part.EntryCount; ++i) CloseEntry(&part.Entries[i], part.EntryOwnsStream[i] != 0);
    // A sharing sound never created Buffers[0], so only a valid one is released.
    if (record->Buffers[0].Valid) ReleaseSoundBufferObject(&record->Buffers[0]);
    return 1;
}
